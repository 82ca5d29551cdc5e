#pragma once
// Photos: the assets and albums of the photo library, and fetches of them.
//
// The library is the user's Videos and Pictures folders (LibraryRoots.h),
// indexed in SQLite (LibraryIndex.h). An asset is one media file: its local
// identifier is its path. "creationDate" is the container's creation_time,
// else the file's birth time, else its modification time; "modificationDate"
// the modification time; "duration" seconds (0 for stills); "pixelWidth" and
// "pixelHeight" as displayed. Files have no edits, so no media subtypes, and
// every asset comes from the user's library.
//
// Albums: every non-hidden folder below a root is a user album titled with its
// name, holding the media directly in it (empty folders too); each root is a
// smart album named after it holding everything below it. An album's
// "startDate" is the earliest creation date inside it. Its local identifier
// is the folder's path.
//
// Fetches are snapshots: a PHFetchResult does not change when the library
// does; fetch again after PHPhotoLibrary announces a change. The first fetch
// starts the first scan; until it ends, fetches return what is indexed so far.
// Objects are immutable values shared as shared_ptr; any thread.
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LibraryIndex;
struct IndexedFile;

enum PHAssetMediaType {
    PHAssetMediaTypeUnknown = 0,
    PHAssetMediaTypeImage = 1,
    PHAssetMediaTypeVideo = 2,
    PHAssetMediaTypeAudio = 3,
};

using PHAssetMediaSubtype = unsigned long;
inline constexpr PHAssetMediaSubtype PHAssetMediaSubtypeNone = 0;

using PHAssetSourceType = unsigned long;
inline constexpr PHAssetSourceType PHAssetSourceTypeNone = 0;
inline constexpr PHAssetSourceType PHAssetSourceTypeUserLibrary = 1 << 0;
inline constexpr PHAssetSourceType PHAssetSourceTypeCloudShared = 1 << 1;
inline constexpr PHAssetSourceType PHAssetSourceTypeiTunesSynced = 1 << 2;

enum PHAssetCollectionType {
    PHAssetCollectionTypeAlbum = 1,
    PHAssetCollectionTypeSmartAlbum = 2,
    PHAssetCollectionTypeMoment = 3,
};

enum PHAssetCollectionSubtype : long {
    PHAssetCollectionSubtypeAlbumRegular = 2,
    PHAssetCollectionSubtypeSmartAlbumUserLibrary = 209,
    PHAssetCollectionSubtypeAny = 0x7fffffff,
};

struct NSSortDescriptor {
    std::string key;
    bool ascending = true;
};

// Sort keys: "creationDate", "modificationDate", "duration", "pixelWidth",
// "pixelHeight" for assets (ties by path), "startDate" for albums. Without
// descriptors assets come oldest first and albums by root, depth and name.
struct PHFetchOptions {
    std::vector<NSSortDescriptor> sortDescriptors;
    // Assets of other sources are left out; every file is from the user library.
    PHAssetSourceType includeAssetSourceTypes = PHAssetSourceTypeUserLibrary;
};

template <class T>
class PHFetchResult {
public:
    PHFetchResult() = default;
    explicit PHFetchResult(std::vector<std::shared_ptr<T>> objects) : objects_(std::move(objects)) {}
    size_t count() const { return objects_.size(); }
    const std::shared_ptr<T>& objectAtIndex(size_t index) const { return objects_.at(index); }
    std::shared_ptr<T> firstObject() const { return objects_.empty() ? nullptr : objects_.front(); }
    std::shared_ptr<T> lastObject() const { return objects_.empty() ? nullptr : objects_.back(); }
    auto begin() const { return objects_.begin(); }
    auto end() const { return objects_.end(); }
    const std::vector<std::shared_ptr<T>>& objects() const { return objects_; }

private:
    std::vector<std::shared_ptr<T>> objects_;
};

class PHAssetCollection;

