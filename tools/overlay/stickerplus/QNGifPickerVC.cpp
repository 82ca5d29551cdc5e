/*
 * Lets the user pick a GIF from the photo library and hands the path of a cached copy to
 * didSelectedBlock. viewDidLoad builds the bars and the grid, then queues a scan that fills
 * phAssets_, the list that the grid's data source and the selection code both index. A tap reads
 * the picture's bytes at once and passes them to handleData on a later turn of the main queue,
 * which checks the size, writes the file, reports the path and closes the page. Button actions and
 * queued blocks reach the page through a weak reference.
 */
#include "tools/overlay/stickerplus/QNGifPickerVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UTType.h"
#include "platform/library/PHImageManager.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRefreshControl.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "tools/overlay/stickerplus/PPGifGridViewCell.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"
#include "tools/overlay/stickerplus/QNStickerRefListView.h"
#include "widgets/panels/PPTopToolbar.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {
// Wraps the page in a weak reference for callbacks that its own controls or the main queue hold,
// so they don't keep it alive. The weak pointer is typed on the UIViewController base, hence the
// cast back. The returned function gives null once the page is gone, so callers test it first.
std::function<std::shared_ptr<QNGifPickerVC>()> weakPicker(QNGifPickerVC& picker) {
    std::weak_ptr<UIViewController> weak = picker.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNGifPickerVC>(weak.lock()); };
}
bool endsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

QNGifPickerVC::~QNGifPickerVC() {
    // The control is null when the page is destroyed before viewDidLoad built the grid.
    if (refreshControl_) {
        refreshControl_->endRefreshing();
        refreshControl_->removeFromSuperview();
    }
}

bool QNGifPickerVC::isGifResource(const std::string& typeIdentifier, const std::string& originalFilename) {
    return typeIdentifier == kUTTypeGIF || endsWith(originalFilename, "GIF");
}

// Aims at one column per 100 points, with a gap of 1% of the width. A width of 375 gives s = 3.75,
// 3 columns, side (375 - 4 * 3.75) / 3 = 120 and inset 1.875; a row then takes 360 + 7.5 + 3.75 =
// 371.25, which fits. Below 100 points the column count is held at 1, which also keeps the
// division from being by zero.
QNGifPickerVC::GridMetrics QNGifPickerVC::gridMetrics(double width) {
    const double s = width / 100;
    const int n = std::max(1, static_cast<int>(s));
    return {n, (width - (n + 1) * s) / n, s / 2, s};
}

std::string QNGifPickerVC::fileSizeNotice(long long bytes) {
    // The localized text is used as the printf format, so each translation must keep a
    // floating-point field followed by an int field. For 12,345,678 bytes the values are 12.35 and
    // 10.
    const std::string format =
        QNAppCommon::getLocalizedString("The fileSize(%0.2f MB) is too large, limited to %dM or less");
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<double>(bytes) / 1000000.0,
                  static_cast<int>(kGifSizeLimitBytes / 1000000));
    return text;
}

void QNGifPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    margin_ = 5;
    phAssets_.clear();
    imageManager_ = std::make_shared<PHCachingImageManager>();
    PHPhotoLibrary::sharedPhotoLibrary().rescan();
    // The order matters: the bottom bar copies the top bar's height and colour, and the grid is
    // laid out between the two.
    initTopBar();
    initBottomBar();
    loadCollectionView();
    selectIndex_ = -1;
    activityIndicator_ = std::make_shared<UIActivityIndicatorView>(CGRectMake(0, 0, 200, 200));
    activityIndicator_->setCenter(view()->center());
    activityIndicator_->setColor(UIColor::colorWithWhite(2 / 3.0, 1));
    activityIndicator_->setHidesWhenStopped(true);
    view()->addSubview(activityIndicator_);
    activityIndicator_->startAnimating();
    auto self = weakPicker(*this);
    // The scan runs on the main thread, so it is queued to let viewDidLoad return and the spinner
    // appear first.
    dispatch_async(dispatch_get_main_queue(), [self] {
        auto picker = self();
        if (!picker) return;
        picker->updateCollectionView();
        picker->activityIndicator_->stopAnimating();
        picker->activityIndicator_->removeFromSuperview();
    });
}

void QNGifPickerVC::initTopBar() {
    auto self = weakPicker(*this);
    auto cancel = toolbarButton("cancelIcon", [self] { if (auto picker = self()) picker->close(); });
    initTopToolbar(QNAppCommon::getLocalizedString("GIF"), nullptr, cancel);
}

