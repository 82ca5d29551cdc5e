/*
 * Runs a picker of library items: it fetches assets into a vector, shows them in a thumbnail grid
 * and asks the image manager for the full item on a tap. Subclass hooks decide which media are
 * listed, the texts and what is done with the chosen video or image. An index path is a position
 * in phAssets_, which refetch replaces just before it reloads the grid, on appearance and on
 * library changes. The answer to a tap is handled later on the main queue, and a tap closes the
 * picker only once its item has been handed over.
 */
#include "shell/library/QNLibraryGridPickerVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "shell/library/QNAssetGrid.h"
#include "widgets/panels/PPTopToolbar.h"

namespace {

// Without a key window the inset is 0 and the grid runs down to the bottom of the screen.
double bottomInset() {
    auto window = UIWindow::keyWindow();
    return window ? window->safeAreaInsets().bottom : 0;
}

}  // namespace

QNLibraryGridPickerVC::QNLibraryGridPickerVC() { phAssets_.reserve(2); }
QNLibraryGridPickerVC::~QNLibraryGridPickerVC() = default;

void QNLibraryGridPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    phAssets_.clear();
    if (!imageManager_) imageManager_ = std::make_shared<PHCachingImageManager>();
    initView();
    selectIndex_ = -1;
    // The flag keeps the picker registered once even if its view is loaded again. Registration
    // uses shared_from_this, so a shared_ptr must already own the picker.
    if (!observing_) {
        PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(
            std::dynamic_pointer_cast<QNLibraryGridPickerVC>(shared_from_this()));
        observing_ = true;
    }
}

void QNLibraryGridPickerVC::viewWillAppear(bool animated) {
    QNBaseVC::viewWillAppear(animated);
    // The rescan goes before the fetch, so that the fetch can take in what it finds.
    PHPhotoLibrary::sharedPhotoLibrary().rescan();
    refetch(true);
}

void QNLibraryGridPickerVC::viewDidAppear(bool animated) {
    QNBaseVC::viewDidAppear(animated);
    watch_.start();
}

void QNLibraryGridPickerVC::viewWillDisappear(bool animated) {
    QNBaseVC::viewWillDisappear(animated);
    watch_.stop();
}

void QNLibraryGridPickerVC::initView() {
    // The toolbar has to exist first, because loadCollectionView places the grid under its bottom
    // edge.
    initTopToolbar();
    loadCollectionView();
}

void QNLibraryGridPickerVC::initTopToolbar() {
    auto cancel = std::make_shared<UIButton>();
    cancel->setImage(UIImage::imageNamed("cancelIcon"), UIControlStateNormal);
    cancel->setAccessibilityIdentifier("cancel");
    cancel->setShowsTouchWhenHighlighted(true);
    // A strong pointer in the button's handler could keep the picker alive through its own button,
    // so the handler holds a weak one.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    cancel->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::dynamic_pointer_cast<QNLibraryGridPickerVC>(weak.lock())) self->close();
        },
        UIControlEventTouchUpInside);
    QNBaseVC::initTopToolbar(pickerTitle(), nullptr, cancel);
}

void QNLibraryGridPickerVC::loadCollectionView() {
    if (assetsCollectionView_) assetsCollectionView_->removeFromSuperview();
    const double width = view()->bounds().size.width;
    // The gap is a hundredth of the width and also sets the column count: a width of 390 gives
    // 3.9, so 3 columns with a side of (390 - 4 * 3.9) / 3 = 124.8.
    const float gap = float(width) / 100;
    const double barBottom = topToolbar()->bottom();
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    auto self = std::dynamic_pointer_cast<QNLibraryGridPickerVC>(shared_from_this());
    // The grid gets the screen height left between toolbar and bottom inset: 844 with an inset of
    // 34 and a bar ending at 100 leaves 710.
    assetsCollectionView_ = makeAssetGridView(CGRectMake(0, barBottom, width, screenHeight - bottomInset() - barBottom),
                                              gap, UIEdgeInsets{gap, gap, gap, gap}, self, self);
    assetsCollectionView_->setAllowsMultipleSelection(false);
    assetsCollectionView_->setAccessibilityIdentifier("assetsGrid");
    view()->addSubview(assetsCollectionView_);
}

void QNLibraryGridPickerVC::fetchLibraryAssetsWithType(PHAssetMediaType) {
    PHFetchOptions options;
    options.sortDescriptors = {{"creationDate", false}};
    options.includeAssetSourceTypes = PHAssetSourceTypeUserLibrary | PHAssetSourceTypeiTunesSynced;
    // The subclass hooks, not the argument, choose what is listed. videosOnly is asked first and
    // wins over stillsOnly; with both false the fetch is not limited to one media type.
    auto result = videosOnly()   ? PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo, options)
                  : stillsOnly() ? PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage, options)
                                 : PHAsset::fetchAssetsWithOptions(options);
    phAssets_.assign(result.begin(), result.end());
}

