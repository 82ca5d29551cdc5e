/*
 * Keeps a set of picture items over the preview and burns them into the video on export. An item
 * and its numbered tab share a sequence, because the item array is kept in stacking order and the
 * tab array in order of creation. Gestures and buttons act on the active item, and changes to its
 * span, opacity or animation end in updateAnima. Playback drives the items through their layers'
 * time offset; the export uses scaled copies timed on the video's clock. initView must run before
 * items are added, as it makes the cover and the tab row.
 */
#include "tools/common/QNOverlayItemsVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/common/QNOverlayItemParts.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/overlay/QNAnimationSettingView.h"
#include "widgets/overlay/QNStickerView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// For handlers stored in views that the screen owns: a strong pointer there would keep the screen
// alive. The function gives null once the screen is gone, so callers test the result before using
// it.
std::function<std::shared_ptr<QNOverlayItemsVC>()> weakScreen(QNOverlayItemsVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNOverlayItemsVC>(weak.lock()); };
}
// Stricter than its name: a zero or negative side fails too. The origin is not looked at.
bool finite(CGRect r) {
    return std::isfinite(r.size.width) && std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}
}  // namespace

void QNOverlayItemsVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // The two rows of 45 make a work area of 90, and tabs of 36 leave a margin of 4.5 above and
    // below.
    rowHeight_ = 45;
    workAreaViewHeight_ = 2 * rowHeight_;
    tabW_ = 0.8 * rowHeight_;
    maxNum_ = 10;
    // The items are taken off the cover by hand; the old tabs leave with their row when
    // initTabView replaces it.
    for (const auto& item : allStickerViews_) item->removeFromSuperview();
    allStickerViews_.clear();
    allTabViewCells_.clear();
    currActiveStickerView_.reset();
}

// The order matters: the picker is placed from the work area's top, and the player above the
// picker, so each needs the one before it in place.
void QNOverlayItemsVC::initView() {
    auto self = weakScreen(*this);
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->renderVideo(); }, titleStr());
    initWorkAreaView();
    // The button row is the upper row here, the tabs the lower one, and the
    // panels stand in the band above the work area.
    btnToolbar()->setFrame(CGRectMake(0, 0, workAreaView()->width(), rowHeight_));
    btnToolbar()->setHidden(true);
    initTabView();
    if (const auto& picker = timeSectionView()) {
        const double height = picker->height();
        picker->setFrame(CGRectMake(0, workAreaView()->top() - height, workAreaView()->width(), height));
        // The picker reports the end of a drag here, which is when the new span is written to the
        // active item.
        picker->setDidEndEditingBlock([self](QNSimpleVideoSectionPicker&) {
            if (auto screen = self()) screen->didEndEditingTime();
        });
    }
    initPlayerView();
}

// Lays the screen out again for a new size while keeping the items. Items and tabs leave their old
// parents first; initView then makes a new cover, which takes the items back, and a new row, to
// which the tabs are added here.
void QNOverlayItemsVC::viewWillTransitionToSize(CGSize) {
    if (!isViewLoaded() || !hasPicture() || !coverView_) return;
    stopSomething();
    showViews({});
    const double before = coverView_->width();
    const auto active = currActiveStickerView_;
    for (const auto& item : allStickerViews_) item->removeFromSuperview();
    const auto tabs = allTabViewCells_;
    for (const auto& tab : tabs) tab->removeFromSuperview();
    initView();
    for (const auto& tab : tabs) tabView_->addSubview(tab);
    // A cover that goes from 300 to 450 wide gives 1.5, so an item centred at (100, 80) moves to
    // (150, 120) and grows by the same factor. An unusable ratio leaves the items as they are.
    const double scale = before > 0 ? coverView_->width() / before : 1;
    if (std::isfinite(scale) && scale > 0)
        for (const auto& item : allStickerViews_) {
            scaleItem(*item, scale);
            item->setCenter({item->center().x * scale, item->center().y * scale});
        }
    // The new row has its add cell back at the left end, so the row must be laid out before it is
    // shown with tabs.
    refreshTabView();
    setCurrActiveStickerView(active);
}