class PHAsset {
public:
    static PHFetchResult<PHAsset> fetchAssetsWithOptions(const PHFetchOptions& options = {});
    static PHFetchResult<PHAsset> fetchAssetsWithMediaType(PHAssetMediaType mediaType,
                                                           const PHFetchOptions& options = {});
    static PHFetchResult<PHAsset> fetchAssetsInAssetCollection(const std::shared_ptr<PHAssetCollection>& collection,
                                                               const PHFetchOptions& options = {});
    static PHFetchResult<PHAsset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                  const PHFetchOptions& options = {});

    const std::string& localIdentifier() const { return path_; }
    PHAssetMediaType mediaType() const { return mediaType_; }
    PHAssetMediaSubtype mediaSubtypes() const { return PHAssetMediaSubtypeNone; }
    PHAssetSourceType sourceType() const { return PHAssetSourceTypeUserLibrary; }
    unsigned long pixelWidth() const { return pixelWidth_; }
    unsigned long pixelHeight() const { return pixelHeight_; }
    double duration() const { return durationSeconds_; }
    NSDate creationDate() const { return NSDate::dateWithTimeIntervalSince1970(creationDate_); }
    NSDate modificationDate() const { return NSDate::dateWithTimeIntervalSince1970(modificationDate_); }

    // The file behind the asset (not part of the platform's interface).
    const std::string& filePath() const { return path_; }
    int64_t fileSizeBytes() const { return sizeBytes_; }
    int64_t fileModificationTimeNs() const { return modificationTimeNs_; }
    const std::string& uniformTypeIdentifier() const { return uniformTypeIdentifier_; }
    int rootIndex() const { return root_; }
    std::shared_ptr<LibraryIndex> index() const { return index_.lock(); }

    PHAsset(const IndexedFile& file, std::weak_ptr<LibraryIndex> index);

private:
    std::string path_;
    PHAssetMediaType mediaType_ = PHAssetMediaTypeUnknown;
    unsigned long pixelWidth_ = 0;
    unsigned long pixelHeight_ = 0;
    double durationSeconds_ = 0;
    double creationDate_ = 0;
    double modificationDate_ = 0;
    int64_t sizeBytes_ = 0;
    int64_t modificationTimeNs_ = 0;
    std::string uniformTypeIdentifier_;
    int root_ = 0;
    std::weak_ptr<LibraryIndex> index_;
};
using PHAssetPtr = std::shared_ptr<PHAsset>;

class PHAssetCollection {
public:
    // PHAssetCollectionSubtypeAny, or the subtype the caller names: user albums
    // are regular albums; smart albums answer to the regular-album subtype too
    // and to the user-library one.
    static PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithType(PHAssetCollectionType type,
                                                                          PHAssetCollectionSubtype subtype,
                                                                          const PHFetchOptions& options = {});
    static PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithLocalIdentifiers(
        const std::vector<std::string>& identifiers, const PHFetchOptions& options = {});

    const std::string& localIdentifier() const { return path_; }
    const std::string& localizedTitle() const { return title_; }
    PHAssetCollectionType assetCollectionType() const { return type_; }
    PHAssetCollectionSubtype assetCollectionSubtype() const { return subtype_; }
    // Nothing for an empty album.
    std::optional<NSDate> startDate() const;
    unsigned long estimatedAssetCount() const { return count_; }

    // The folder behind the album and whether it holds everything below it.
    const std::string& folderPath() const { return path_; }
    bool includesSubfolders() const { return type_ == PHAssetCollectionTypeSmartAlbum; }
    int rootIndex() const { return root_; }

    PHAssetCollection(std::string path, std::string title, PHAssetCollectionType type, int root, int depth,
                      std::optional<double> startDate, unsigned long count);
    int depth() const { return depth_; }

private:
    std::string path_;
    std::string title_;
    PHAssetCollectionType type_;
    PHAssetCollectionSubtype subtype_;
    int root_ = 0;
    int depth_ = 0;
    std::optional<double> startDate_;
    unsigned long count_ = 0;
};
using PHAssetCollectionPtr = std::shared_ptr<PHAssetCollection>;

enum PHAssetResourceType {
    PHAssetResourceTypePhoto = 1,
    PHAssetResourceTypeVideo = 2,
    PHAssetResourceTypeAudio = 3,
};

// The one file behind an asset.
class PHAssetResource {
public:
    static std::vector<std::shared_ptr<PHAssetResource>> assetResourcesForAsset(const PHAssetPtr& asset);

    PHAssetResourceType type() const { return type_; }
    // The file's name; invalid UTF-8 shows as U+FFFD.
    const std::string& originalFilename() const { return originalFilename_; }
    const std::string& uniformTypeIdentifier() const { return uniformTypeIdentifier_; }
    // Whether the file can be read now (the "locallyAvailable" key).
    bool locallyAvailable() const { return locallyAvailable_; }

    PHAssetResource(PHAssetResourceType type, std::string originalFilename, std::string uniformTypeIdentifier,
                    bool locallyAvailable)
        : type_(type),
          originalFilename_(std::move(originalFilename)),
          uniformTypeIdentifier_(std::move(uniformTypeIdentifier)),
          locallyAvailable_(locallyAvailable) {}

private:
    PHAssetResourceType type_;
    std::string originalFilename_;
    std::string uniformTypeIdentifier_;
    bool locallyAvailable_ = true;
};
using PHAssetResourcePtr = std::shared_ptr<PHAssetResource>;