void QNGifPickerVC::initBottomBar() {
    // Removing the earlier bar lets this be called again without stacking two bars.
    if (bottomBar_) bottomBar_->removeFromSuperview();
    const double barHeight = topToolbar() ? topToolbar()->height() : kTopToolbarHeight;
    // The bar sits just above the bottom safe area: on an 800-point screen with a 34-point inset
    // and a 44-point bar, y is 722.
    const double y = UIScreen::mainScreen()->bounds().size.height - bottomSafeAreaInset() - barHeight;
    bottomBar_ = std::make_shared<UIView>(CGRectMake(0, y, view()->width(), barHeight));
    if (topToolbar()) bottomBar_->setBackgroundColor(topToolbar()->backgroundColor());
    view()->addSubview(bottomBar_);
    searchButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    searchButton_->setFrame(CGRectMake(0, 0.15 * barHeight, view()->width(), 0.7 * barHeight));
    searchButton_->setTitle(QNAppCommon::getLocalizedString("Search"), UIControlStateNormal);
    searchButton_->titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    searchButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    auto self = weakPicker(*this);
    searchButton_->addTarget(
        [self](UIControl&, UIControlEvents) { if (auto picker = self()) picker->openStickerRefListView(); },
        UIControlEventTouchUpInside);
    bottomBar_->addSubview(searchButton_);
}

void QNGifPickerVC::loadCollectionView() {
    if (assetsCollectionView_) assetsCollectionView_->removeFromSuperview();
    const double width = view()->width();
    const GridMetrics grid = gridMetrics(width);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(grid.side, grid.side));
    layout->setMinimumLineSpacing(grid.spacing);
    layout->setMinimumInteritemSpacing(grid.spacing);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    const double top = (topToolbar() ? topToolbar()->bottom() : 0) + margin_;
    // Needs bottomBar_ to exist already. With the top bar ending at 64, the bottom bar starting at
    // 722 and a margin of 5, the grid starts at 69 and is 648 high.
    const double height = bottomBar_->top() - margin_ - top;
    assetsCollectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, top, width, height), layout);
    assetsCollectionView_->setContentInset({grid.inset, grid.inset, grid.inset, grid.inset});
    assetsCollectionView_->setBackgroundColor(UIColor::clearColor());
    assetsCollectionView_->setShowsHorizontalScrollIndicator(false);
    assetsCollectionView_->setShowsVerticalScrollIndicator(false);
    assetsCollectionView_->setAlwaysBounceVertical(true);
    // shared_from_this needs the page to be owned by a shared_ptr by the time its view loads.
    auto self = std::dynamic_pointer_cast<QNGifPickerVC>(shared_from_this());
    assetsCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    // The delegate is stored as a UIScrollViewDelegate, which is reached here by way of the
    // flow-layout delegate base.
    assetsCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    // Copied into the factory below by value, since cells can be made after this method has
    // returned.
    const double side = grid.side;
    assetsCollectionView_->registerClass(
        [side] { return std::make_shared<PPGifGridViewCell>(CGRectMake(0, 0, side, side)); }, "Cell");
    refreshControl_ = std::make_shared<UIRefreshControl>();
    refreshControl_->setTintColor(UIColor::grayColor());
    auto weak = weakPicker(*this);
    refreshControl_->addTarget([weak](UIControl&, UIControlEvents) { if (auto picker = weak()) picker->refreshCollection(); },
                               UIControlEventValueChanged);
    assetsCollectionView_->setRefreshControl(refreshControl_);
    view()->addSubview(assetsCollectionView_);
}

void QNGifPickerVC::close() {
    // Without a navigation controller the call does nothing.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(false);
}

void QNGifPickerVC::openStickerRefListView() {
    // An earlier list is closed before its pointer is replaced, so reopening doesn't leave the old
    // one on screen.
    if (stickerRefListView_) stickerRefListView_->closeView();
    const double w = view()->width(), h = view()->height();
    stickerRefListView_ = std::make_shared<QNStickerRefListView>(CGRectMake(0.05 * w, 0.1 * h, 0.9 * w, 0.8 * h));
    view()->addSubview(stickerRefListView_);
    stickerRefListView_->drawView();
}

// Rebuilds phAssets_ from the library, newest first, from the user's own and iTunes-synced
// pictures. It works synchronously, so the list and the grid are up to date when it returns.
void QNGifPickerVC::updateCollectionView() {
    PHFetchOptions options;
    options.sortDescriptors = {{"creationDate", false}};
    options.includeAssetSourceTypes = PHAssetSourceTypeUserLibrary | PHAssetSourceTypeiTunesSynced;
    phAssets_.clear();
    for (const auto& asset : PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage, options)) {
        const auto resources = PHAssetResource::assetResourcesForAsset(asset);
        // The GIF test looks at the first resource alone, so an asset without resources has to be
        // skipped before front().
        if (resources.empty()) continue;
        if (isGifResource(resources.front()->uniformTypeIdentifier(), resources.front()->originalFilename()))
            phAssets_.push_back(asset);
    }
    if (phAssets_.empty()) {
        ProgressHUD::setMaximumDismissTimeInterval(2);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("No GIFs"));
    }
    // Reloaded for an empty result too, so cells of the previous scan don't stay behind.
    assetsCollectionView_->reloadData();
}

