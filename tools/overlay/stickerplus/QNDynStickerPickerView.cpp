/*
 * Fills a two-row grid with animated stickers and hands the chosen one to its owner through a
 * callback. The constructor lists the sticker files, then create() builds the views, the bar
 * before the grid because the grid is placed below it. The path list drives the grid: its size
 * gives the item count, and filling a cell turns the file at that row into a frames folder, which
 * the cell keeps until a tap passes it on. Closing and choosing both slide the panel aside and
 * leave it built.
 */
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNDynStickerCell.h"
#include "tools/overlay/stickerplus/QNStickerFrameCache.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include <algorithm>
#include <cmath>

// The list is read once here, so the item count stays fixed for the panel's life. If the bundle is
// not found the list stays empty and the grid has no items.
QNDynStickerPickerView::QNDynStickerPickerView(CGRect frame) : QNBaseView(frame) {
    const std::string folder = NSBundle::mainBundle().pathForResource("qn_d_stickers", "bundle");
    if (!folder.empty()) allDynStickerPath_ = PPFileUtils::getAllFilePathInFolder(folder);
}

// The views are built after make_shared because both builders ask the object for a pointer to
// itself. During construction no shared_ptr owns it yet: the bar's weak pointer would be empty and
// shared_from_this() in the grid would throw.
std::shared_ptr<QNDynStickerPickerView> QNDynStickerPickerView::create(CGRect frame) {
    auto panel = std::make_shared<QNDynStickerPickerView>(frame);
    panel->initView();
    return panel;
}

// Counts whole 80-point columns, with a floor of one so that itemSide never divides by zero: a
// width of 375 gives 4, and 60 still gives 1.
int QNDynStickerPickerView::columnCount(double width) { return std::max(1, static_cast<int>(width / 80)); }

// Takes the two end margins and the gaps between columns off the width and shares out the rest.
// For width 375 and spacing 5 that is (375 - 10 - 15) / 4 = 87.5.
double QNDynStickerPickerView::itemSide(double width, double spacing) {
    const int n = columnCount(width);
    return (width - 2 * spacing - (n - 1) * spacing) / n;
}

void QNDynStickerPickerView::initView() {
    initTopbar();
    initCollectionView();
}

void QNDynStickerPickerView::initTopbar() {
    if (topBar_) topBar_->removeFromSuperview();
    topBar_ = std::make_shared<UIView>(CGRectMake(0, 0, width(), rowHeight_));
    addSubview(topBar_);
    // The button actions hold the panel weakly. The panel owns the buttons, so a strong pointer
    // stored in them would keep it alive for good.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<QNDynStickerPickerView>(weak.lock()); };

    gifButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    gifButton_->setFrame(CGRectMake(0, 0, rowHeight_, rowHeight_));
    gifButton_->setTitle(QNAppCommon::getLocalizedString("GIF"), UIControlStateNormal);
    gifButton_->titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    gifButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    gifButton_->addTarget([self](UIControl&, UIControlEvents) { if (auto panel = self()) panel->willOpenPhoto(); },
                          UIControlEventTouchUpInside);
    topBar_->addSubview(gifButton_);

    closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton_->setFrame(CGRectMake(width() - rowHeight_, 0, rowHeight_, rowHeight_));
    closeButton_->setImage(UIImage::imageNamed("btn_p_close"), UIControlStateNormal);
    closeButton_->addTarget([self](UIControl&, UIControlEvents) { if (auto panel = self()) panel->closeView(); },
                            UIControlEventTouchUpInside);
    topBar_->addSubview(closeButton_);
}

