/*
 * Turns the library's albums into a vector of records and feeds a collection view from it. create
 * lays out the grid, sets the image manager, fills the vector and only then reloads, because
 * filling a cell needs both. An item's index is its position in the vector: the item count, the
 * cells and the taps read the same records, so vector and grid must be refreshed together, as
 * reloadAssetCollections does. Cover pictures arrive later and are matched to their cell by asset
 * identifier.
 */
#include "shell/library/QNAssetConllectionListView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/PHImageManager.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNStoredSortOptions.h"

#include <cmath>

// The cover takes a square as wide as the cell, and the height left over is split between title
// and count. With a 180 x 230 cell the cover is 180 x 180, rest is 50, and both labels are 25
// high, with fonts of 15 and 12.5 points. A frame no taller than it is wide leaves the labels no
// room.
QNAssetConllCell::QNAssetConllCell(CGRect frame) : UICollectionViewCell(frame) {
    const double width = frame.size.width, height = frame.size.height;
    coverImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, width, width));
    coverImageView_->setBackgroundColor(UIColor::blackColor());
    coverImageView_->setContentMode(UIViewContentModeScaleAspectFill);
    coverImageView_->setClipsToBounds(true);
    contentView()->addSubview(coverImageView_);
    const double rest = height - width;
    lblTitle_ = std::make_shared<UILabel>(CGRectMake(0, width, width, rest / 2));
    lblTitle_->setTextAlignment(NSTextAlignmentLeft);
    lblTitle_->setFont(UIFont::systemFontOfSize(0.6 * lblTitle_->height()));
    lblTitle_->setTextColor(UIColor::colorWithWhite(1, 0.6));
    lblTitle_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(lblTitle_);
    lblCount_ = std::make_shared<UILabel>(CGRectMake(0, lblTitle_->bottom(), width, rest - lblTitle_->height()));
    lblCount_->setTextAlignment(NSTextAlignmentLeft);
    lblCount_->setFont(UIFont::systemFontOfSize(0.5 * lblTitle_->height()));
    lblCount_->setTextColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    lblCount_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(lblCount_);
}

void QNAssetConllCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    layer()->setBorderWidth(selected ? 1 : 0);
}

std::shared_ptr<QNAssetConllectionListView> QNAssetConllectionListView::create(
    CGRect frame, std::shared_ptr<PHImageManager> imageManager) {
    // initCollectionView calls shared_from_this, which works only once a shared_ptr owns the view,
    // so this setup cannot move into the constructor.
    auto view = std::make_shared<QNAssetConllectionListView>(frame);
    view->margin = 5;
    view->initView();
    view->imageManager_ = imageManager ? std::move(imageManager) : std::make_shared<PHCachingImageManager>();
    view->assetCollections_ = view->fetchAssetCollections();
    view->myCollectionView_->reloadData();
    return view;
}

void QNAssetConllectionListView::initView() {
    setBackgroundColor(UIColor::colorWithHexString("212121"));
    initCollectionView();
}

void QNAssetConllectionListView::initCollectionView() {
    const double width = bounds().size.width, height = bounds().size.height;
    // A width of 375 gives int(2.08) = 2 columns and items (375 - 10 - 5) / 2 = 180 wide, so two
    // items and one margin fill the 365 wide grid exactly. A view narrower than 180 would truncate
    // to 0 columns and divide by zero below, hence max.
    const int columns = std::max(1, int(float(width) / 180));
    const double itemWidth = (width - 2 * margin - (columns - 1) * margin) / columns;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(itemWidth, itemWidth + 50));
    layout->setMinimumLineSpacing(margin);
    layout->setMinimumInteritemSpacing(margin);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    myCollectionView_ = std::make_shared<UICollectionView>(
        CGRectMake(margin, margin, width - 2 * margin, height - 2 * margin), layout);
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setAllowsMultipleSelection(false);
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    auto self = std::static_pointer_cast<QNAssetConllectionListView>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    const CGSize cellSize = layout->itemSize();
    // The cell places its subviews once, from the frame given to its constructor, so the factory
    // has to pass the final item size.
    myCollectionView_->registerClass(
        [cellSize] { return std::make_shared<QNAssetConllCell>(CGRectMake(0, 0, cellSize.width, cellSize.height)); },
        "Cell");
    addSubview(myCollectionView_);
}

