/*
 * Decides whether the photo folders may be used, saves new media and albums into them, and tells
 * observers when the index changes. A change has two phases: the block runs first and its creation
 * requests record themselves in a ChangeSet found through a thread-local pointer, then
 * applyChanges carries them out on the same thread. Albums are made before assets, each file is
 * copied through a temporary name, and the index learns of it before its placeholder gets an
 * identifier. Authorisation and observers each have their own mutex and global state.
 */
#include "platform/library/PHPhotoLibrary.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/LibraryActivity.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/LibraryRoots.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string localized(const std::string& key) { return NSBundle::mainBundle().localizedStringForKey(key, ""); }

// --- Authorisation ----------------------------------------------------------

std::mutex gAuthorizationMutex;
// A status set by a test outranks both the environment and the folders; gAuthorizationMutex guards
// it together with gAsked.
std::optional<PHAuthorizationStatus> gTestStatus;
bool gAsked = false;

// Accepts the word in any letter case or its number, so "Denied" and "2" mean the same. Null,
// empty or unknown text gives no status, which leaves the decision to the folders.
std::optional<PHAuthorizationStatus> parseStatus(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::string value = lowercaseString(text);
    if (value == "notdetermined" || value == "0") return PHAuthorizationStatusNotDetermined;
    if (value == "restricted" || value == "1") return PHAuthorizationStatusRestricted;
    if (value == "denied" || value == "2") return PHAuthorizationStatusDenied;
    if (value == "authorized" || value == "3") return PHAuthorizationStatusAuthorized;
    if (value == "limited" || value == "4") return PHAuthorizationStatusLimited;
    return std::nullopt;
}

// One usable folder is enough for authorised. With one root missing and another refused the answer
// is denied; with all of them missing it is authorised.
PHAuthorizationStatus foldersStatus() {
    bool refused = false;
    for (const auto& root : library_roots::photoRoots()) {
        // Listing a folder needs read permission and reaching the files in it needs execute
        // permission, so both are required.
        if (::access(root.c_str(), R_OK | X_OK) == 0) return PHAuthorizationStatusAuthorized;
        refused = refused || errno != ENOENT;
    }
    // Folders not made yet deny nothing: the library is empty until they appear.
    return refused ? PHAuthorizationStatusDenied : PHAuthorizationStatusAuthorized;
}

// --- Changes ----------------------------------------------------------------

struct ChangeSet {
    // Both lists keep the order in which the block made its requests, and applyChanges works
    // through them in that order.
    std::vector<std::shared_ptr<PHAssetChangeRequest>> assets;
    std::vector<std::shared_ptr<PHAssetCollectionChangeRequest>> collections;
};
// Points at the set of the block now running on this thread, and is null outside a block. Being
// per thread, it keeps blocks running at the same time on different threads from mixing their
// requests.
thread_local ChangeSet* tCurrentChange = nullptr;

NSErrorPtr makeError(long code, const std::string& reason) {
    return NSError::make(PHPhotosErrorDomain, code, reason, reason);
}

// An exhausted quota and a file too large for the file system are reported to the user as a lack
// of space too.
bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The video flag only picks the wording of the space message. For other errors the system's own
// text is used when no file error can be made.
NSErrorPtr writeError(int error, const std::string& path, bool video) {
    if (isOutOfSpace(error))
        return makeError(PHPhotosErrorNotEnoughSpace, localized(video ? "Not enough space to save the video."
                                                                       : "Not enough space to save the image."));
    NSErrorPtr fileError = NSFileWriteErrorFromErrno(error, path);
    return makeError(PHPhotosErrorInvalid, fileError ? fileError->localizedFailureReason() : std::strerror(error));
}

