/*
 * Shows videos in a grid and opens a workspace on the one tapped. The grid reads phAssets_, which
 * is filled from the whole library or, once currAssetCollection_ is set, from that album;
 * reloadData follows each refill so that indexes agree with the list. Sort changes are written to
 * the app's settings first and take effect through a new fetch that reads them back. The views are
 * built in a fixed order, because later frames are computed from earlier ones. A tap stores
 * selectIndex_, and openType then requests the asset and pushes the workspace on the main queue.
 */
#include "shell/library/QNVidPickerVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "shell/library/QNAssetGrid.h"
#include "shell/library/QNStoredSortOptions.h"
#include "shell/library/QNAssetConllectionListView.h"
#include "shell/library/QNAssetSortView.h"
#include "shell/util/PPFileUtils.h"
#include "widgets/panels/PPTopToolbar.h"

#include <cmath>

namespace {

double windowBottomInset() {
    auto window = UIWindow::keyWindow();
    return window ? window->safeAreaInsets().bottom : 0;
}

double screenHeight() { return UIScreen::mainScreen()->bounds().size.height; }

}  // namespace

QNVidPickerVC::QNVidPickerVC() {
    phAssets_.reserve(2);
    selectedPhAssets_.reserve(2);
}

QNVidPickerVC::~QNVidPickerVC() = default;

void QNVidPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // A manager set beforehand is kept. One must exist before initView, which passes it on to the
    // album list.
    if (!imageManager_) imageManager_ = std::make_shared<PHCachingImageManager>();
    imageRequestOptions_ = configImageRequestOptions();
    initView();
    selectIndex_ = -1;
    // The view can load again after a memory warning, but the observer is registered only once.
    // shared_from_this needs a shared_ptr owner, so this could not be done in the constructor.
    if (!observing_) {
        PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(
            std::dynamic_pointer_cast<QNVidPickerVC>(shared_from_this()));
        observing_ = true;
    }
    // Comes after initView because it reloads the grid, which has to exist by then.
    reloadAllLibraryVideoAssets();
}

void QNVidPickerVC::viewWillAppear(bool animated) {
    QNBaseVC::viewWillAppear(animated);
    // Nothing is fetched here: what the rescan finds reaches the grid through
    // photoLibraryDidChange.
    PHPhotoLibrary::sharedPhotoLibrary().rescan();
}

void QNVidPickerVC::viewDidAppear(bool animated) {
    QNBaseVC::viewDidAppear(animated);
    watch_.start();
}

void QNVidPickerVC::viewWillDisappear(bool animated) {
    QNBaseVC::viewWillDisappear(animated);
    watch_.stop();
}

PHImageRequestOptions QNVidPickerVC::configImageRequestOptions() {
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeModeExact;
    options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
    options.networkAccessAllowed = true;
    imageRequestOptions_ = options;
    return options;
}

void QNVidPickerVC::initView() {
    // The bar comes first, since the grid and the album list start at its bottom edge; the sort
    // bar is placed against the grid's bottom, so it needs the grid.
    initTopToolbar();
    loadCollectionView();
    initAssetSortView();
    initAssetCollection();
}

void QNVidPickerVC::initTopToolbar() {
    auto backButton = std::make_shared<UIButton>();
    backButton->setImage(UIImage::imageNamed("backIcon"), UIControlStateNormal);
    backButton->setAccessibilityIdentifier("back");
    backButton->setShowsTouchWhenHighlighted(true);
    // The screen holds the bar and, through it, the button and the title; a strong capture in
    // their blocks would keep the screen alive in a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    backButton->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock())) self->back();
        },
        UIControlEventTouchUpInside);
    QNBaseVC::initTopToolbar(localized("Select Video"), backButton, nullptr);
    auto bar = topToolbar();
    const double width = bar->bounds().size.width, height = bar->bounds().size.height;
    // The arrow is centred and hangs 5 points below the bar: with a height of 44 it runs from 19
    // to 49.
    dirImageView_ = std::make_shared<UIImageView>(CGRectMake((width - 40) / 2, height - 25, 40, 30));
    dirImageView_->setImage(PPImageUtils::rotateImageByDegrees(UIImage::imageNamed("backIcon"), -90));
    bar->addSubview(dirImageView_);
    if (auto title = bar->titleLbl()) {
        title->setAccessibilityIdentifier("pickerTitle");
        title->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
            if (auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock())) self->openAssetCollection();
        }));
        title->setUserInteractionEnabled(true);
        // The title gets half the bar's width and is centred again, because changing the width
        // alone would leave its left edge in place. Long album names shrink to fit.
        CGRect frame = title->frame();
        frame.size.width = width / 2;
        title->setFrame(frame);
        title->setCenter(CGPointMake(width / 2, title->center().y));
        title->setAdjustsFontSizeToFitWidth(true);
    }
}