void QNGifPickerVC::refreshCollection() {
    // The scan has finished when this returns, so the refresh control can be stopped right after
    // it.
    updateCollectionView();
    refreshControl_->endRefreshing();
}

long QNGifPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(phAssets_.size());
}

std::shared_ptr<UICollectionViewCell> QNGifPickerVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<PPGifGridViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long row = indexPath.item();
    // A row outside the current list gets the dequeued cell back without an image request.
    if (row < 0 || static_cast<size_t>(row) >= phAssets_.size()) return cell;
    const PHAssetPtr asset = phAssets_[row];
    // Marks which asset the cell now stands for; the image callback compares against it.
    cell->setAssetIdentifier(asset->localIdentifier());
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeModeExact;
    options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
    options.networkAccessAllowed = true;
    std::weak_ptr<PPGifGridViewCell> weakCell = cell;
    imageManager_->requestImageForAsset(
        asset, CGSizeMake(500, 500), PHImageContentModeAspectFit, options,
        [weakCell, asset](std::shared_ptr<const UIImage> image, const PHImageResultInfo&) {
            // The image may arrive after the cell has been reused for another row or released. The
            // weak reference and the identifier check drop such late answers, which would
            // otherwise put a wrong picture in the cell.
            dispatch_async(dispatch_get_main_queue(), [weakCell, asset, image] {
                auto target = weakCell.lock();
                if (!target || !image || target->assetIdentifier() != asset->localIdentifier()) return;
                target->imageView()->setImage(std::const_pointer_cast<UIImage>(image));
                char size[64];
                std::snprintf(size, sizeof size, "%lux%lu", asset->pixelWidth(), asset->pixelHeight());
                target->ratioLabel()->setText(size);
                target->rightLabel()->setText("GIF");
            });
        });
    return cell;
}

void QNGifPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    selectIndex_ = indexPath.item();
    didSelectedItem();
}

void QNGifPickerVC::didSelectedItem() {
    // Covers -1, the value for no selection, and an index left over from a longer list.
    if (selectIndex_ < 0 || static_cast<size_t>(selectIndex_) >= phAssets_.size()) return;
    const PHAssetPtr asset = phAssets_[selectIndex_];
    if (asset->mediaType() != PHAssetMediaTypeImage) return;
    PHImageRequestOptions options;
    // The synchronous request runs its handler before the call returns, which is what makes
    // capturing the local `data` by reference valid. An asynchronous request would write to a
    // variable that no longer exists.
    options.synchronous = true;
    options.networkAccessAllowed = true;
    options.deliveryMode = PHImageRequestOptionsDeliveryModeFastFormat;
    std::optional<std::string> data;
    imageManager_->requestImageDataForAsset(asset, options,
                                            [&data](std::optional<std::string> answer, const std::string&,
                                                    const PHImageResultInfo&) { data = std::move(answer); });
    auto self = weakPicker(*this);
    // The block copies the asset pointer and the bytes, so it depends on neither phAssets_ nor
    // this method's locals when it runs.
    dispatch_async(dispatch_get_main_queue(), [self, asset, data] {
        if (auto picker = self()) picker->handleData(asset, data);
    });
}

void QNGifPickerVC::handleData(const PHAssetPtr& asset, const std::optional<std::string>& data) {
    // The library refuses to read a GIF over the limit, so its size comes from the file.
    const long long size = data ? static_cast<long long>(data->size()) : asset->fileSizeBytes();
    // The limit itself is accepted: 10,000,000 bytes pass and 10,000,001 are refused. The return
    // leaves the page open for another choice.
    if (size > kGifSizeLimitBytes) {
        ProgressHUD::setMaximumDismissTimeInterval(2);
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(fileSizeNotice(size));
        return;
    }
    if (!data) return;
    const auto resources = PHAssetResource::assetResourcesForAsset(asset);
    // filename() drops any directory part, so a resource named trip/cat.GIF is stored as cat.GIF.
    // An asset without resources gives an empty name.
    const std::string name = resources.empty() ? std::string()
                                               : std::filesystem::path(resources.front()->originalFilename())
                                                     .filename()
                                                     .string();
    const std::filesystem::path folder = QNAppCommon::getDynStickersCacheDir();
    std::error_code error;
    // The error is not read here; if the folder is missing, the write below is the step that
    // reports it.
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path target = folder / name;
    // With an empty name the target would be the folder itself, so nothing is written and `failed`
    // stays null.
    const NSErrorPtr failed = name.empty() ? nullptr : writeDataAtomically(target, *data);
    if (failed) {
        ProgressHUD::setMaximumDismissTimeInterval(3);
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNStickerHandler::savingFailure(failed));
    }
    // A null `failed` also covers the empty name, where no file exists, so the name is tested as
    // well before a path is handed out.
    if (!name.empty() && !failed && didSelectedBlock) didSelectedBlock(target.string());
    close();
}