// One write may take only part of the data: if 4 of 10 bytes are accepted, the loop goes on with
// the remaining 6. Sets error only when it returns false.
bool writeAll(int fd, const char* data, size_t size, int* error) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies `source` (a file) or `bytes` into `folder` under `fileName`, or the
// first free "stem (n).ext"; returns the final path.
std::string saveIntoFolder(const std::string& folder, const std::string& fileName, const std::string* sourcePath,
                           const std::string* bytes, bool video, NSErrorPtr* error) {
    // The temporary file lies in the target folder so that the later rename stays within one file
    // system and moves no data.
    std::string temp = folder + "/.quillon-save-XXXXXX";
    // mkstemp writes the chosen name over the X characters in place, so temp holds the real path
    // from here on.
    int out = mkstemp(temp.data());
    if (out < 0) {
        *error = writeError(errno, folder, video);
        return {};
    }
    int failure = 0;
    bool ok = true;
    // A source path takes precedence; bytes is dereferenced without a check and must be set when
    // there is no path.
    if (sourcePath) {
        int in = ::open(sourcePath->c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            // Saved at once because the close and unlink that follow may overwrite errno.
            const int openError = errno;
            ::close(out);
            ::unlink(temp.c_str());
            const std::string name = displayableUTF8(lastPathComponent(*sourcePath));
            *error = makeError(openError == ENOENT ? PHPhotosErrorFileNotFound : PHPhotosErrorInvalid,
                               stringWithFormat(localized("The file \xE2\x80\x9C%s\xE2\x80\x9D could not be read.").c_str(),
                                                name.c_str()));
            return {};
        }
        // Copies in pieces of 1 MiB, so memory use does not grow with the size of a video.
        std::vector<char> buffer(1 << 20);
        while (ok) {
            ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = errno;
                ok = false;
                break;
            }
            if (got == 0) break;
            // A failed write ends the loop through ok, with its cause already in failure; a read
            // of 0 bytes ends it at the end of the file.
            ok = writeAll(out, buffer.data(), size_t(got), &failure);
        }
        ::close(in);
    } else {
        ok = writeAll(out, bytes->data(), bytes->size(), &failure);
    }
    // Forces the data to disk before the file gets its final name, so that late write errors
    // surface while the copy can still be dropped.
    if (ok && ::fsync(out) != 0) {
        failure = errno;
        ok = false;
    }
    // mkstemp creates the file readable by its owner alone; this gives the copy ordinary
    // permissions for a media file.
    fchmod(out, 0644);
    // The close comes first in the condition so that it runs even after a failure. Testing ok
    // second keeps the first error from being replaced by a later one.
    if (::close(out) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        *error = writeError(failure, folder, video);
        return {};
    }
    const std::string stem = stringByDeletingPathExtension(fileName);
    const std::string extension = pathExtension(fileName);
    // For "clip.mp4" this tries "clip.mp4", "clip (2).mp4", "clip (3).mp4" and so on up to 99999;
    // a name without an extension becomes "clip (2)".
    for (int n = 1; n < 100000; ++n) {
        std::string name = n == 1 ? fileName : stem + " (" + std::to_string(n) + ")";
        if (n > 1 && !extension.empty()) name += "." + extension;
        const std::string target = folder + "/" + name;
        // The test for an existing file and the rename are one atomic step, so a file that another
        // program creates meanwhile is not overwritten.
        int result = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without no-replace renames: a hard link fails the same way when taken.
            result = ::link(temp.c_str(), target.c_str());
            // After the link both names refer to the same file, so removing the temporary one
            // leaves the saved copy intact.
            if (result == 0) ::unlink(temp.c_str());
        }
        if (result == 0) return target;
        // Only a taken name is worth another number; any other error would come back for each
        // name. If all names are taken, failure stays 0 and EEXIST is reported below.
        if (errno != EEXIST) {
            failure = errno;
            break;
        }
    }
    ::unlink(temp.c_str());
    *error = writeError(failure ? failure : EEXIST, folder, video);
    return {};
}

bool ensureFolder(const std::string& path, NSErrorPtr* error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    struct stat info {};
    // The outcome is judged by what is at the path now, so a folder that already existed counts as
    // success. A plain file in that place fails.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    *error = writeError(code ? code.value() : ENOTDIR, path, true);
    return false;
}

// The name is exact only to the second, so two images saved in the same second ask for the same
// name and saveIntoFolder numbers the second one.
std::string imageFileName() {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyyMMddHHmmss");
    return library_roots::appAlbumTitle() + "_" + formatter.stringFromDate(NSDate::now()) + ".png";
}