void QNVidPickerVC::loadCollectionView() {
    if (assetsCollectionView_) assetsCollectionView_->removeFromSuperview();
    const double width = view()->bounds().size.width;
    // One hundredth of the width, so a view 390 points wide has gaps of 3.9.
    const float gap = float(width) / 100;
    const double barBottom = topToolbar()->bottom();
    auto self = std::dynamic_pointer_cast<QNVidPickerVC>(shared_from_this());
    // The height is what remains between the bar and the bottom safe area: 844 - 34 - 88 gives
    // 722. The bottom inset adds the top bar's height, which is also the sort bar's, so the last
    // row can be scrolled clear of the sort bar lying over the grid.
    assetsCollectionView_ = makeAssetGridView(CGRectMake(0, barBottom, width, screenHeight() - windowBottomInset() - barBottom),
                                              gap, UIEdgeInsets{gap, gap, topToolbar()->height() + gap, gap}, self, self);
    assetsCollectionView_->setAllowsMultipleSelection(allowsMultipleSelection);
    assetsCollectionView_->setAccessibilityIdentifier("assetsGrid");
    view()->addSubview(assetsCollectionView_);
}

void QNVidPickerVC::initAssetSortView() {
    if (assetSortView_) assetSortView_->removeFromSuperview();
    const double barHeight = topToolbar()->height();
    // Sits inside the grid's lower edge: a grid ending at 810 and a height of 44 put its top at
    // 766.
    assetSortView_ = std::make_shared<QNAssetSortView>(
        CGRectMake(0, assetsCollectionView_->bottom() - barHeight, view()->bounds().size.width, barHeight));
    view()->addSubview(assetSortView_);
    assetSortView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    assetSortView_->setAlpha(0.95);
    assetSortView_->updateView();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    assetSortView_->didChangedAscendingBlock = [weak] {
        if (auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock())) self->changeSortAscending();
    };
    assetSortView_->didSelectedSortKeyBlock = [weak](long key) {
        if (auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock())) self->changeSortKey(key);
    };
}

// Creates the album list on the first call and reuses it afterwards. The selection block and the
// stacking order are set on each call.
void QNVidPickerVC::initAssetCollection() {
    const double barBottom = topToolbar()->bottom();
    const double width = view()->bounds().size.width;
    if (!assetConllectionListView_) {
        assetConllectionListView_ = QNAssetConllectionListView::create(
            CGRectMake(0, barBottom, width, screenHeight() - windowBottomInset() - barBottom), imageManager_);
        view()->addSubview(assetConllectionListView_);
        // Created at its open size, then closed. Closed means a height of zero with clipping on;
        // without clipping the rows would still be drawn over the grid.
        assetConllectionListView_->setFrame(CGRectMake(0, barBottom, width, 0));
        assetConllectionListView_->setClipsToBounds(true);
    } else if (assetConllectionListView_->superview() != view()) {
        // The view was rebuilt after a memory warning: the list goes into the new one, closed.
        view()->addSubview(assetConllectionListView_);
        assetConllectionListView_->setFrame(CGRectMake(0, barBottom, width, 0));
        showAssetsCollectionView_ = false;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    assetConllectionListView_->didSelectedBlock = [weak](const std::string&, const PHAssetCollectionPtr& album,
                                                         const PHFetchResult<PHAsset>&) {
        if (auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock()))
            self->updateAssetCollectionByAssetCollection(album);
    };
    // The views added later would otherwise lie over the part of the arrow that hangs below the
    // bar.
    view()->bringSubviewToFront(topToolbar());
}