void QNOverlayItemsVC::scaleItem(QNStickerView& item, double scale) {
    item.scaleView(item.bounds(), scale);
    item.stickerImageView()->setFrame(item.bounds());
}

std::vector<QNToolFrameVC::ToolButton> QNOverlayItemsVC::toolButtons() { return itemToolButtons({}); }

// Puts the time button first, then the screen's own buttons, then flip, opacity and animation
// where items animate, copy and trash. A button's place in this list must match its place in the
// toolbar, as the indicator finds it by index.
std::vector<QNToolFrameVC::ToolButton> QNOverlayItemsVC::itemToolButtons(std::vector<ToolButton> own) {
    auto self = weakScreen(*this);
    std::vector<ToolButton> buttons{{"btn_time", [self] {
                                         auto screen = self();
                                         if (!screen || screen->toolbarButtons().empty()) return;
                                         screen->openTimeSectionPicker(*screen->toolbarButtons()[0]);
                                         // Opening the picker does not by itself show the active
                                         // item's span; this moves its handles there.
                                         if (screen->currActiveStickerView_) screen->updateBtnToolBar();
                                     }}};
    for (auto& button : own) buttons.push_back(std::move(button));
    auto call = [self](void (QNOverlayItemsVC::*action)()) {
        return [self, action] {
            if (auto screen = self()) (screen.get()->*action)();
        };
    };
    buttons.push_back({"rotate_hFlip", call(&QNOverlayItemsVC::hFlipItem)});
    if (itemsAnimate()) {
        buttons.push_back({"btn_opacity", call(&QNOverlayItemsVC::openOpacitySlider)});
        buttons.push_back({"btn_anima_ico", call(&QNOverlayItemsVC::openAnimationSettingView)});
    }
    buttons.push_back({"btn_copy", call(&QNOverlayItemsVC::copyItem)});
    buttons.push_back({"btn_trash", call(&QNOverlayItemsVC::removeItem)});
    // Starts at 1 because the time button hands its own toolbar button to openTimeSectionPicker.
    // The others are wrapped so that the indicator moves before the action runs, and the toolbar
    // button is looked up at the tap.
    for (size_t index = 1; index < buttons.size(); ++index) {
        auto open = std::move(buttons[index].open);
        buttons[index].open = [self, index, open = std::move(open)] {
            auto screen = self();
            if (!screen) return;
            if (index < screen->toolbarButtons().size()) screen->moveFuncIndicator(*screen->toolbarButtons()[index]);
            open();
        };
    }
    return buttons;
}

void QNOverlayItemsVC::initTabView() {
    if (tabView_) tabView_->removeFromSuperview();
    // The row is the lower half of the work area, at y = 90 - 45 = 45.
    tabView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, workAreaViewHeight_ - rowHeight_, workAreaView()->width(), rowHeight_));
    tabView_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) tabView_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView()->addSubview(tabView_);
    initAddBtnCell();
}

void QNOverlayItemsVC::initAddBtnCell() {
    const double inset = (rowHeight_ - tabW_) / 2;
    addBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addBtn_->setFrame(CGRectMake(inset, inset, tabW_, tabW_));
    addBtn_->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    addBtn_->setShowsTouchWhenHighlighted(true);
    setLineForBtn(addBtn_);
    auto self = weakScreen(*this);
    addBtn_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->addItem(); },
                       UIControlEventTouchUpInside);
    tabView_->addSubview(addBtn_);
}

// Numbers follow the tab array, not the stacking order, so making an item active does not renumber
// the tabs.
void QNOverlayItemsVC::refreshTabView() {
    QNLayoutItemTabs(*tabView_, *addBtn_, allTabViewCells_, tabW_, size_t(maxNum_));
    if (allTabViewCells_.empty()) showItemControls(false);
}

void QNOverlayItemsVC::showItemControls(bool shown) { btnToolbar()->setHidden(!shown); }

