/*
 * Fills a grid from the picture files of a bundle folder and hands the chosen picture to
 * didSelectedBlock. Loading reads the file list first, then builds the top bar, the bottom bar and
 * the grid, in that order because each takes its measures from the ones before. A tap in the grid
 * reloads the file by its row, while the photo button presents a second picker whose result is
 * bounded in size first. Both routes meet in selectSticker, and the closing of the screens is left
 * to the callers.
 */
#include "tools/overlay/sticker/QNStickerPickerVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/sticker/QNStickerCell.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cmath>

namespace {
// A photo larger than this on its longer side is scaled down before it
// becomes a sticker: nothing shows more pixels, and ten of them stay small.
constexpr double kMaxPhotoSide = 2048;

// Returns null for a picture without a bitmap or with an empty side, and the same object when it
// is small enough. Otherwise both sides shrink by one factor: 4096 x 3072 gives 0.5 and so 2048 x
// 1536. The lower bound of 1 keeps a very thin picture from rounding to nothing: 10000 x 2 would
// give a height of 0.41, which rounds to 0.
std::shared_ptr<const UIImage> boundedPhoto(const std::shared_ptr<const UIImage>& image) {
    if (!image || !image->CGImage()) return nullptr;
    const CGSize size = image->size();
    const double longer = std::max(size.width, size.height);
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    if (longer <= kMaxPhotoSide) return image;
    const double f = kMaxPhotoSide / longer;
    return PPImageUtils::scaleImage(std::const_pointer_cast<UIImage>(image),
                                    CGSizeMake(std::max(1.0, std::round(size.width * f)),
                                               std::max(1.0, std::round(size.height * f))));
}
}  // namespace

// One column per full 60 points, so 375 gives 6; the minimum of 1 keeps cellSide from dividing by
// zero on a narrow or empty view.
int QNStickerPickerVC::columnCount(double viewWidth) {
    return std::max(1, static_cast<int>(static_cast<float>(viewWidth) / 60));
}

// Takes off a spacing at both edges and one between neighbours, then shares the rest. With width
// 375 and spacing 5 that is (375 - 10 - 25) / 6, about 56.67.
double QNStickerPickerVC::cellSide(double viewWidth, double spacing) {
    const int n = columnCount(viewWidth);
    return static_cast<float>((static_cast<float>(viewWidth) - 2 * spacing - (n - 1) * spacing) / n);
}

// A missing bundle gives an empty list, and the grid then has no items.
std::vector<std::string> QNStickerPickerVC::getAllStickerFilePath() {
    const std::string folder = NSBundle::mainBundle().pathForResource("qn_stickers", "bundle");
    if (folder.empty()) return {};
    return PPFileUtils::getAllFilePathInFolder(folder);
}

void QNStickerPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // The margin and the file list must be set before initView, since the grid's layout uses the
    // margin and its data source answers from the list.
    margin_ = 5;
    allStickerFilePath_ = getAllStickerFilePath();
    initView();
}

void QNStickerPickerVC::initView() {
    initTopToolbar();
    initBottomBar();
    initCollectionView();
}

void QNStickerPickerVC::initTopToolbar() {
    // The button's handler holds the page weakly, because the page owns the toolbar and a strong
    // capture would keep both alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    QNBaseVC::initTopToolbar(QNAppCommon::getLocalizedString(""), toolbarButton("cancelIcon", [weak] {
                                 if (auto self = std::dynamic_pointer_cast<QNStickerPickerVC>(weak.lock())) self->back();
                             }),
                             nullptr);
}

void QNStickerPickerVC::initBottomBar() {
    // A repeated call replaces the old bar instead of stacking a second one over it.
    if (bottomBar_) bottomBar_->removeFromSuperview();
    // Matches the top bar's height, or the default height when there is none, and sits above the
    // bottom safe area.
    const double barHeight = topToolbar() ? topToolbar()->height() : kTopToolbarHeight;
    const double y = UIScreen::mainScreen()->bounds().size.height - bottomSafeAreaInset() - barHeight;
    bottomBar_ = std::make_shared<UIView>(CGRectMake(0, y, view()->width(), barHeight));
    if (topToolbar()) bottomBar_->setBackgroundColor(topToolbar()->backgroundColor());
    view()->addSubview(bottomBar_);
    photoButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    // The button leaves 15 % of the bar free above and below: in a bar 40 high it starts at 6 and
    // is 28 high.
    photoButton_->setFrame(CGRectMake(0, 0.15 * barHeight, view()->width(), 0.7 * barHeight));
    photoButton_->setTitle(QNAppCommon::getLocalizedString("Photo"), UIControlStateNormal);
    photoButton_->titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    photoButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    photoButton_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::dynamic_pointer_cast<QNStickerPickerVC>(weak.lock())) self->openPhoto();
        },
        UIControlEventTouchUpInside);
    bottomBar_->addSubview(photoButton_);
}