void QNVidPickerVC::openAssetCollection() { showAssetCollection(!showAssetsCollectionView_); }

// Opens or closes the album list by animating its height between zero and the space below the bar.
// Calling it with the state it already has is harmless, as updateAssetCollection does when the
// list is closed.
void QNVidPickerVC::showAssetCollection(bool show) {
    if (!assetConllectionListView_) initAssetCollection();
    const double barBottom = topToolbar()->bottom();
    const double width = view()->bounds().size.width;
    auto list = assetConllectionListView_;
    auto arrow = dirImageView_;
    if (show) {
        // The animation block uses locals by reference and so must run before this call returns,
        // as it does in UIKit. The completion comes later and therefore holds the arrow itself.
        // Its rotation is absolute, not added to the last one: M_PI is half a turn, and 2 * M_PI
        // below is the starting position again.
        UIView::animateWithDuration(
            0.2, [&] { list->setFrame(CGRectMake(0, barBottom, width, screenHeight() - windowBottomInset() - barBottom)); },
            [arrow](bool) { arrow->setTransform(CGAffineTransformMakeRotation(M_PI)); });
    } else {
        UIView::animateWithDuration(
            0.2, [&] { list->setFrame(CGRectMake(0, barBottom, width, 0)); },
            [arrow](bool) { arrow->setTransform(CGAffineTransformMakeRotation(2 * M_PI)); });
    }
    // Set at once rather than in the completion, so a second tap during the 0.2 seconds reverses
    // the movement.
    showAssetsCollectionView_ = show;
}

// Multiple selection starts over here. The fetch has to precede reloadData, because the grid asks
// for its count and cells from phAssets_.
void QNVidPickerVC::reloadAllLibraryVideoAssets() {
    selectedPhAssets_.clear();
    fetchLibraryAssetsWithType(PHAssetMediaTypeVideo);
    showEmptyNoticeIfNeeded(true);
    assetsCollectionView_->reloadData();
}

void QNVidPickerVC::fetchLibraryAssetsWithType(PHAssetMediaType mediaType) {
    // The options are built anew for each fetch, which is how a changed sort order reaches the
    // query.
    auto result = PHAsset::fetchAssetsWithMediaType(mediaType, storedSortOptions());
    phAssets_.assign(result.begin(), result.end());
}

void QNVidPickerVC::showEmptyNoticeIfNeeded(bool userAsked) {
    emptyNotice_.update(phAssets_.empty(), userAsked, localized("No applicable videos in the Photo"));
}

PHFetchResult<PHAsset> QNVidPickerVC::getFetchResultByAssetCollection(const PHAssetCollectionPtr& collection) {
    return PHAsset::fetchAssetsInAssetCollection(collection, storedSortOptions());
}

// The album is remembered before the fetch, so that later sort changes and library changes refetch
// this album and not the whole library. A null collection gives an empty title.
void QNVidPickerVC::updateAssetCollectionByAssetCollection(const PHAssetCollectionPtr& collection) {
    currAssetCollection_ = collection;
    updateAssetCollection(getFetchResultByAssetCollection(collection), collection ? collection->localizedTitle() : "");
}

// Refills the list, reloads the grid, closes the album list and puts the album's name in the bar.
void QNVidPickerVC::updateAssetCollection(const PHFetchResult<PHAsset>& fetchResult, const std::string& title) {
    fetchAssetsFromFetchResult(fetchResult);
    assetsCollectionView_->reloadData();
    showAssetCollection(false);
    if (auto label = topToolbar()->titleLbl()) label->setText(title);
}

// An album can hold photos too, and these are skipped. Of five items with two videos, phAssets_
// gets two, so a grid index is a position in phAssets_ and not in the fetch result.
void QNVidPickerVC::fetchAssetsFromFetchResult(const PHFetchResult<PHAsset>& fetchResult) {
    phAssets_.clear();
    for (const auto& asset : fetchResult)
        if (asset->mediaType() == PHAssetMediaTypeVideo) phAssets_.push_back(asset);
    showEmptyNoticeIfNeeded(true);
}