std::vector<QNAssetConllectionListView::AlbumRecord> QNAssetConllectionListView::fetchAssetCollections() const {
    PHFetchOptions albumOptions;
    albumOptions.sortDescriptors = {{"startDate", false}};
    auto smart = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeSmartAlbum,
                                                                  PHAssetCollectionSubtypeAlbumRegular, albumOptions);
    auto user = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum,
                                                                 PHAssetCollectionSubtypeAlbumRegular, albumOptions);
    std::vector<PHAssetCollectionPtr> candidates(user.begin(), user.end());
    candidates.insert(candidates.end(), smart.begin(), smart.end());
    // The stored sort order also decides the cover, since the first video met becomes coverAsset.
    // An album listing a photo, video A and video B gives cover A and count 2, while fetchResult
    // still holds all three assets.
    const PHFetchOptions assetOptions = storedSortOptions();
    std::vector<AlbumRecord> records;
    for (const auto& album : candidates) {
        auto assets = PHAsset::fetchAssetsInAssetCollection(album, assetOptions);
        AlbumRecord record{album, assets, nullptr, album->localizedTitle(), 0};
        for (const auto& asset : assets) {
            if (asset->mediaType() != PHAssetMediaTypeVideo) continue;
            if (!record.coverAsset) record.coverAsset = asset;
            ++record.count;
        }
        // Dropping albums without video here also guarantees that a stored record has its
        // coverAsset set.
        if (record.count > 0) records.push_back(std::move(record));
    }
    return records;
}

void QNAssetConllectionListView::reloadAssetCollections() {
    assetCollections_ = fetchAssetCollections();
    myCollectionView_->reloadData();
}

long QNAssetConllectionListView::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return long(assetCollections_.size());
}

std::shared_ptr<UICollectionViewCell> QNAssetConllectionListView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<QNAssetConllCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    if (indexPath.item() < 0 || size_t(indexPath.item()) >= assetCollections_.size()) return cell;
    const AlbumRecord& record = assetCollections_[indexPath.item()];
    requestImageForAsset(record.coverAsset, cell);
    cell->lblTitle()->setText(record.title);
    cell->lblCount()->setText(std::to_string(record.count));
    cell->setAccessibilityIdentifier("album:" + record.title);
    return cell;
}

void QNAssetConllectionListView::requestImageForAsset(const PHAssetPtr& asset,
                                                      const std::shared_ptr<QNAssetConllCell>& cell) {
    if (!asset || !cell) return;
    // The tag has to be set before the request, as the answer is compared with it. If the cell is
    // reused for B while A's cover is still on the way, the tag says B and A's answer is dropped.
    cell->representedAssetIdentifier = asset->localIdentifier();
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeModeExact;
    options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
    options.networkAccessAllowed = true;
    std::weak_ptr<QNAssetConllCell> weakCell = cell;
    const std::string identifier = asset->localIdentifier();
    imageManager_->requestImageForAsset(
        asset, CGSizeMake(500, 500), PHImageContentModeAspectFit, options,
        [weakCell, identifier](std::shared_ptr<const UIImage> image, const PHImageResultInfo&) {
            // The cell is touched on the main queue only, whatever thread the answer comes on. The
            // weak pointer lets a discarded cell go, and a null image leaves the present cover in
            // place.
            dispatch_async(dispatch_get_main_queue(), [weakCell, identifier, image] {
                auto cell = weakCell.lock();
                if (cell && image && cell->representedAssetIdentifier == identifier) cell->coverImageView()->setImage(image);
            });
        });
}

void QNAssetConllectionListView::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    if (indexPath.item() < 0 || size_t(indexPath.item()) >= assetCollections_.size()) return;
    // This is a copy because the block gets references and may lead to reloadAssetCollections
    // replacing the vector while it runs. The fetch result handed over is the album's whole one,
    // non-videos included.
    const AlbumRecord record = assetCollections_[indexPath.item()];
    if (didSelectedBlock) didSelectedBlock(record.title, record.assetCollection, record.fetchResult);
}