void QNOverlayItemsVC::initValSliders() {
    removeSubToolView(stickerOpacitySlider_);
    // Without animations there is no opacity slider, and openOpacitySlider relies on the null
    // pointer to do nothing.
    if (!itemsAnimate()) {
        stickerOpacitySlider_.reset();
        return;
    }
    stickerOpacitySlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(stickerOpacitySlider_);
    addSubToolView(stickerOpacitySlider_);
    configFloatValSlider(*stickerOpacitySlider_, 0.1f, 1.0f, 1.0f);
    const double width = view()->width();
    stickerOpacitySlider_->setFrame(
        CGRectMake(0.1 * width, workAreaView()->top() - rowHeight_, 0.8 * width, rowHeight_));
    stickerOpacitySlider_->setFont(UIFont::fontWithName("GillSans", 0.3 * rowHeight_));
    auto self = weakScreen(*this);
    // While the thumb moves, the item view's alpha alone changes; the value goes into the content
    // layer and the animation record on release, which saves rebuilding the animation at each
    // step.
    stickerOpacitySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->doChangingOpacity(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
    stickerOpacitySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedOpacity(static_cast<UISlider&>(control).value());
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
}

void QNOverlayItemsVC::initPlayerView() {
    // A screen without a time picker lets the player reach down to the work area.
    const double panelTop = timeSectionView() ? timeSectionView()->top() : workAreaView()->top();
    initPlayerViewAbove(panelTop);
    playerView()->setDisableTapPlayerLayer(true);
    initCoverView();
}

void QNOverlayItemsVC::initCoverView() {
    if (coverView_) coverView_->removeFromSuperview();
    coverView_ = makeCoverView();
    // Added in array order, so the last item is on top again after the cover has been replaced.
    for (const auto& item : allStickerViews_) coverView_->addSubview(item);

    auto self = weakScreen(*this);
    QNAddCoverGestures(
        *coverView_, [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->pinchTargetView(g); },
        [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->rotateTargetView(g); },
        [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->panTargetView(g); },
        [self](UIGestureRecognizer&) { if (auto screen = self()) screen->tapCoverView(); });
    const double coverWidth = coverView_->width();
    // Video pixels per point of the cover: a video 1920 wide on a cover 384 wide gives 5. The
    // export scales sizes and positions by it, so it must be set again with each new cover.
    ratioOfPixel2Point_ = coverWidth > 0 ? videoSize().width / coverWidth : 1;
}

// --- Items ----------------------------------------------------------------

CGSize QNOverlayItemsVC::itemSizeForImage(CGSize image, CGSize cover) {
    // The longer side becomes 0.4 of the cover's shorter side: an 800 x 400 image on a 300 x 500
    // cover gives 120 x 60. The tests are written as "not greater than" so that values that are
    // not numbers fail too and give a zero size.
    const double longer = std::max(image.width, image.height);
    if (!(longer > 0) || !std::isfinite(longer) || !(image.width > 0) || !(image.height > 0)) return CGSizeZero;
    const double side = 0.4 * std::min(cover.width, cover.height);
    return CGSizeMake(side * image.width / longer, side * image.height / longer);
}

// Centres the image on the cover for the whole length of the video. Returns null for an image
// without pixels or a usable size, and before the cover exists.
std::shared_ptr<QNStickerView> QNOverlayItemsVC::addImageItem(const std::shared_ptr<const UIImage>& image) {
    if (!image || !image->CGImage() || !coverView_) return nullptr;
    const CGSize size = itemSizeForImage(image->size(), coverView_->bounds().size);
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto item = QNStickerView::create(CGRectMake(0, 0, size.width, size.height));
    item->setCenter({coverView_->width() / 2, coverView_->height() / 2});
    item->stickerImageView()->setImage(std::const_pointer_cast<UIImage>(image));
    item->setStartTime(0);
    item->setEndTime(srcAsset() ? videoDuration() : 0);
    handleStickerView(item);
    return item;
}

// Wires an item to the screen and makes it active. The sequence must be set and both arrays filled
// before setCurrActiveStickerView, which finds the tab to colour by that sequence. At the maximum
// number the call does nothing.
void QNOverlayItemsVC::handleStickerView(const std::shared_ptr<QNStickerView>& item) {
    if (!item || allStickerViews_.size() >= maxNum_) return;
    coverView_->addSubview(item);
    auto self = weakScreen(*this);
    // The block is stored in the item itself, so it may hold the item weakly only; a strong
    // pointer would keep it alive after removal.
    std::weak_ptr<QNStickerView> weakItem = item;
    item->setDidSingleTapBlock([self, weakItem](QNStickerView& tapped) {
        auto screen = self();
        auto strong = weakItem.lock();
        if (!screen || !strong || tapped.isHidden() || screen->currActiveStickerView_ == strong) return;
        screen->setCurrActiveStickerView(strong);
    });
    item->setDidDoubleTapBlock([self](QNStickerView& tapped) {
        if (auto screen = self()) screen->doubleTapItem(tapped);
    });
    auto tab = QNAddItemTab(*tabView_, *addBtn_, tabW_, [self](const QNTabViewCell& tapped) {
        if (auto screen = self()) screen->tapTabLabel(tapped);
    });
    item->setSequence(tab->sequence());
    allStickerViews_.push_back(item);
    allTabViewCells_.push_back(tab);
    setCurrActiveStickerView(item);
    // Gives the new tab its number and hides the add cell if this item was the last one allowed.
    refreshTabView();
    if (itemsAnimate()) addAnimaForStickerView(*item);
}

void QNOverlayItemsVC::doubleTapItem(QNStickerView& item) {
    // A double tap on an item that is not active is ignored.
    if (currActiveStickerView_.get() == &item) item.hFlip();
}

void QNOverlayItemsVC::addAnimaForStickerView(QNStickerView& item) {
    // A record the item already has is kept, and only its timing is set anew.
    if (!item.threeAnimasProperty()) item.initThreeAnimasProperty();
    updateAnima(item, false);
}

void QNOverlayItemsVC::setCurrActiveStickerView(std::shared_ptr<QNStickerView> item) {
    // By value: callers pass elements of the array this reorders.
    for (const auto& each : allStickerViews_) each->becomeActive(false);
    for (const auto& tab : allTabViewCells_) tab->setBackgroundColor(QNTabNormalBgColor());
    if (item) {
        // Bringing the view forward and moving the item to the end of the array go together:
        // handleOverlayLayer adds its copies in array order, so the export stacks them as the
        // preview does.
        coverView_->bringSubviewToFront(item);
        allStickerViews_.erase(std::remove(allStickerViews_.begin(), allStickerViews_.end(), item),
                               allStickerViews_.end());
        allStickerViews_.push_back(item);
    }
    currActiveStickerView_ = item;
    if (item) {
        item->becomeActive(true);
        if (auto tab = getTabViewCellByStickerView(*item)) tab->setBackgroundColor(QNTabSelectedBgColor());
        updateBtnToolBar();
    } else {
        showItemControls(false);
        // With nothing active the open panels have no item to change, so they close along with the
        // button row.
        showViews({});
        activeItemDidChange();
    }
}

void QNOverlayItemsVC::updateBtnToolBar() {
    showItemControls(true);
    if (timeSectionView() && currActiveStickerView_) {
        // The picker is shared by the items, so its handles are set to the active item's span here
        // before it is edited.
        timeSectionView()->seekToStartTime(currActiveStickerView_->startTime());
        timeSectionView()->seekToEndTime(currActiveStickerView_->endTime());
    }
    activeItemDidChange();
}

std::shared_ptr<QNTabViewCell> QNOverlayItemsVC::getTabViewCellByStickerView(const QNStickerView& item) const {
    return QNTabOfSequence(allTabViewCells_, item.sequence());
}

void QNOverlayItemsVC::tapTabLabel(const QNTabViewCell& tab) {
    // Returns at the first match because setCurrActiveStickerView reorders the array this loop
    // walks; going on would use iterators that are no longer valid.
    for (const auto& item : allStickerViews_)
        if (item->sequence() == tab.sequence()) return setCurrActiveStickerView(item);
}

void QNOverlayItemsVC::tapCoverView() {
    if (!currActiveStickerView_) return;
    if (auto tab = getTabViewCellByStickerView(*currActiveStickerView_)) tab->setBackgroundColor(QNTabNormalBgColor());
    setCurrActiveStickerView(nullptr);
}

void QNOverlayItemsVC::panTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveStickerView_ || gesture.state() != UIGestureRecognizerStateChanged) return;
    // The cast holds because initCoverView connects this method to the pan recogniser alone; the
    // same goes for the pinch and rotation casts.
    QNMoveItemByPan(*currActiveStickerView_, static_cast<UIPanGestureRecognizer&>(gesture), *coverView_);
}