void QNVidPickerVC::changeSortKey(long sortKey) {
    // Choosing the current key again costs no fetch and leaves the grid as it is.
    if (sortKey == QNAppCommon::getPHAssetSortKey()) return;
    QNAppCommon::updatePHAssetSortKey(sortKey);
    reloadVideoAssets();
}

void QNVidPickerVC::changeSortAscending() {
    // The setting is written before the reload, because the fetch reads it from there.
    QNAppCommon::updatePHAssetSortAscending(!QNAppCommon::getPHAssetSortAscending());
    reloadVideoAssets();
}

void QNVidPickerVC::reloadVideoAssets() {
    if (!currAssetCollection_) reloadAllLibraryVideoAssets();
    else updateAssetCollectionByAssetCollection(currAssetCollection_);
}

void QNVidPickerVC::photoLibraryDidChange(const PHChange&) {
    // The observer stays registered while the view is unloaded; a change arriving then has no grid
    // to update, and viewDidLoad fetches anew anyway.
    if (!isViewLoaded() || !assetsCollectionView_) return;
    // Read before the reload and put back after it, so that a background change does not move the
    // user's place.
    const CGPoint offset = assetsCollectionView_->contentOffset();
    if (currAssetCollection_) {
        // The album may have gone; it is looked up again by its folder.
        auto again = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({currAssetCollection_->localIdentifier()});
        // If the lookup finds nothing, the album object already held is kept and the fetch below
        // runs on it.
        if (again.firstObject()) currAssetCollection_ = again.firstObject();
        fetchAssetsFromFetchResult(getFetchResultByAssetCollection(currAssetCollection_));
    } else {
        fetchLibraryAssetsWithType(PHAssetMediaTypeVideo);
        showEmptyNoticeIfNeeded(false);
    }
    assetsCollectionView_->reloadData();
    assetsCollectionView_->setContentOffset(offset);
    if (assetConllectionListView_) assetConllectionListView_->reloadAssetCollections();
}

long QNVidPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) { return long(phAssets_.size()); }

std::shared_ptr<UICollectionViewCell> QNVidPickerVC::collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                                          NSIndexPath indexPath) {
    // The static cast relies on "Cell" being registered for PPAssetGridViewCell; another cell
    // class under that name would be undefined behaviour.
    auto cell = std::static_pointer_cast<PPAssetGridViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    // An index outside the list yields the cell without a new thumbnail instead of reading past
    // the end of phAssets_.
    if (indexPath.item() < 0 || size_t(indexPath.item()) >= phAssets_.size()) return cell;
    const PHAssetPtr& asset = phAssets_[indexPath.item()];
    cell->setAccessibilityIdentifier(asset->localIdentifier());
    cell->showThumbnail(asset, imageManager_, true);
    return cell;
}

void QNVidPickerVC::scrollViewWillEndDragging(UIScrollView&, CGPoint velocity, CGPoint&) {
    // A positive vertical velocity means the content offset is growing, towards later items, and
    // hides the sort bar. Zero or a negative value passes false.
    if (assetSortView_) assetSortView_->hideWholeView(velocity.y > 0);
}

// Stores the index first, because openType takes no argument and reads it. With multiple selection
// the tap only adds the item to selectedPhAssets_ and opens nothing.
void QNVidPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    selectIndex_ = indexPath.item();
    if (auto right = topToolbar()->rightBtn(); right && !right->isEnabled()) right->setEnabled(true);
    if (allowsMultipleSelection) {
        if (size_t(selectIndex_) < phAssets_.size()) selectedPhAssets_.push_back(phAssets_[selectIndex_]);
        return;
    }
    openType();
}

// Accepts null and answers false for it, so callers need no test of their own.
bool QNVidPickerVC::isValidAsset(const PHAssetPtr& asset) { return asset && asset->mediaType() == PHAssetMediaTypeVideo; }

