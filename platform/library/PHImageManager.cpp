/*
 * Turns library assets into pictures, playable videos or raw file bytes and hands them to a
 * callback. Each request method draws an id, opens an activity scope, and builds a closure that
 * checks the file, loads the result and calls the handler. Image and data closures run inline when
 * the options say synchronous; video closures go to the global queue. The closures share the
 * cancelled ids with the manager through State, and look there just before answering, so a cancel
 * silences the answer but does not stop the loading.
 */
#include "platform/library/PHImageManager.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/LibraryActivity.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/MediaProbe.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/library/Thumbnails.h"
#include "platform/media/AVAsset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

// Cancelled ids, held by shared pointer so that a queued closure can still consult them after its
// manager is destroyed. The mutex is needed because cancels and closures may run on different
// threads.
struct PHImageManager::State {
    std::mutex mutex;
    std::set<PHImageRequestID> cancelled;
    // Tests and forgets the id in one locked step: erase returns 1 for a cancelled id and 0
    // otherwise. A cancel that arrives after this call no longer holds back the answer.
    bool takeCancelled(PHImageRequestID id) {
        std::lock_guard lock(mutex);
        return cancelled.erase(id) > 0;
    }
};

namespace {

// Starts at 1 because 0 is PHInvalidImageRequestID. The counter is shared by all managers but the
// cancelled set is not, so a cancel must go to the manager that gave out the id.
std::atomic<PHImageRequestID> gNextRequestID{1};

std::string bundleText(const std::string& key) { return NSBundle::mainBundle().localizedStringForKey(key, ""); }

enum class Availability { Available, InCloud, Gone };

// Whether the asset's file can be read now; a file that is gone leaves the index.
Availability checkFile(const PHAssetPtr& asset, PHImageResultInfo& info, struct stat* status) {
    const std::string& path = asset->filePath();
    if (::stat(path.c_str(), status) == 0) {
        // A file that exists but cannot be read stays in the index and is reported as in the
        // cloud, without an error.
        if (::access(path.c_str(), R_OK) == 0) return Availability::Available;
        info.isInCloud = true;
        return Availability::InCloud;
    }
    auto index = asset->index();
    // A missing file proves nothing while its root is absent, for instance on an unmounted drive.
    // Without this check, unplugging a drive would drop its files from the index one by one as
    // they are requested.
    const bool rootPresent = index && index->rootIsPresent(asset->rootIndex());
    if (errno != ENOENT || !rootPresent) {
        info.isInCloud = true;
        return Availability::InCloud;
    }
    const std::string name = displayableUTF8(lastPathComponent(path));
    // The localised text serves as the printf format, so a translation must keep exactly one %s
    // for the name.
    const std::string reason =
        stringWithFormat(bundleText("The file \xE2\x80\x9C%s\xE2\x80\x9D is no longer in the library.").c_str(), name.c_str());
    info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorFileNotFound, reason, reason);
    if (index) index->removeFile(path);
    return Availability::Gone;
}

bool isGif(const PHAssetPtr& asset) { return asset->uniformTypeIdentifier() == "com.compuserve.gif"; }

}  // namespace

PHImageManager::PHImageManager() : state_(std::make_shared<State>()) {}
PHImageManager::~PHImageManager() = default;

std::shared_ptr<PHImageManager> PHImageManager::defaultManager() {
    static auto manager = std::make_shared<PHImageManager>();
    return manager;
}

void PHImageManager::cancelImageRequest(PHImageRequestID requestID) {
    std::lock_guard lock(state_->mutex);
    state_->cancelled.insert(requestID);
}