void QNOverlayItemsVC::pinchTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveStickerView_) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(gesture);
    auto& item = *currActiveStickerView_;
    if (gesture.state() == UIGestureRecognizerStateBegan) {
        // The pinch scale counts from the start of the gesture, so it is applied to the bounds
        // kept here. On the current bounds, scales of 1.1 and then 1.2 would give 1.32 instead of
        // 1.2.
        item.setInitialBounds(item.bounds());
    } else if (gesture.state() == UIGestureRecognizerStateChanged) {
        // A pinch to nothing or beyond reason would leave no geometry to draw.
        const double scale = pinch.scale();
        if (!std::isfinite(scale) || scale <= 0) return;
        CGRect next = item.initialBounds();
        next.size.width *= scale;
        next.size.height *= scale;
        // Sides under 1 point are refused and the last good size stays: 100 x 50 at 0.015 would be
        // 1.5 x 0.75.
        if (finite(next) && next.size.width >= 1 && next.size.height >= 1) {
            item.scaleView(item.initialBounds(), scale);
            item.stickerImageView()->setFrame(item.bounds());
        }
    } else if (gesture.state() == UIGestureRecognizerStateEnded) {
        // The animation is built again once the size has settled, not during the pinch.
        updateAnima(item, false);
    }
}

void QNOverlayItemsVC::rotateTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveStickerView_ || gesture.state() != UIGestureRecognizerStateChanged) return;
    auto& rotation = static_cast<UIRotationGestureRecognizer&>(gesture);
    auto& item = *currActiveStickerView_;
    // A mirrored item's transform reverses the sense of a turn, so the angle is negated to make it
    // follow the fingers.
    const double angle = item.isHFlip() ? -rotation.rotation() : rotation.rotation();
    if (std::isfinite(angle)) item.setTransform(CGAffineTransformRotate(item.transform(), angle));
    // The turn is added to the transform, so the recogniser has to start again from zero, or
    // earlier angles would be added twice.
    rotation.setRotation(0);
}

