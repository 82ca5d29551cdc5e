/*
 * Turns rows of the media index into the asset, album and resource objects that callers see. Each
 * fetch takes the shared index, runs a query, and copies the rows into fresh objects, so results
 * keep their values while the index moves on. Albums are not stored as such: they are rebuilt on
 * each album fetch by tallying the indexed files per folder and per root. An album then carries
 * just enough, its folder path and root number, to be turned back into a file query later.
 */
#include "platform/library/PHAsset.h"

#include "platform/foundation/NSString.h"
#include "platform/library/LibraryIndex.h"

#include <unistd.h>

#include <algorithm>
#include <map>

namespace {

// The fetches get their index here, so that ensureScanned has been called before the first query.
// The returned shared_ptr keeps the index alive while the fetch runs.
std::shared_ptr<LibraryIndex> photosIndex() {
    auto index = LibraryIndex::shared(LibraryIndex::Kind::Photos);
    index->ensureScanned();
    return index;
}

// Maps a sort key to a number so that one comparison serves dates, durations and sizes. A key not
// listed here, a misspelled one included, sorts by creation date and raises no error.
double sortValue(const IndexedFile& file, const std::string& key) {
    if (key == "modificationDate") return file.modificationDate;
    if (key == "duration") return file.durationSeconds;
    if (key == "pixelWidth") return double(file.pixelWidth);
    if (key == "pixelHeight") return double(file.pixelHeight);
    return file.creationDate;
}

void sortFiles(std::vector<IndexedFile>& files, const std::vector<NSSortDescriptor>& descriptors) {
    std::vector<NSSortDescriptor> keys = descriptors;
    if (keys.empty()) keys.push_back({"creationDate", true});
    // Descriptors are tried in order, and the first one whose values differ decides. With keys
    // duration then creationDate, two stills of duration 0 fall through to their creation dates.
    std::sort(files.begin(), files.end(), [&](const IndexedFile& a, const IndexedFile& b) {
        for (const auto& descriptor : keys) {
            const double left = sortValue(a, descriptor.key);
            const double right = sortValue(b, descriptor.key);
            if (left != right) return descriptor.ascending ? left < right : left > right;
        }
        // std::sort does not keep equal elements in order, so the path settles ties and repeated
        // fetches of the same files come out in the same order.
        return a.path < b.path;
    });
}

// Takes the rows by value because it sorts them in place. If the options leave out the user
// library the result is empty, since no file here has another source. The assets hold the index
// weakly, so keeping a result does not keep the index alive.
PHFetchResult<PHAsset> makeResult(std::vector<IndexedFile> files, const PHFetchOptions& options,
                                  const std::shared_ptr<LibraryIndex>& index) {
    if (!(options.includeAssetSourceTypes & PHAssetSourceTypeUserLibrary)) return {};
    sortFiles(files, options.sortDescriptors);
    std::vector<PHAssetPtr> assets;
    assets.reserve(files.size());
    for (const auto& file : files) assets.push_back(std::make_shared<PHAsset>(file, index));
    return PHFetchResult<PHAsset>(std::move(assets));
}

// Builds one collection per indexed folder. Each file is tallied twice, under its own folder and
// under its root. If root 0 holds a file created at 100 and its subfolder a file created at 50,
// the root counts 2 files starting at 50, the subfolder 1 file starting at 50.
std::vector<PHAssetCollectionPtr> allCollections(const std::shared_ptr<LibraryIndex>& index) {
    struct Tally {
        unsigned long count = 0;
        std::optional<double> start;
        void add(double creation) {
            ++count;
            if (!start || creation < *start) start = creation;
        }
    };
    std::map<std::string, Tally> byFolder;
    std::map<int, Tally> byRoot;
    for (const auto& file : index->files({})) {
        byFolder[file.folder].add(file.creationDate);
        byRoot[file.root].add(file.creationDate);
    }
    std::vector<IndexedFolder> folders = index->folders();
    // Roots come in index order, and within a root the shallower folders come first, so the root
    // itself (depth 0) leads. The path separates folders whose names compare equal, such as
    // same-named ones under different parents.
    std::sort(folders.begin(), folders.end(), [](const IndexedFolder& a, const IndexedFolder& b) {
        if (a.root != b.root) return a.root < b.root;
        if (a.depth != b.depth) return a.depth < b.depth;
        int order = localizedStandardCompare(a.name, b.name);
        return order != 0 ? order < 0 : a.path < b.path;
    });
    std::vector<PHAssetCollectionPtr> collections;
    for (const auto& folder : folders) {
        if (folder.depth == 0) {
            // A folder without files has no entry yet; operator[] then creates an empty tally,
            // giving a count of 0 and no start date.
            const Tally& tally = byRoot[folder.root];
            collections.push_back(std::make_shared<PHAssetCollection>(folder.path, displayableUTF8(folder.name),
                                                                      PHAssetCollectionTypeSmartAlbum, folder.root, 0,
                                                                      tally.start, tally.count));
        } else {
            const Tally& tally = byFolder[folder.path];
            collections.push_back(std::make_shared<PHAssetCollection>(folder.path, displayableUTF8(folder.name),
                                                                      PHAssetCollectionTypeAlbum, folder.root,
                                                                      folder.depth, tally.start, tally.count));
        }
    }
    return collections;
}

PHFetchResult<PHAssetCollection> sortCollections(std::vector<PHAssetCollectionPtr> collections,
                                                 const PHFetchOptions& options) {
    // Applies the descriptors from last to first with a stable sort, so the first descriptor ends
    // up the most significant and ties keep the incoming order. Keys other than startDate are
    // ignored.
    for (auto descriptor = options.sortDescriptors.rbegin(); descriptor != options.sortDescriptors.rend();
         ++descriptor) {
        if (descriptor->key != "startDate") continue;
        const bool ascending = descriptor->ascending;
        std::stable_sort(collections.begin(), collections.end(),
                         [ascending](const PHAssetCollectionPtr& a, const PHAssetCollectionPtr& b) {
                             auto left = a->startDate(), right = b->startDate();
                             // Albums without a date go last in both directions. Two such albums
                             // compare as equal, which the strict ordering needed by stable_sort
                             // requires.
                             if (!left || !right) return left.has_value() && !right.has_value();
                             return ascending ? *left < *right : *left > *right;
                         });
    }
    return PHFetchResult<PHAssetCollection>(std::move(collections));
}

}  // namespace