void QNLibraryGridPickerVC::refetch(bool userAsked) {
    if (!assetsCollectionView_) return;
    // The offset is read before the reload and put back after it, so a library change does not
    // cost the user their place in the grid.
    const CGPoint offset = assetsCollectionView_->contentOffset();
    fetchLibraryAssetsWithType(PHAssetMediaTypeVideo);
    assetsCollectionView_->reloadData();
    assetsCollectionView_->setContentOffset(offset);
    emptyNotice_.update(phAssets_.empty(), userAsked, emptyNotice());
}

void QNLibraryGridPickerVC::photoLibraryDidChange(const PHChange&) {
    // isViewLoaded is asked first because view() would load a missing view. A change that arrives
    // while the picker is off screen can be skipped, as viewWillAppear fetches again.
    if (isViewLoaded() && view()->window()) refetch(false);
}

void QNLibraryGridPickerVC::close() { dismissViewControllerAnimated(true); }

bool QNLibraryGridPickerVC::isValidAsset(const PHAssetPtr& asset) {
    return asset && asset->mediaType() == PHAssetMediaTypeVideo;
}

long QNLibraryGridPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return long(phAssets_.size());
}

std::shared_ptr<UICollectionViewCell> QNLibraryGridPickerVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<PPAssetGridViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    if (indexPath.item() < 0 || size_t(indexPath.item()) >= phAssets_.size()) return cell;
    const PHAssetPtr& asset = phAssets_[indexPath.item()];
    cell->setAccessibilityIdentifier(asset->localIdentifier());
    cell->showThumbnail(asset, imageManager_, videosOnly());
    return cell;
}

void QNLibraryGridPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    selectIndex_ = indexPath.item();
    didSelectedItem();
}

void QNLibraryGridPickerVC::didSelectedItem() {
    // selectIndex_ starts at -1 and is a position, not an asset, so a shorter list after a refetch
    // could leave it out of range.
    if (selectIndex_ < 0 || size_t(selectIndex_) >= phAssets_.size()) return;
    PHAssetPtr asset = phAssets_[selectIndex_];
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // What every answer does on the main queue: hand over and close, or explain.
    auto finish = [weak](std::shared_ptr<AVAsset> video, std::shared_ptr<const UIImage> image,
                         const PHImageResultInfo& info) {
        dispatch_async(dispatch_get_main_queue(), [weak, video, image, info] {
            auto self = std::dynamic_pointer_cast<QNLibraryGridPickerVC>(weak.lock());
            // An answer that arrives after the picker has gone is dropped, and no subclass hook
            // runs.
            if (!self) return;
            if (video || image) {
                // The hand-over comes before the dismissal, so the hook is called before the
                // picker starts to close.
                if (video) self->handOverVideo(video);
                else self->handOverImage(image);
                self->dismissViewControllerAnimated(true);
                return;
            }
            // Both requests forbid network access, so an item kept only in iCloud cannot be
            // delivered. This test precedes the error so that the user reads what to do even when
            // an error came along too. With neither set, the picker just stays open.
            if (info.isInCloud) {
                ProgressHUD::dismissWithDelay(2);
                ProgressHUD::showInfoWithStatus(stringWithFormat("%s\n%s", localized("It is in iCloud.").c_str(),
                                                                 localized("Download it first.").c_str()));
            } else if (info.error) {
                self->reportError(info.error);
            }
        });
    };
    if (asset->mediaType() == PHAssetMediaTypeVideo) {
        // A stills-only picker ignores a video here without sending a request, so the picker stays
        // open.
        if ((videosOnly() && !isValidAsset(asset)) || stillsOnly()) return;
        PHVideoRequestOptions options;
        options.version = PHVideoRequestOptionsVersionCurrent;
        options.deliveryMode = PHVideoRequestOptionsDeliveryModeAutomatic;
        options.networkAccessAllowed = false;
        imageManager_->requestAVAssetForVideo(
            asset, options, [finish](std::shared_ptr<AVAsset> video, std::shared_ptr<AVAudioMix>, const PHImageResultInfo& info) {
                finish(video, nullptr, info);
            });
    } else if (asset->mediaType() == PHAssetMediaTypeImage && !videosOnly()) {
        // The picture is asked for at the asset's own pixel size, say 4032 x 3024, because it is
        // the result and not a thumbnail. High quality delivery matters as well: finish closes the
        // picker on the first image it gets, so a rough early version must not come first.
        PHImageRequestOptions options;
        options.resizeMode = PHImageRequestOptionsResizeModeExact;
        options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
        options.networkAccessAllowed = false;
        imageManager_->requestImageForAsset(
            asset, CGSizeMake(asset->pixelWidth(), asset->pixelHeight()), PHImageContentModeAspectFit, options,
            [finish](std::shared_ptr<const UIImage> image, const PHImageResultInfo& info) { finish(nullptr, image, info); });
    }
}

void QNLibraryGridPickerVC::accessDenied() {
    const CGRect bounds = view()->bounds();
    // The label is centred vertically: on a view 844 high it sits at y (844 - 60) / 2 = 392.
    auto label = std::make_shared<UILabel>(CGRectMake(0, (bounds.size.height - 60) / 2, bounds.size.width, 60));
    label->setText(localized("Photos Access Denied"));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::whiteColor());
    view()->addSubview(label);
}