// Carries out the recorded requests in order and stops at the first one that fails, with the
// reason in error. Albums come first so that a new album's folder exists when files are copied
// into it.
bool applyChanges(const ChangeSet& changes, NSErrorPtr* error) {
    auto index = LibraryIndex::shared(LibraryIndex::Kind::Photos);
    for (const auto& request : changes.collections) {
        if (request->addedExistingAssets() > 0) {
            *error = makeError(PHPhotosErrorInvalid, localized("Media already in the library cannot be moved."));
            return false;
        }
        // A request for an existing album has nothing to create; it only supplies the folder for
        // the assets added to it.
        if (!request->createsFolder()) continue;
        const std::string title = lastPathComponent(request->folderPath());
        // Comparing with root/title refuses a title that would land elsewhere: "a/b" gives the
        // folder root/a/b, but its last component gives root/b. The dot test refuses hidden
        // folders and "..".
        if (title.empty() || title[0] == '.' || request->folderPath() != (library_roots::photoRoots().front() / title).string()) {
            *error = makeError(PHPhotosErrorInvalid, localized("The album name is not valid."));
            return false;
        }
        if (!ensureFolder(request->folderPath(), error)) return false;
        index->indexFolderNow(request->folderPath());
    }
    for (const auto& request : changes.assets) {
        const bool video = request->source() == PHAssetChangeRequest::Source::VideoFile;
        std::string folder;
        for (const auto& collection : changes.collections) {
            const auto& added = collection->addedPlaceholders();
            // Placeholders are matched by pointer, not by identifier, since an asset has no
            // identifier yet. The search goes on after a match, so an asset added to two albums
            // goes into the later one.
            if (std::find(added.begin(), added.end(), request->placeholderForCreatedAsset()) != added.end())
                folder = collection->folderPath();
        }
        if (folder.empty()) {
            folder = video ? library_roots::appAlbumFolder().string() : library_roots::picturesRoot().string();
            if (!ensureFolder(folder, error)) return false;
            if (video) index->indexFolderNow(folder);
        }
        std::string saved;
        if (request->source() == PHAssetChangeRequest::Source::Image) {
            const std::string png = UIImagePNGRepresentation(request->image());
            // Stops before a file is created when the image yields no PNG data.
            if (png.empty()) {
                *error = makeError(PHPhotosErrorInvalid, localized("The image could not be saved."));
                return false;
            }
            saved = saveIntoFolder(folder, imageFileName(), nullptr, &png, false, error);
        } else {
            const std::string name = lastPathComponent(request->sourcePath());
            saved = saveIntoFolder(folder, name, &request->sourcePath(), nullptr, video, error);
        }
        if (saved.empty()) return false;
        index->indexFileNow(saved);
        // The identifier is the path finally used, including any " (2)", and is set after
        // indexing, so code that sees it can look the asset up.
        request->placeholderForCreatedAsset()->setLocalIdentifier(saved);
    }
    return true;
}

}  // namespace

PHPhotoLibrary& PHPhotoLibrary::sharedPhotoLibrary() {
    // Never deleted, so the pointer captured by work on the queue stays valid for as long as the
    // process runs.
    static PHPhotoLibrary* library = new PHPhotoLibrary();
    return *library;
}

PHPhotoLibrary::PHPhotoLibrary() : queue_(dispatch_queue_create("quillon.photos.changes")) {}

// Asks the test status first, then the environment, then the folders. The inner block releases the
// mutex before the folders are examined.
PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
    {
        std::lock_guard lock(gAuthorizationMutex);
        if (gTestStatus) return *gTestStatus;
        if (auto fromEnvironment = parseStatus(std::getenv("QUILLON_PHOTOS_AUTHORIZATION"))) {
            // A "notDetermined" from the environment holds only until the first request for
            // authorisation. After that the folders answer, as if the user had responded.
            if (!(gAsked && *fromEnvironment == PHAuthorizationStatusNotDetermined)) return *fromEnvironment;
        }
    }
    return foldersStatus();
}

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
    {
        std::lock_guard lock(gAuthorizationMutex);
        gAsked = true;
        // Only an undetermined test status is replaced; a test that set denied or limited keeps
        // that answer.
        if (gTestStatus == PHAuthorizationStatusNotDetermined) gTestStatus = foldersStatus();
    }
    // Called after the lock is released, because authorizationStatus takes the same mutex and
    // std::mutex cannot be locked twice by one thread.
    PHAuthorizationStatus status = authorizationStatus();
    dispatch_async(dispatch_get_main_queue(), [handler = std::move(handler), status] {
        if (handler) handler(status);
    });
}

