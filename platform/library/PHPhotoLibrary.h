#pragma once
// Photos: access to the photo library, and changes to it.
//
// Authorisation: authorised when one of the library folders can be read or
// none exists yet (an empty library), denied when they exist and none can be
// read. QUILLON_PHOTOS_AUTHORIZATION ("notDetermined",
// "restricted", "denied", "authorized", "limited" or their numbers) and
// setAuthorizationStatusForTesting set the status instead. A request answers on
// the main queue: a status not yet determined becomes the folders' own.
//
// Changes: inside a change block, creation requests (PHAssetChangeRequest,
// PHAssetCollectionChangeRequest) record what is to be done; the library then
// does it. A new album is a folder directly in the first root. A new asset is a
// copy of the file (never a move) in the album it is added to, else in the
// app's album for a video and in the Pictures folder for an image: written to
// a hidden temporary name in the target folder, then renamed without replacing
// anything, as "name (2).ext", "name (3).ext"... when the name is taken. The
// copy is indexed before the completion runs, so a fetch in the completion
// finds it. A change that fails leaves no file behind and says why (for a
// full disk "Not enough space to save the video."). performChanges runs the
// block and the change on the library's serial queue and completes there;
// performChangesAndWait does both on the calling thread.
//
// Changes to the library (scans, saves, files found gone) are announced to
// observers on the main queue.
#include "platform/foundation/NSError.h"
#include "platform/library/PHAsset.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DispatchQueue;
class UIImage;

enum PHAuthorizationStatus {
    PHAuthorizationStatusNotDetermined = 0,
    PHAuthorizationStatusRestricted = 1,
    PHAuthorizationStatusDenied = 2,
    PHAuthorizationStatusAuthorized = 3,
    PHAuthorizationStatusLimited = 4,
};

inline constexpr const char* PHPhotosErrorDomain = "PHPhotosErrorDomain";
inline constexpr long PHPhotosErrorInvalid = -1;
inline constexpr long PHPhotosErrorNotEnoughSpace = 3305;
inline constexpr long PHPhotosErrorFileNotFound = 3201;

// What a change observer learns; fetch again to see the new state.
struct PHChange {};

class PHPhotoLibraryChangeObserver {
public:
    virtual ~PHPhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(const PHChange& change) = 0;
};

class PHPhotoLibrary {
public:
    static PHPhotoLibrary& sharedPhotoLibrary();

    static PHAuthorizationStatus authorizationStatus();
    static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);
    // Nothing restores the environment's or the folders' answer.
    static void setAuthorizationStatusForTesting(std::optional<PHAuthorizationStatus> status);

    void performChanges(std::function<void()> changeBlock,
                        std::function<void(bool success, NSErrorPtr error)> completionHandler);
    bool performChangesAndWait(std::function<void()> changeBlock, NSErrorPtr* error);

    // Observers are held weakly.
    void registerChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer);
    void unregisterChangeObserver(const std::shared_ptr<PHPhotoLibraryChangeObserver>& observer);

    // Looks at the folders again in the background (pickers call it when they appear).
    void rescan();
    // Whether the first look at the folders has ended (pickers wait for it
    // before saying the library is empty).
    bool hasCompletedInitialScan() const;
    // Scans on the calling thread; for tools and tests.
    void scanNow();

private:
    PHPhotoLibrary();
    std::shared_ptr<DispatchQueue> queue_;
};

// Stands for an asset or album that a change creates. An album's identifier is
// known at once; an asset's once the change is done.
class PHObjectPlaceholder {
public:
    std::string localIdentifier() const;
    void setLocalIdentifier(std::string identifier);

private:
    mutable std::mutex mutex_;
    std::string identifier_;
};
using PHObjectPlaceholderPtr = std::shared_ptr<PHObjectPlaceholder>;

// Only inside a change block.
class PHAssetChangeRequest {
public:
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromVideoAtFileURL(const std::string& path);
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImageAtFileURL(const std::string& path);
    // Saved as PNG named "<CFBundleName>_<yyyyMMddHHmmss>.png".
    static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImage(
        const std::shared_ptr<const UIImage>& image);

    const PHObjectPlaceholderPtr& placeholderForCreatedAsset() const { return placeholder_; }

    enum class Source { VideoFile, ImageFile, Image };
    Source source() const { return source_; }
    const std::string& sourcePath() const { return sourcePath_; }
    const std::shared_ptr<const UIImage>& image() const { return image_; }

    PHAssetChangeRequest(Source source, std::string path, std::shared_ptr<const UIImage> image);

private:
    Source source_;
    std::string sourcePath_;
    std::shared_ptr<const UIImage> image_;
    PHObjectPlaceholderPtr placeholder_ = std::make_shared<PHObjectPlaceholder>();
};

// Only inside a change block.
class PHAssetCollectionChangeRequest {
public:
    static std::shared_ptr<PHAssetCollectionChangeRequest> creationRequestForAssetCollectionWithTitle(
        const std::string& title);
    // Null for a smart album (its contents follow the folders).
    static std::shared_ptr<PHAssetCollectionChangeRequest> changeRequestForAssetCollection(
        const PHAssetCollectionPtr& collection);

    const PHObjectPlaceholderPtr& placeholderForCreatedAssetCollection() const { return placeholder_; }
    // Assets created in the same change go into this album's folder. Adding an
    // asset that already exists fails the change: user media are never moved.
    void addAssets(const std::vector<PHObjectPlaceholderPtr>& placeholders);
    void addAssets(const std::vector<PHAssetPtr>& assets);

    const std::string& folderPath() const { return folderPath_; }
    bool createsFolder() const { return creates_; }
    const std::vector<PHObjectPlaceholderPtr>& addedPlaceholders() const { return added_; }
    size_t addedExistingAssets() const { return addedExisting_; }

    PHAssetCollectionChangeRequest(std::string folderPath, bool creates);

private:
    std::string folderPath_;
    bool creates_ = false;
    PHObjectPlaceholderPtr placeholder_ = std::make_shared<PHObjectPlaceholder>();
    std::vector<PHObjectPlaceholderPtr> added_;
    size_t addedExisting_ = 0;
};