std::shared_ptr<QNStickerView> QNOverlayItemsVC::copyItemView(const QNStickerView& item) {
    return QNStickerView::copy(item);
}

void QNOverlayItemsVC::hFlipItem() {
    if (currActiveStickerView_) currActiveStickerView_->hFlip();
}

// Closes the open panels even when nothing can be copied. The limit is tested before the copy is
// made, and the copy gets its gestures before handleStickerView sets what its taps do.
void QNOverlayItemsVC::copyItem() {
    showViews({});
    if (!currActiveStickerView_ || allStickerViews_.size() >= maxNum_) return;
    auto copy = copyItemView(*currActiveStickerView_);
    if (!copy) return;
    copy->initGestures();
    handleStickerView(copy);
}

void QNOverlayItemsVC::removeItem() {
    showViews({});
    // A strong pointer of its own keeps the item alive while it leaves the view, the array and the
    // active slot.
    if (auto removed = currActiveStickerView_) {
        QNRemoveItemTab(allTabViewCells_, removed->sequence());
        removed->removeFromSuperview();
        allStickerViews_.erase(std::remove(allStickerViews_.begin(), allStickerViews_.end(), removed),
                               allStickerViews_.end());
        // The topmost remaining item becomes active. With none left, null clears the selection and
        // hides the buttons.
        setCurrActiveStickerView(allStickerViews_.empty() ? nullptr : allStickerViews_.back());
    }
    // Closes the gap in the row: after tab 2 of 3 goes, the old tab 3 shows 2.
    refreshTabView();
}

void QNOverlayItemsVC::openOpacitySlider() {
    if (!stickerOpacitySlider_) return;
    // Read from the content layer, because the item's own alpha is back at 1 after a finished
    // change.
    if (currActiveStickerView_)
        stickerOpacitySlider_->setValue(static_cast<float>(currActiveStickerView_->contentView().layer()->opacity()));
    showViews({stickerOpacitySlider_});
}

