/*
 * Decides whether the music library may be read and serves its audio files as sorted items. A
 * query gets the index through musicIndex, which asks for the first scan if none has run, then
 * builds items from the rows the index holds at that moment. The status comes from the test value,
 * then the environment, then access to the Music folder. The test value and the asked flag are
 * shared between threads under gMutex.
 */
#include "platform/library/MPMediaLibrary.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/LibraryRoots.h"
#include "platform/library/MediaProbe.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

std::mutex gMutex;
std::optional<MPMediaLibraryAuthorizationStatus> gMusicTestStatus;
// Remembers that access was requested, since the answer cannot be written back to the environment
// variable.
bool gMusicAsked = false;

std::optional<MPMediaLibraryAuthorizationStatus> parseMusicStatus(const char* text) {
    if (!text || !*text) return std::nullopt;
    // Words match in either case and digits are the enum's values; other text counts as unset.
    std::string value = lowercaseString(text);
    if (value == "notdetermined" || value == "0") return MPMediaLibraryAuthorizationStatusNotDetermined;
    if (value == "denied" || value == "1") return MPMediaLibraryAuthorizationStatusDenied;
    if (value == "restricted" || value == "2") return MPMediaLibraryAuthorizationStatusRestricted;
    if (value == "authorized" || value == "3") return MPMediaLibraryAuthorizationStatusAuthorized;
    return std::nullopt;
}

MPMediaLibraryAuthorizationStatus folderStatus() {
    // Listing the folder needs read permission and reaching its files needs search permission. A
    // missing folder also gives Denied.
    return ::access(library_roots::musicRoot().c_str(), R_OK | X_OK) == 0 ? MPMediaLibraryAuthorizationStatusAuthorized
                                                                          : MPMediaLibraryAuthorizationStatusDenied;
}

std::shared_ptr<LibraryIndex> musicIndex() {
    auto index = LibraryIndex::shared(LibraryIndex::Kind::Music);
    index->ensureScanned();
    return index;
}

MPMediaItemPtr makeItem(const IndexedFile& file) {
    std::string title = file.title;
    // File names are raw bytes, so the fallback title is made displayable: "/m/Song.mp3" gives
    // "Song".
    if (title.empty()) title = displayableUTF8(stringByDeletingPathExtension(lastPathComponent(file.path)));
    return std::make_shared<MPMediaItem>(file.path, title, file.artist, file.durationSeconds, file.decodable);
}

std::vector<MPMediaItemPtr> sortedItems(const std::vector<IndexedFile>& files) {
    std::vector<MPMediaItemPtr> items;
    for (const auto& file : files) items.push_back(makeItem(file));
    std::sort(items.begin(), items.end(), [](const MPMediaItemPtr& a, const MPMediaItemPtr& b) {
        // The path decides between equal titles, so their order does not vary between queries.
        int order = localizedStandardCompare(a->title(), b->title());
        return order != 0 ? order < 0 : a->filePath() < b->filePath();
    });
    return items;
}

}  // namespace

MPMediaLibraryAuthorizationStatus MPMediaLibrary::authorizationStatus() {
    {
        std::lock_guard lock(gMutex);
        if (gMusicTestStatus) return *gMusicTestStatus;
        if (auto fromEnvironment = parseMusicStatus(std::getenv("QUILLON_MUSIC_AUTHORIZATION"))) {
            // After a request, "notdetermined" from the environment no longer holds and the folder
            // decides; the other values stay in force.
            if (!(gMusicAsked && *fromEnvironment == MPMediaLibraryAuthorizationStatusNotDetermined)) return *fromEnvironment;
        }
    }
    return folderStatus();
}

void MPMediaLibrary::requestAuthorization(std::function<void(MPMediaLibraryAuthorizationStatus)> handler) {
    {
        std::lock_guard lock(gMutex);
        gMusicAsked = true;
        // An unset test value compares unequal here, and a determined one such as Denied is left
        // alone.
        if (gMusicTestStatus == MPMediaLibraryAuthorizationStatusNotDetermined) gMusicTestStatus = folderStatus();
    }
    // authorizationStatus takes gMutex itself, so the lock above must be released first. The
    // handler gets the status as of now, even if it changes before the main queue runs.
    const auto status = authorizationStatus();
    dispatch_async(dispatch_get_main_queue(), [handler = std::move(handler), status] {
        if (handler) handler(status);
    });
}

void MPMediaLibrary::setAuthorizationStatusForTesting(std::optional<MPMediaLibraryAuthorizationStatus> status) {
    std::lock_guard lock(gMutex);
    gMusicTestStatus = status;
    gMusicAsked = false;
}

void MPMediaLibrary::rescan() { LibraryIndex::shared(LibraryIndex::Kind::Music)->rescan(); }
void MPMediaLibrary::scanNow() { LibraryIndex::shared(LibraryIndex::Kind::Music)->scanNow(); }
bool MPMediaLibrary::hasCompletedInitialScan() {
    return LibraryIndex::shared(LibraryIndex::Kind::Music)->hasCompletedFirstScan();
}

MPMediaItem::MPMediaItem(std::string path, std::string title, std::string artist, double durationSeconds, bool playable)
    : path_(std::move(path)), title_(std::move(title)), artist_(std::move(artist)), durationSeconds_(durationSeconds) {
    // Copies the member because the parameter has already been moved from.
    if (playable) assetURL_ = path_;
}

MPMediaQuery MPMediaQuery::playlistsQuery() {
    MPMediaQuery query;
    query.playlists_ = true;
    return query;
}

std::vector<MPMediaItemPtr> MPMediaQuery::items() const {
    return sortedItems(musicIndex()->files(IndexQuery::ofMediaType(int(ProbedMediaType::Audio))));
}

std::vector<std::shared_ptr<MPMediaItemCollection>> MPMediaQuery::collections() const {
    auto files = musicIndex()->files(IndexQuery::ofMediaType(int(ProbedMediaType::Audio)));
    // With no audio files this is still one collection, an empty one.
    if (!playlists_) return {std::make_shared<MPMediaItemCollection>(sortedItems(files))};
    // The map puts playlists in order of folder path, not of displayed name.
    std::map<std::string, std::vector<IndexedFile>> byFolder;
    for (const auto& file : files) byFolder[file.folder].push_back(file);
    std::vector<std::shared_ptr<MPMediaItemCollection>> playlists;
    for (const auto& [folder, members] : byFolder)
        playlists.push_back(std::make_shared<MPMediaItemCollection>(sortedItems(members),
                                                                    displayableUTF8(lastPathComponent(folder))));
    return playlists;
}