PHImageRequestID PHImageManager::requestImageForAsset(const PHAssetPtr& asset, CGSize targetSize,
                                                      PHImageContentMode /*contentMode*/,
                                                      const PHImageRequestOptions& options,
                                                      ImageHandler resultHandler) {
    const PHImageRequestID id = gNextRequestID++;
    auto activity = std::make_shared<library_activity::Scope>();
    // When the scope does not start, the caller still gets an id but the handler is never called.
    if (!activity->started()) return id;
    // Capturing the activity keeps the scope open until the closure is destroyed, which covers the
    // handler call as well as the loading.
    auto work = [state = state_, asset, targetSize, id, activity, resultHandler = std::move(resultHandler)] {
        PHImageResultInfo info;
        info.requestID = id;
        std::shared_ptr<const UIImage> image;
        struct stat status {};
        if (asset && checkFile(asset, info, &status) == Availability::Available) {
            // One negative side is enough to ask for the full picture, as
            // PHImageManagerMaximumSize (-1, -1) does.
            const bool maximum = targetSize.width < 0 || targetSize.height < 0;
            // The longer side decides, so 300 x 600 gives 600 and takes the decoding path, while
            // 300 x 512 gives 512 and still uses a thumbnail.
            const double side = maximum ? 0 : std::max(targetSize.width, targetSize.height);
            CGImageRef picture;
            if (!maximum && side <= 512) {
                // The modification time goes along with the path, so the thumbnail code can tell
                // which state of the file is wanted.
                picture = library_thumbnails::thumbnailForFile(asset->filePath(), long(status.st_mtim.tv_sec), side);
            } else {
                // Rounds up so that a fractional size is not undershot: 600.2 becomes a limit of
                // 601. A limit of 0 stands for the full picture.
                const long limit = maximum ? 0 : long(std::ceil(side));
                picture = decodeFirstFrame(asset->filePath(), limit);
            }
            if (picture) {
                image = UIImage::imageWithCGImage(picture);
            } else {
                const std::string reason = bundleText("The picture could not be read.");
                info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorInvalid, reason, reason);
            }
        } else if (!asset) {
            const std::string reason = bundleText("The picture could not be read.");
            info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorInvalid, reason, reason);
        }
        if (state->takeCancelled(id)) return;
        if (resultHandler) resultHandler(image, info);
    };
    // The synchronous path calls the handler before the id is returned, so the caller cannot yet
    // use that id to cancel.
    if (options.synchronous) work();
    else dispatch_async(dispatch_get_global_queue(), std::move(work));
    return id;
}

PHImageRequestID PHImageManager::requestAVAssetForVideo(const PHAssetPtr& asset, const PHVideoRequestOptions&,
                                                        VideoHandler resultHandler) {
    const PHImageRequestID id = gNextRequestID++;
    auto activity = std::make_shared<library_activity::Scope>();
    if (!activity->started()) return id;
    dispatch_async(dispatch_get_global_queue(), [state = state_, asset, id, activity, resultHandler = std::move(resultHandler)] {
        PHImageResultInfo info;
        info.requestID = id;
        std::shared_ptr<AVAsset> result;
        struct stat status {};
        // The media type is tested before the file, so asking for a picture as a video touches
        // neither the disk nor the index.
        if (asset && asset->mediaType() == PHAssetMediaTypeVideo &&
            checkFile(asset, info, &status) == Availability::Available) {
            result = AVURLAsset::URLAssetWithURL(asset->filePath());
        } else if (asset && asset->mediaType() != PHAssetMediaTypeVideo) {
            const std::string reason = bundleText("This item is not a video.");
            info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorInvalid, reason, reason);
        }
        if (state->takeCancelled(id)) return;
        if (resultHandler) resultHandler(result, nullptr, info);
    });
    return id;
}

PHImageRequestID PHImageManager::requestImageDataForAsset(const PHAssetPtr& asset, const PHImageRequestOptions& options,
                                                          DataHandler resultHandler) {
    const PHImageRequestID id = gNextRequestID++;
    auto activity = std::make_shared<library_activity::Scope>();
    if (!activity->started()) return id;
    auto work = [state = state_, asset, id, activity, resultHandler = std::move(resultHandler)] {
        PHImageResultInfo info;
        info.requestID = id;
        std::optional<std::string> data;
        std::string type = asset ? asset->uniformTypeIdentifier() : std::string();
        struct stat status {};
        if (asset && checkFile(asset, info, &status) == Availability::Available) {
            // Uses the size from checkFile's stat, so an oversized GIF is refused before it is
            // opened. Exactly 10,000,000 bytes still passes, and other types have no limit.
            if (isGif(asset) && status.st_size > kPHImageManagerGifDataLimitBytes) {
                const std::string reason =
                    stringWithFormat(bundleText("The fileSize(%0.2f MB) is too large, limited to %dM or less").c_str(),
                                     double(status.st_size) / 1e6, int(kPHImageManagerGifDataLimitBytes / 1000000));
                info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorInvalid, reason, reason);
            } else {
                std::ifstream in(asset->filePath(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                // Tests the input stream and not bytes, because copying zero characters sets the
                // fail bit on bytes. An empty file therefore gives an empty string, while a file
                // that did not open gives the error.
                if (in) data = bytes.str();
                else {
                    const std::string reason = bundleText("The file could not be read.");
                    info.error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorInvalid, reason, reason);
                }
            }
        }
        if (state->takeCancelled(id)) return;
        if (resultHandler) resultHandler(std::move(data), type, info);
    };
    if (options.synchronous) work();
    else dispatch_async(dispatch_get_global_queue(), std::move(work));
    return id;
}