void PHPhotoLibrary::setAuthorizationStatusForTesting(std::optional<PHAuthorizationStatus> status) {
    std::lock_guard lock(gAuthorizationMutex);
    gTestStatus = status;
    // Forgets earlier requests too, so an undetermined status from the environment counts again.
    gAsked = false;
}

bool PHPhotoLibrary::performChangesAndWait(std::function<void()> changeBlock, NSErrorPtr* error) {
    ChangeSet changes;
    // Remembers the enclosing set so that a call made inside another change block collects and
    // applies its own requests, then lets the outer block carry on recording.
    ChangeSet* outer = tCurrentChange;
    tCurrentChange = &changes;
    if (changeBlock) changeBlock();
    // Must happen before returning, because the pointer refers to a local variable. It also means
    // that requests made from here on no longer join this set.
    tCurrentChange = outer;
    NSErrorPtr failure;
    const bool ok = applyChanges(changes, &failure);
    // Written on success as well, which clears an error left over in the caller's variable.
    if (error) *error = failure;
    return ok;
}

void PHPhotoLibrary::performChanges(std::function<void()> changeBlock,
                                    std::function<void(bool, NSErrorPtr)> completionHandler) {
    auto activity = std::make_shared<library_activity::Scope>();
    // If the activity does not start, neither the block nor the completion handler runs.
    if (!activity->started()) return;
    dispatch_async(queue_, [this, activity, changeBlock = std::move(changeBlock),
                            completionHandler = std::move(completionHandler)] {
        NSErrorPtr error;
        const bool ok = performChangesAndWait(changeBlock, &error);
        if (completionHandler) completionHandler(ok, error);
    });
}

namespace {
// Guards the observer list, the observed index and its listener token together.
std::mutex gObserversMutex;
std::vector<std::weak_ptr<PHPhotoLibraryChangeObserver>> gObservers;
std::weak_ptr<LibraryIndex> gObservedIndex;
long gListenerToken = 0;

// Takes strong references under the lock and calls the observers after releasing it, so a callback
// may register or unregister without deadlock. An observer removed during the round may still get
// this one call.
void notifyObservers() {
    std::vector<std::shared_ptr<PHPhotoLibraryChangeObserver>> live;
    {
        std::lock_guard lock(gObserversMutex);
        for (auto& weak : gObservers)
            if (auto observer = weak.lock()) live.push_back(observer);
    }
    for (auto& observer : live) observer->photoLibraryDidChange(PHChange{});
}

// Keeps one listener on the index of the current roots.
std::shared_ptr<LibraryIndex> observedIndex() {
    auto index = LibraryIndex::shared(LibraryIndex::Kind::Photos);
    std::lock_guard lock(gObserversMutex);
    auto previous = gObservedIndex.lock();
    // Differs on first use, and again when the shared index is another object than last time or
    // the old one is gone.
    if (previous != index) {
        // The token belongs to the previous index, so the listener must be removed there before
        // the token is overwritten.
        if (previous) previous->removeChangeListener(gListenerToken);
        gListenerToken = index->addChangeListener(notifyObservers);
        gObservedIndex = index;
    }
    return index;
}
}  // namespace

void PHPhotoLibrary::registerChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer) {
    // Runs before the lock is taken because observedIndex locks the same mutex. An observer
    // registered twice is notified twice.
    observedIndex();
    std::lock_guard lock(gObserversMutex);
    gObservers.push_back(observer);
}

void PHPhotoLibrary::unregisterChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer) {
    std::lock_guard lock(gObserversMutex);
    // Removes every entry for this observer, and clears out entries whose observers no longer
    // exist.
    std::erase_if(gObservers, [&](const std::weak_ptr<PHPhotoLibraryChangeObserver>& weak) {
        auto live = weak.lock();
        return !live || live == observer;
    });
}