// Requests the asset at selectIndex_ and opens the workspace when the reply comes. The starting
// value -1 is caught before the conversion to size_t.
void QNVidPickerVC::openType() {
    if (selectIndex_ < 0 || size_t(selectIndex_) >= phAssets_.size()) return;
    // A copy of the pointer, not a reference: phAssets_ may be refilled before the reply arrives,
    // and the blocks below still need this asset.
    PHAssetPtr asset = phAssets_[selectIndex_];
    if (!isValidAsset(asset)) return;
    PHVideoRequestOptions options;
    // For a video with a subtype, such as slow motion, the original is requested; in PhotoKit the
    // current version of such a video can be a composition without a file URL of its own.
    options.version = asset->mediaSubtypes() ? PHVideoRequestOptionsVersionOriginal : PHVideoRequestOptionsVersionCurrent;
    options.deliveryMode = PHVideoRequestOptionsDeliveryModeAutomatic;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    imageManager_->requestAVAssetForVideo(
        asset, options, [weak, asset](std::shared_ptr<AVAsset> avAsset, std::shared_ptr<AVAudioMix>, const PHImageResultInfo& info) {
            // The reply may arrive on another thread, while the views and the navigation belong to
            // the main one. If the screen has gone by then, the reply is dropped.
            dispatch_async(dispatch_get_main_queue(), [weak, asset, avAsset, info] {
                auto self = std::dynamic_pointer_cast<QNVidPickerVC>(weak.lock());
                if (!self) return;
                std::optional<std::string> originalFilename;
                // Stays true when the asset has no video resource, so that in this case only
                // info.isInCloud can lead to the iCloud notice. The loop stops at the first video
                // resource.
                bool locallyAvailable = true;
                for (const auto& resource : PHAssetResource::assetResourcesForAsset(asset)) {
                    if (resource->type() != PHAssetResourceTypeVideo) continue;
                    originalFilename = resource->originalFilename();
                    locallyAvailable = resource->locallyAvailable();
                    break;
                }
                if (avAsset) {
                    auto workspace = QNActionTypeVC::initWithAsset(avAsset);
                    workspace->setVideoSize(CGSizeMake(asset->pixelWidth(), asset->pixelHeight()));
                    double fileSize = 0;
                    if (auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(avAsset)) {
                        workspace->setFilePath(urlAsset->URL());
                        fileSize = PPFileUtils::getFileSizeAtPath(urlAsset->URL());
                    } else if (!info.fileSandboxExtensionToken.empty()) {
                        auto parts = componentsSeparatedByString(info.fileSandboxExtensionToken, ";");
                        // The path is the last part of the token without its first eight
                        // characters, so a part of 20 characters gives a path of 12. At least nine
                        // are required, which leaves a path that is not empty.
                        if (!parts.empty() && parts.back().size() >= 9) {
                            const std::string path = parts.back().substr(8);
                            workspace->setFilePath(path);
                            fileSize = PPFileUtils::getFileSizeAtPath(path);
                        }
                    }
                    // Stays 0 when neither branch above found a path.
                    workspace->setFileSize(fileSize);
                    workspace->setOriginalFilename(originalFilename.value_or(""));
                    if (auto* navigation = self->navigationController())
                        navigation->pushViewController(workspace, true);
                    return;
                }
                if (info.error) {
                    // The file went away: say so; the library drops its tile.
                    self->reportError(info.error);
                    return;
                }
                // Reached only without an asset and without an error. The notice is shown if the
                // resource is not on the device or the reply says it is in iCloud; otherwise the
                // tap ends silently.
                if (locallyAvailable && !info.isInCloud) return;
                ProgressHUD::dismissWithDelay(2);
                ProgressHUD::showInfoWithStatus(
                    stringWithFormat("%s\n%s", localized("It is in iCloud.").c_str(), localized("Download it first.").c_str()));
            });
        });
}

void QNVidPickerVC::back() {
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(false);
}

void QNVidPickerVC::accessDenied() {
    const CGRect bounds = view()->bounds();
    // Centred vertically: in a view 800 points high the label starts at 370.
    auto label = std::make_shared<UILabel>(CGRectMake(0, (bounds.size.height - 60) / 2, bounds.size.width, 60));
    label->setText(localized("Photos Access Denied"));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::whiteColor());
    view()->addSubview(label);
}
