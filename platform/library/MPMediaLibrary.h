#pragma once
// MediaPlayer: the music library, the audio files below the Music folder
// (LibraryRoots.h), indexed like the photo library (LibraryIndex.h).
//
// An item's title is its title tag, else its file name without extension;
// its artist the artist tag; its asset URL the file's path, or empty when no
// decoder here can play it (callers leave such items out). Queries list the
// items by title (ties by path); the playlists query has one playlist per
// folder holding audio, named after the folder. Authorisation follows the same
// rules as the photo library's: the Music folder readable, or
// QUILLON_MUSIC_AUTHORIZATION ("notDetermined", "denied", "restricted",
// "authorized") or the test setter. Any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum MPMediaLibraryAuthorizationStatus {
    MPMediaLibraryAuthorizationStatusNotDetermined = 0,
    MPMediaLibraryAuthorizationStatusDenied = 1,
    MPMediaLibraryAuthorizationStatusRestricted = 2,
    MPMediaLibraryAuthorizationStatusAuthorized = 3,
};

class MPMediaLibrary {
public:
    static MPMediaLibraryAuthorizationStatus authorizationStatus();
    // Answers on the main queue; a status not yet determined becomes the folder's own.
    static void requestAuthorization(std::function<void(MPMediaLibraryAuthorizationStatus)> handler);
    static void setAuthorizationStatusForTesting(std::optional<MPMediaLibraryAuthorizationStatus> status);

    // Looks at the Music folder again in the background; scanNow on the calling thread.
    static void rescan();
    static void scanNow();
    static bool hasCompletedInitialScan();
};

class MPMediaItem {
public:
    MPMediaItem(std::string path, std::string title, std::string artist, double durationSeconds, bool playable);

    const std::string& title() const { return title_; }
    const std::string& artist() const { return artist_; }
    // The file's path; empty when it cannot be played here.
    const std::string& assetURL() const { return assetURL_; }
    double playbackDuration() const { return durationSeconds_; }
    const std::string& filePath() const { return path_; }

private:
    std::string path_;
    std::string title_;
    std::string artist_;
    double durationSeconds_ = 0;
    std::string assetURL_;
};
using MPMediaItemPtr = std::shared_ptr<MPMediaItem>;

class MPMediaItemCollection {
public:
    explicit MPMediaItemCollection(std::vector<MPMediaItemPtr> items, std::string name = {})
        : items_(std::move(items)), name_(std::move(name)) {}
    const std::vector<MPMediaItemPtr>& items() const { return items_; }
    MPMediaItemPtr representativeItem() const { return items_.empty() ? nullptr : items_.front(); }
    size_t count() const { return items_.size(); }
    // The playlist's name (MPMediaPlaylistPropertyName).
    const std::string& name() const { return name_; }

private:
    std::vector<MPMediaItemPtr> items_;
    std::string name_;
};
using MPMediaPlaylist = MPMediaItemCollection;

class MPMediaQuery {
public:
    MPMediaQuery() = default;
    static MPMediaQuery playlistsQuery();

    std::vector<MPMediaItemPtr> items() const;
    // Playlists for the playlists query; one collection of every item otherwise.
    std::vector<std::shared_ptr<MPMediaItemCollection>> collections() const;

private:
    bool playlists_ = false;
};