// Goes through observedIndex so that the listener is attached to the current index before the scan
// finds changes.
void PHPhotoLibrary::rescan() { observedIndex()->rescan(); }

bool PHPhotoLibrary::hasCompletedInitialScan() const {
    return LibraryIndex::shared(LibraryIndex::Kind::Photos)->hasCompletedFirstScan();
}

void PHPhotoLibrary::scanNow() { observedIndex()->scanNow(); }

// --- Requests ---------------------------------------------------------------

std::string PHObjectPlaceholder::localIdentifier() const {
    // Returns a copy made under the lock, since the change may set the identifier on another
    // thread. For an asset it is empty until the file has been saved.
    std::lock_guard lock(mutex_);
    return identifier_;
}

void PHObjectPlaceholder::setLocalIdentifier(std::string identifier) {
    std::lock_guard lock(mutex_);
    identifier_ = std::move(identifier);
}

PHAssetChangeRequest::PHAssetChangeRequest(Source source, std::string path, std::shared_ptr<const UIImage> image)
    : source_(source), sourcePath_(std::move(path)), image_(std::move(image)) {}

namespace {
// Adds the request to the running block's set and hands it back. Outside a block the caller still
// gets a request, but nothing will carry it out.
std::shared_ptr<PHAssetChangeRequest> recorded(std::shared_ptr<PHAssetChangeRequest> request) {
    if (tCurrentChange) tCurrentChange->assets.push_back(request);
    return request;
}
std::shared_ptr<PHAssetCollectionChangeRequest> recorded(std::shared_ptr<PHAssetCollectionChangeRequest> request) {
    if (tCurrentChange) tCurrentChange->collections.push_back(request);
    return request;
}
}  // namespace

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(
    const std::string& path) {
    // The path is only stored here; a file that is missing or unreadable shows up as an error when
    // the change is applied.
    return recorded(std::make_shared<PHAssetChangeRequest>(Source::VideoFile, path, nullptr));
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
    const std::string& path) {
    // The file will be copied byte for byte under its own name, unlike an image object, which is
    // encoded as PNG and given a generated name.
    return recorded(std::make_shared<PHAssetChangeRequest>(Source::ImageFile, path, nullptr));
}

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImage(
    const std::shared_ptr<const UIImage>& image) {
    return recorded(std::make_shared<PHAssetChangeRequest>(Source::Image, std::string(), image));
}

PHAssetCollectionChangeRequest::PHAssetCollectionChangeRequest(std::string folderPath, bool creates)
    : folderPath_(std::move(folderPath)), creates_(creates) {
    // Reads the member and not the parameter, which was moved from above. An album is identified
    // by its folder, so its identifier is known before the folder exists.
    placeholder_->setLocalIdentifier(folderPath_);
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(
    const std::string& title) {
    // Builds the path without judging the title; applyChanges refuses unsuitable ones. At least
    // one photo root must be configured, since front() is taken unchecked.
    return recorded(std::make_shared<PHAssetCollectionChangeRequest>(
        (library_roots::photoRoots().front() / title).string(), true));
}

std::shared_ptr<PHAssetCollectionChangeRequest> PHAssetCollectionChangeRequest::changeRequestForAssetCollection(
    const PHAssetCollectionPtr& collection) {
    // A null collection gives null as well, so callers must test the result before adding assets
    // to it.
    if (!collection || collection->assetCollectionType() != PHAssetCollectionTypeAlbum) return nullptr;
    return recorded(std::make_shared<PHAssetCollectionChangeRequest>(collection->folderPath(), false));
}

void PHAssetCollectionChangeRequest::addAssets(const std::vector<PHObjectPlaceholderPtr>& placeholders) {
    added_.insert(added_.end(), placeholders.begin(), placeholders.end());
}

// Keeps just the number, because one existing asset is enough for applyChanges to refuse the
// change. An empty list adds 0 and does no harm.
void PHAssetCollectionChangeRequest::addAssets(const std::vector<PHAssetPtr>& assets) { addedExisting_ += assets.size(); }