void QNOverlayItemsVC::doChangingOpacity(double value) {
    if (currActiveStickerView_) currActiveStickerView_->setAlpha(value);
}

// Moves the opacity from the item view to its content layer. The view must return to 1, since the
// two multiply: 0.5 on both would show as 0.25. The record takes the value as its maximum, so the
// rebuilt animation reaches that opacity and no more.
void QNOverlayItemsVC::didChangedOpacity(double value) {
    if (!currActiveStickerView_) return;
    auto& item = *currActiveStickerView_;
    item.setAlpha(1);
    item.contentView().layer()->setOpacity(value);
    if (item.threeAnimasProperty()) item.threeAnimasProperty()->setMaxOpacity(value);
    updateAnima(item, false);
}

void QNOverlayItemsVC::openAnimationSettingView() {
    if (!currActiveStickerView_) return;
    stopSomething();
    showViews({});
    // The panel is made anew at each opening, filled from the active item's record.
    removeSubToolView(animationSettingView_);
    animationSettingView_ = std::make_shared<QNAnimationSettingView>(
        CGRectMake(0, usableBottom() - 160, view()->width(), 160));
    view()->addSubview(animationSettingView_);
    addSubToolView(animationSettingView_);
    animationSettingView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    animationSettingView_->initViewByAnimaProperty(currActiveStickerView_->threeAnimasProperty());
    auto self = weakScreen(*this);
    animationSettingView_->setDidUpdatedAnimasPropertyBlock([self](const QNThreeAnimasPropertyPtr& record) {
        if (auto screen = self()) screen->updateAnimasProperty(record);
    });
}

void QNOverlayItemsVC::updateAnimasProperty(const QNThreeAnimasPropertyPtr& record) {
    if (!currActiveStickerView_) return;
    // The record goes to the item that is active when the panel reports, and its span is then
    // worked out again from that item's times.
    currActiveStickerView_->setThreeAnimasProperty(record);
    updateAnima(*currActiveStickerView_, false);
}

// Gives false and leaves both values untouched when the screen has no picker.
bool QNOverlayItemsVC::editedTimeSection(double& startSeconds, double& endSeconds) const {
    const auto& picker = timeSectionView();
    if (!picker) return false;
    startSeconds = picker->sectionStartTime();
    endSeconds = picker->sectionEndTime();
    return true;
}

void QNOverlayItemsVC::didEndEditingTime() {
    double start = 0, end = 0;
    if (!editedTimeSection(start, end)) return;
    // Shows the frame at the new start, even with no active item. At a time scale of 600 a start
    // of 1.5 s becomes 900/600; a part of a unit is cut off.
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(
            CMTimeMake(static_cast<int64_t>(start * timeScale()), static_cast<int32_t>(timeScale())));
    if (!currActiveStickerView_) return;
    currActiveStickerView_->setStartTime(start);
    currActiveStickerView_->setEndTime(end);
    updateAnima(*currActiveStickerView_, false);
}

// --- Timing and preview --------------------------------------------------------

void QNOverlayItemsVC::updateAnima(QNStickerView& item, bool offline) {
    // An item without a record has nothing to time and is left alone. The record must be timed
    // before the animation is built, since the build reads its span from it.
    const auto& record = item.threeAnimasProperty();
    if (!record) return;
    QNTimeItemAnimation(*record, item.startTime(), item.endTime(), videoDuration(), offline);
    if (offline) {
        // An export copy: built at once, without the builder's deferred
        // restore of the time offset, which the export would race with.
        PPViewCategory::buildAnimation(item.contentView(), record, true);
    } else {
        item.refreshAnima(false);
    }
}

void QNOverlayItemsVC::refreshStickerView(QNStickerView& item, double videoTime) {
    // The preview's animation starts at 0 on the item's own time line: at 5 s of the video an item
    // starting at 2 s is shown at 3 s. Before its start the offset is negative.
    item.contentView().layer()->setTimeOffset(videoTime - item.startTime());
}

void QNOverlayItemsVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    // Playback shows the items without a selection; clearing it also closes the button row and the
    // panels.
    if (currActiveStickerView_) setCurrActiveStickerView(nullptr);
}

void QNOverlayItemsVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    if (!player) return;
    const double t = CMTimeGetSeconds(player->currentTime());
    // Written so that a time that is not a number, as an invalid player time gives, is rejected as
    // well.
    if (!(t >= 0 && t <= videoDuration())) return;
    for (const auto& item : allStickerViews_) refreshStickerView(*item, t);
}

void QNOverlayItemsVC::stopSomething() { QNToolFrameVC::stopSomething(); }

// --- Export ---------------------------------------------------------------------

QNOverlayItemsVC::ExportGeometry QNOverlayItemsVC::exportGeometry(CGPoint center, double angle, bool mirrored,
                                                                 double ratio, double videoHeight) {
    // The export measures y from the bottom: centre (100, 40) at ratio 5 in a video 1000 high
    // becomes (500, 800). That also reverses turns, so an item at 30 degrees gets -60 more to
    // stand at -30; a mirrored one gets +60.
    return {{center.x * ratio, videoHeight - center.y * ratio}, angle == 0 ? 0 : (mirrored ? 2 * angle : -2 * angle)};
}

std::shared_ptr<QNStickerView> QNOverlayItemsVC::exportCopyOf(const QNStickerView& item, double ratio,
                                                              double videoHeight) {
    // Makes a copy at video size, leaving the item on screen as it is. Position and angle are read
    // from the original, and the extra turn is added to the transform the copy already has.
    auto copy = copyItemView(item);
    if (!copy) return nullptr;
    copy->becomeActive(false);
    copy->scaleView(copy->bounds(), ratio);
    // Autoresizing would share the change between margins and width; the
    // picture fills the item exactly.
    copy->stickerImageView()->setFrame(copy->bounds());
    const auto geometry =
        exportGeometry(item.center(), PPViewCategory::getAngleOfView(item), item.isHFlip(), ratio, videoHeight);
    copy->setCenter(geometry.center);
    if (geometry.extraRotation != 0)
        copy->setTransform(CGAffineTransformRotate(copy->transform(), geometry.extraRotation));
    // Comes last, so that an adjustment made there finds the copy's size, centre and turn in
    // place.
    prepareExportCopy(item, *copy);
    return copy;
}

void QNOverlayItemsVC::handleOverlayLayer(CALayer& overlayLayer) {
    exportCopies_.clear();
    // The same size that QNBuildSourceOverlayComposition renders at, so the flipped y positions
    // fit the output frame.
    const double videoHeight = PPVideoUtils::getSizeOfAsset(srcAsset()).height;
    for (const auto& item : allStickerViews_) {
        auto copy = exportCopyOf(*item, ratioOfPixel2Point_, videoHeight);
        if (!copy) continue;
        updateAnima(*copy, true);
        // Follows the building of the animation, so that the offset, speed and opacity set here
        // are the ones the export starts from.
        QNStartExportLayer(*copy->contentView().layer(), copy->threeAnimasProperty(), copy->startTime());
        overlayLayer.addSublayer(copy->layer());
        // Holds the copies past this loop, because the export goes on drawing their layers; the
        // next build lets them go.
        exportCopies_.push_back(copy);
    }
}

void QNOverlayItemsVC::buildComposition() {
    stopSomething();
    // Cleared first, so that a source that is missing leaves null here and renderVideo stops
    // instead of exporting an earlier result.
    composition_.reset();
    videoComposition_.reset();
    if (!srcAsset()) return;
    auto overlayLayer = CALayer::layer();
    handleOverlayLayer(*overlayLayer);
    auto built = QNBuildSourceOverlayComposition(srcAsset(), videoFrameRate(), overlayLayer);
    composition_ = built.composition;
    videoComposition_ = built.videoComposition;
}

void QNOverlayItemsVC::renderVideo() {
    // Built afresh for each export, so the copies reflect the items as they stand at this moment.
    buildComposition();
    if (!composition_) return;
    exportComposition();
}