void QNDynStickerPickerView::initCollectionView() {
    if (myCollectionView_) myCollectionView_->removeFromSuperview();
    spacing_ = margin_;
    const double w = width();
    itemW_ = itemSide(w, spacing_);
    // Read before the frame changes, since the new top is measured up from it. The height given to
    // create() matters only through this edge. With 87.5-point cells the panel becomes 50 + 175 +
    // 15 = 240 high.
    const double bottom = CGRectGetMaxY(frame());
    const double height = rowHeight_ + 2 * itemW_ + 3 * spacing_;
    setFrame(CGRectMake(frame().origin.x, bottom - height, w, height));

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(itemW_, itemW_));
    layout->setMinimumLineSpacing(spacing_);
    layout->setMinimumInteritemSpacing(spacing_);
    // The cell side leaves `spacing` at both ends, so the columns in sight fit the width exactly.
    layout->setSectionInset({0, spacing_, 0, spacing_});
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    myCollectionView_ = std::make_shared<UICollectionView>(
        CGRectMake(0, topBar_->bottom() + margin_, w, 2 * itemW_ + margin_), layout);
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    myCollectionView_->setAllowsMultipleSelection(false);
    auto self = std::dynamic_pointer_cast<QNDynStickerPickerView>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    const double side = itemW_;
    myCollectionView_->registerClass(
        [side] { return std::make_shared<QNDynStickerCell>(CGRectMake(0, 0, side, side)); }, "Cell");
    addSubview(myCollectionView_);
}

// Hiding shifts the panel left by its own width; showing puts x at 0, whatever x it was created
// with.
void QNDynStickerPickerView::hiddenView(bool hidden) {
    CGRect f = frame();
    f.origin.x = hidden ? -f.size.width : 0;
    setFrame(f);
}

void QNDynStickerPickerView::closeView() { hiddenView(true); }

void QNDynStickerPickerView::willOpenPhoto() {
    if (willOpenPhotoBlock) willOpenPhotoBlock();
}

// The owner's block runs before the panel hides, and the panel hides even when no block is set.
void QNDynStickerPickerView::selectSticker(const UIImagePtr& image, const std::string& dir) {
    if (didSelectedBlock) didSelectedBlock(image, dir);
    hiddenView(true);
}

long QNDynStickerPickerView::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(allDynStickerPath_.size());
}

std::shared_ptr<UICollectionViewCell> QNDynStickerPickerView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<QNDynStickerCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long row = indexPath.item();
    if (row < 0 || static_cast<size_t>(row) >= allDynStickerPath_.size()) return cell;
    const std::string dir = QNStickerHandler::parseImagesFromDynStickerFileOfApp(allDynStickerPath_[row]);
    const auto frames = PPFileUtils::getAllFilePathInFolder(dir);
    auto& decoded = QNStickerFrameCache::shared();
    // The first frame is decoded at full size to learn its dimensions, then again smaller if its
    // longer side passes 100: a 400 by 300 cover sets scale_ to 100 / 400 = 0.25. A cover within
    // the limit stays at full size and leaves scale_ alone.
    UIImagePtr cover = frames.empty() ? nullptr : decoded.frame(frames.front(), 1);
    if (cover) {
        const double longer = std::max(cover->size().width, cover->size().height);
        if (longer > 2 * rowHeight_) {
            scale_ = 2 * rowHeight_ / longer;
            cover = decoded.frame(frames.front(), scale_);
        }
    }
    cell->addImage(cover);
    // Cells are reused, so the folder is set on each fill; a tap reads it back from the cell and
    // not from the path list.
    cell->setImagesDir(dir);
    QNStickerHandler::showDynamicImages(dir, cell->imageView(), scale_, 0.06, 10000000);
    return cell;
}

void QNDynStickerPickerView::collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                                                    NSIndexPath indexPath) {
    // The grid returns no cell for an item out of sight, and then nothing is selected.
    auto cell = std::dynamic_pointer_cast<QNDynStickerCell>(collectionView.cellForItemAtIndexPath(indexPath));
    if (!cell) return;
    selectedStickerDir_ = cell->imagesDir();
    selectSticker(cell->imageView()->image(), cell->imagesDir());
}