// Needs the bottom bar to exist already, since its top edge limits the grid's height.
void QNStickerPickerVC::initCollectionView() {
    if (myCollectionView_) myCollectionView_->removeFromSuperview();
    const double width = view()->width();
    const double spacing = margin_;
    const double side = cellSide(width, spacing);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(side, side));
    layout->setMinimumLineSpacing(spacing);
    layout->setMinimumInteritemSpacing(spacing);
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    const double top = (topToolbar() ? topToolbar()->bottom() : 0) + margin_;
    // Leaves one margin under the top bar and one over the bottom bar. With the top bar ending at
    // 64, the bottom bar starting at 600 and a margin of 5, the grid starts at 69 and is 526 high,
    // ending at 595.
    const double height = bottomBar_->top() - (top - margin_) - 2 * margin_;
    myCollectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, top, width, height), layout);
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    myCollectionView_->setAllowsMultipleSelection(false);
    // The page must be owned by a shared pointer at this point, or shared_from_this fails.
    auto self = std::dynamic_pointer_cast<QNStickerPickerVC>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    // The size is copied into the factory because cells are made after this method has returned.
    const CGSize cellSize = layout->itemSize();
    myCollectionView_->registerClass(
        [cellSize] { return std::make_shared<QNStickerCell>(CGRectMake(0, 0, cellSize.width, cellSize.height)); },
        "Cell");
    view()->addSubview(myCollectionView_);
}

long QNStickerPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(allStickerFilePath_.size());
}

std::shared_ptr<UICollectionViewCell> QNStickerPickerVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<QNStickerCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long row = indexPath.item();
    // An unreadable file still reaches addImage, which then clears the cell; skipping the call
    // would leave a reused cell with its old picture.
    if (row >= 0 && static_cast<size_t>(row) < allStickerFilePath_.size())
        cell->addImage(UIImage::imageWithContentsOfFile(allStickerFilePath_[row]));
    return cell;
}

void QNStickerPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    const long row = indexPath.item();
    if (row < 0 || static_cast<size_t>(row) >= allStickerFilePath_.size()) return;
    auto image = UIImage::imageWithContentsOfFile(allStickerFilePath_[row]);
    // The same kind of entry that shows as an empty cell is ignored here, and the page stays open
    // for another choice.
    if (!image || !image->CGImage() || !(image->size().width > 0) || !(image->size().height > 0)) return;
    selectSticker(image);
    dismissViewControllerAnimated(true);
}

void QNStickerPickerVC::openPhoto() {
    auto picker = std::make_shared<QNImageSimplePickerVC>();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    picker->didSelectedBlock = [weak](const std::shared_ptr<const UIImage>& image) {
        auto self = std::dynamic_pointer_cast<QNStickerPickerVC>(weak.lock());
        if (!self) return;
        // The presenter is fetched before selectSticker runs the caller's block, so whatever that
        // block does cannot change which controller is asked to dismiss.
        auto presenter = self->presentingViewController();
        // An unusable photo selects nothing, but the screens close all the same.
        if (auto photo = boundedPhoto(image)) self->selectSticker(photo);
        // The library picker and this page go in one step.
        if (presenter) presenter->dismissViewControllerAnimated(true);
    };
    presentViewController(picker, true);
}

void QNStickerPickerVC::back() { dismissViewControllerAnimated(true); }

void QNStickerPickerVC::selectSticker(const std::shared_ptr<const UIImage>& image) {
    // Stored before the block runs, so the block can already read selectedImage.
    selectedImage_ = image;
    if (didSelectedBlock) didSelectedBlock(image);
}