// The row's media type is cast directly, so its numbers must match PHAssetMediaType. Negative
// sizes become 0 because converting them to unsigned would give huge values.
PHAsset::PHAsset(const IndexedFile& file, std::weak_ptr<LibraryIndex> index)
    : path_(file.path),
      mediaType_(PHAssetMediaType(file.mediaType)),
      pixelWidth_(file.pixelWidth > 0 ? (unsigned long)file.pixelWidth : 0),
      pixelHeight_(file.pixelHeight > 0 ? (unsigned long)file.pixelHeight : 0),
      durationSeconds_(file.durationSeconds),
      creationDate_(file.creationDate),
      modificationDate_(file.modificationDate),
      sizeBytes_(file.sizeBytes),
      modificationTimeNs_(file.modificationTimeNs),
      uniformTypeIdentifier_(file.uniformTypeIdentifier),
      root_(file.root),
      index_(std::move(index)) {}

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithOptions(const PHFetchOptions& options) {
    auto index = photosIndex();
    return makeResult(index->files({}), options, index);
}

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithMediaType(PHAssetMediaType mediaType, const PHFetchOptions& options) {
    auto index = photosIndex();
    return makeResult(index->files(IndexQuery::ofMediaType(int(mediaType))), options, index);
}

PHFetchResult<PHAsset> PHAsset::fetchAssetsInAssetCollection(const std::shared_ptr<PHAssetCollection>& collection,
                                                             const PHFetchOptions& options) {
    if (!collection) return {};
    auto index = photosIndex();
    IndexQuery query;
    // A root album asks by root number and so reaches files at any depth; another album asks by
    // folder path. The query runs against the index as it is now, so its size can differ from the
    // count the album was built with.
    if (collection->includesSubfolders()) query.root = collection->rootIndex();
    else query.folder = collection->folderPath();
    return makeResult(index->files(query), options, index);
}

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& identifiers,
                                                                const PHFetchOptions& options) {
    auto index = photosIndex();
    std::vector<IndexedFile> files;
    // Identifiers the index does not know, or knows with media type 0, are dropped silently, so
    // the result can be shorter than the request. A repeated identifier yields a repeated asset.
    for (const auto& identifier : identifiers)
        if (auto file = index->file(identifier); file && file->mediaType > 0) files.push_back(*file);
    // Without descriptors the caller's identifier order is kept; makeResult would reorder by
    // creation date.
    if (options.sortDescriptors.empty()) {
        std::vector<PHAssetPtr> assets;
        for (const auto& file : files) assets.push_back(std::make_shared<PHAsset>(file, index));
        return PHFetchResult<PHAsset>(std::move(assets));
    }
    return makeResult(std::move(files), options, index);
}

PHAssetCollection::PHAssetCollection(std::string path, std::string title, PHAssetCollectionType type, int root,
                                     int depth, std::optional<double> startDate, unsigned long count)
    : path_(std::move(path)),
      title_(std::move(title)),
      type_(type),
      subtype_(type == PHAssetCollectionTypeAlbum ? PHAssetCollectionSubtypeAlbumRegular
                                                  : PHAssetCollectionSubtypeSmartAlbumUserLibrary),
      root_(root),
      depth_(depth),
      startDate_(startDate),
      count_(count) {}

std::optional<NSDate> PHAssetCollection::startDate() const {
    if (!startDate_) return std::nullopt;
    return NSDate::dateWithTimeIntervalSince1970(*startDate_);
}

PHFetchResult<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType type,
                                                                                  PHAssetCollectionSubtype subtype,
                                                                                  const PHFetchOptions& options) {
    std::vector<PHAssetCollectionPtr> matching;
    for (auto& collection : allCollections(photosIndex())) {
        if (collection->assetCollectionType() != type) continue;
        // A root's own subtype is the user-library one, yet a request for smart albums with the
        // regular-album subtype also matches it.
        const bool subtypeMatches =
            subtype == PHAssetCollectionSubtypeAny || subtype == collection->assetCollectionSubtype() ||
            (type == PHAssetCollectionTypeSmartAlbum && subtype == PHAssetCollectionSubtypeAlbumRegular);
        if (subtypeMatches) matching.push_back(collection);
    }
    return sortCollections(std::move(matching), options);
}

PHFetchResult<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers, const PHFetchOptions& options) {
    auto all = allCollections(photosIndex());
    std::vector<PHAssetCollectionPtr> found;
    // Matches follow the order of the identifiers, and sortCollections leaves that order alone
    // unless a startDate descriptor is given. Unknown identifiers are skipped.
    for (const auto& identifier : identifiers) {
        auto match = std::find_if(all.begin(), all.end(),
                                  [&](const PHAssetCollectionPtr& c) { return c->localIdentifier() == identifier; });
        if (match != all.end()) found.push_back(*match);
    }
    return sortCollections(std::move(found), options);
}

std::vector<PHAssetResourcePtr> PHAssetResource::assetResourcesForAsset(const PHAssetPtr& asset) {
    if (!asset) return {};
    // Anything that is neither video nor audio, an unknown type included, is reported as a photo.
    PHAssetResourceType type = asset->mediaType() == PHAssetMediaTypeVideo   ? PHAssetResourceTypeVideo
                               : asset->mediaType() == PHAssetMediaTypeAudio ? PHAssetResourceTypeAudio
                                                                             : PHAssetResourceTypePhoto;
    const std::string& path = asset->filePath();
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Readability is tested once, here, and stored; a later permission change or deletion shows up
    // in a newly requested resource.
    return {std::make_shared<PHAssetResource>(type, displayableUTF8(name), asset->uniformTypeIdentifier(),
                                              ::access(path.c_str(), R_OK) == 0)};
}
