/*
 * Runs the collage screen: it lays out the bars, tabs and canvas, turns picked videos into tiles
 * and routes gestures to the active one. Each tile is tied to its tab by a sequence number.
 * setCurrActiveGadgetView is the hub that adding, tapping, removing and resizing the window all
 * pass through; it also puts the tile last in allGadgetViews_, an order the export reads as front
 * to back in reverse. moveAsset_ decides whether pinches and pans act on the tile or on the
 * picture inside it. The canvas has to exist before a tile is added.
 */
#include "tools/overlay/collage/QNCollageVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "shell/library/QNVidSimplePickerVC.h"
#include "tools/common/QNBackgroundPanel.h"
#include "tools/common/QNOverlayItemParts.h"
#include "tools/common/QNWeakAction.h"
#include "tools/overlay/collage/QNAssetGadgetView.h"
#include "tools/overlay/collage/QNGridView.h"
#include "tools/overlay/collage/QNVideoPreviewView.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexes into toolbarButtons(), so the order has to match the list returned by toolButtons().
enum Button { kMoveBorder, kMoveAsset, kVolume, kTrash };

// The lower limit for a drag on the resize button; a pinch is bound by the tile's own smaller
// limit instead.
constexpr double kSmallestTileSide = 40;
constexpr double kPickerHeight = 60;

// Callbacks are stored in views and pickers that the screen holds or presents. Capturing the
// screen strongly would form a cycle, so they look it up on each call and get null once it is
// gone.
std::function<std::shared_ptr<QNCollageVC>()> weakScreen(QNCollageVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNCollageVC>(weak.lock()); };
}

bool hasPixels(const std::shared_ptr<const UIImage>& image) {
    if (!image || !image->CGImage()) return false;
    const CGSize size = image->size();
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1;
}

// The ended state is left out: gesture handlers change frames while this is true and use the final
// states just to hide the grid.
bool gestureRunning(const UIGestureRecognizer& gesture) {
    return gesture.state() == UIGestureRecognizerStateBegan || gesture.state() == UIGestureRecognizerStateChanged;
}

}  // namespace

// Sets the sizes that the layout reads and drops the tiles, tabs and built compositions of an
// earlier run. With a row of 45 the work area is 90 high and a tab is 36 wide.
void QNCollageVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    rowHeight_ = 45;
    workAreaViewHeight_ = 2 * rowHeight_;
    tabW_ = 0.8 * rowHeight_;
    maxNum_ = 6;
    // Tiles leave the canvas before the array lets go of them, since a superview keeps its
    // subviews alive.
    for (const auto& tile : allGadgetViews_) tile->removeFromSuperview();
    allGadgetViews_.clear();
    allTabViewCells_.clear();
    currActiveGadgetView_.reset();
    moveAsset_ = false;
    if (myPlayerView_) myPlayerView_->removeFromSuperview();
    myPlayerView_.reset();
    composition_.reset();
    videoComposition_.reset();
    audioMix_.reset();
    hollowoutBgImage_.reset();
    totalDuration_ = kCMTimeZero;
}

// Layout comes first because it creates the canvas that takes the white background, as well as the
// grid and tab strip that addAsset puts the first tile and its tab into.
void QNCollageVC::initView() {
    layOutScreen();
    myPlayerView_->setImage(PPImageUtils::createPureColorImage(videoSize(), UIColor::whiteColor()));
    addAsset(srcAsset());
}

// Used for the first layout and again on a window resize, so it builds views but leaves the tile
// and tab arrays alone. The order matters: the tab strip copies the top bar's colour, the preview
// button sits at the strip's right edge, and the canvas fills the space between top bar and work
// area.
void QNCollageVC::layOutScreen() {
    initTopToolbar();
    initWorkAreaView();
    // The button row is the upper row here, the tabs the lower one.
    btnToolbar()->setFrame(CGRectMake(0, 0, workAreaView()->width(), rowHeight_));
    btnToolbar()->setHidden(currActiveGadgetView_ == nullptr);
    initTabView();
    initPreviewBtn();
    initPlayerView();
    initBackgroundPicker();
}

// The order here is the order of the Button enum; a new button has to go into both at the same
// place.
std::vector<QNToolFrameVC::ToolButton> QNCollageVC::toolButtons() {
    return {{"btn_move_border", weakAction(*this, &QNCollageVC::changeMoveBorder)},
            {"btn_move_asset", weakAction(*this, &QNCollageVC::changeMoveAsset)},
            {"btn_vol_audio", weakAction(*this, &QNCollageVC::openFgVolSlider)},
            {"btn_trash", weakAction(*this, &QNCollageVC::removeItem)}};
}

void QNCollageVC::initTopToolbar() {
    initTopToolbarWithAction(weakAction(*this, &QNCollageVC::exportVideo), titleStr());
    const auto& done = topToolbar()->rightBtn();
    // A second layout would otherwise leave the previous button beside the new one.
    if (bgButton_) bgButton_->removeFromSuperview();
    bgButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    bgButton_->setFrame(done->frame());
    // Centred 0.6 widths left of the done button, which leaves a gap of a tenth of a width: for a
    // 50 point button at 300 the centre is 270 and the right edge 295.
    bgButton_->setCenter({done->left() - 0.6 * done->width(), done->center().y});
    bgButton_->setImage(UIImage::imageNamed("btn_background"), UIControlStateNormal);
    bgButton_->setShowsTouchWhenHighlighted(true);
    auto open = weakAction(*this, &QNCollageVC::openBgImagePicker);
    bgButton_->addTarget([open](UIControl&, UIControlEvents) { open(); }, UIControlEventTouchUpInside);
    done->superview()->addSubview(bgButton_);
}

void QNCollageVC::initTabView() {
    if (tabView_) tabView_->removeFromSuperview();
    // The strip stops one row height short of the right edge to leave a square for the preview
    // button.
    tabView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, rowHeight_, workAreaView()->width() - rowHeight_, rowHeight_));
    tabView_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) tabView_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView()->addSubview(tabView_);
    initAddBtnCell();
    // The tab cells outlive the strip, so after a resize the same cells move into the new one with
    // their sequence numbers intact.
    for (const auto& tab : allTabViewCells_) tabView_->addSubview(tab);
}

void QNCollageVC::initAddBtnCell() {
    // Centres the button in the row: (45 - 36) / 2 = 4.5 points on each side.
    const double inset = (rowHeight_ - tabW_) / 2;
    addBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addBtn_->setFrame(CGRectMake(inset, inset, tabW_, tabW_));
    addBtn_->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    addBtn_->setShowsTouchWhenHighlighted(true);
    setLineForBtn(addBtn_);
    auto add = weakAction(*this, &QNCollageVC::addItem);
    addBtn_->addTarget([add](UIControl&, UIControlEvents) { add(); }, UIControlEventTouchUpInside);
    tabView_->addSubview(addBtn_);
}

void QNCollageVC::initPreviewBtn() {
    previewBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    previewBtn_->setFrame(
        CGRectMake(tabView_->right(), workAreaView()->height() - rowHeight_, rowHeight_, rowHeight_));
    previewBtn_->setImage(UIImage::imageNamed("btn_vid_preview"), UIControlStateNormal);
    previewBtn_->setShowsTouchWhenHighlighted(true);
    previewBtn_->setBackgroundColor(tabView_->backgroundColor());
    auto preview = weakAction(*this, &QNCollageVC::previewVideo);
    previewBtn_->addTarget([preview](UIControl&, UIControlEvents) { preview(); }, UIControlEventTouchUpInside);
    workAreaView()->addSubview(previewBtn_);
}

// Call this after the number of tabs or the strip has changed; it places the tabs and the add
// button again and hides the tool row once no tab is left.
void QNCollageVC::refreshTabView() {
    QNLayoutItemTabs(*tabView_, *addBtn_, allTabViewCells_, tabW_, size_t(maxNum_));
    if (allTabViewCells_.empty()) btnToolbar()->setHidden(true);
}

// The slider runs from 0 to 100 while a tile stores 0 to 1. It reports when the finger lifts
// inside it, so the tile's volume does not follow the drag itself.
void QNCollageVC::initValSliders() {
    removeSubToolView(fgVolSlider_);
    fgVolSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configIntValSlider(*fgVolSlider_, 0, 100, 100);
    const double width = 0.6 * view()->width();
    fgVolSlider_->setFrame(
        CGRectMake((view()->width() - width) / 2, workAreaView()->top() - rowHeight_, width, rowHeight_));
    fgVolSlider_->setPopUpViewCornerRadius(5);
    auto self = weakScreen(*this);
    fgVolSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedFgVidVolume(static_cast<UISlider&>(control).value());
        },
        UIControlEventTouchUpInside);
    view()->addSubview(fgVolSlider_);
    addSubToolView(fgVolSlider_);
}

CGSize QNCollageVC::canvasSize() const { return myPlayerView_ ? myPlayerView_->bounds().size : CGSizeZero; }

// Replaces the canvas, carrying the background picture over from the old one. The tiles are not
// carried over; viewWillTransitionToSize takes them out beforehand and puts them back afterwards.
void QNCollageVC::initPlayerView() {
    UIImagePtr picture;
    if (myPlayerView_) {
        picture = myPlayerView_->image();
        myPlayerView_->removeFromSuperview();
    }
    const double barBottom = topToolbar() ? topToolbar()->bottom() : 0;
    const CGRect region =
        CGRectMake(10, barBottom + 10, view()->width() - 20, workAreaView()->top() - barBottom - 20);
    const CGSize video = videoSize();
    CGSize size = region.size;
    if (video.width > 0 && video.height > 0) {
        // Fits the output's aspect into the region: a 1920 x 1080 video in 300 x 400 is wider in
        // shape, so the width stays 300 and the height becomes 300 * 1080 / 1920 = 168.75.
        if (video.width / video.height < region.size.width / region.size.height)
            size.width = region.size.height * video.width / video.height;
        else
            size.height = region.size.width * video.height / video.width;
    }
    myPlayerView_ = std::make_shared<UIImageView>(CGRectMake(CGRectGetMidX(region) - size.width / 2,
                                                             CGRectGetMidY(region) - size.height / 2, size.width,
                                                             size.height));
    myPlayerView_->setBackgroundColor(UIColor::blackColor());
    myPlayerView_->setContentMode(UIViewContentModeScaleToFill);
    myPlayerView_->setClipsToBounds(true);
    myPlayerView_->setUserInteractionEnabled(true);
    myPlayerView_->setImage(picture);
    view()->addSubview(myPlayerView_);

    auto self = weakScreen(*this);
    myPlayerView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& g) {
        if (auto screen = self()) screen->pinchTargetView(g);
    }));
    myPlayerView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& g) {
        if (auto screen = self()) screen->panTargetView(g);
    }));
    auto tap = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& g) {
        auto screen = self();
        if (!screen) return;
        // A tap on a tile belongs to the tile's own recognisers.
        const CGPoint point = g.locationInView(screen->myPlayerView_.get());
        for (const auto& tile : screen->allGadgetViews_)
            if (!tile->isHidden() && CGRectContainsPoint(tile->frame(), point)) return;
        screen->tapTargetView();
    });
    // Lets the canvas tap be recognised alongside the tiles' single and double taps; the hit test
    // above then keeps it from clearing the selection they make.
    tap->shouldRecognizeSimultaneously = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
    myPlayerView_->addGestureRecognizer(tap);
    initGridView();
    initResizeBtn();
}

// The grid also marks a level in the stack: tiles are inserted just below it, so it has to be
// there before the first tile arrives.
void QNCollageVC::initGridView() {
    gridView_ = std::make_shared<QNGridView>(myPlayerView_->bounds());
    gridView_->setHidden(true);
    myPlayerView_->addSubview(gridView_);
}

void QNCollageVC::initResizeBtn() {
    resizeBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    resizeBtn_->setFrame(CGRectMake(0, 0, 30, 30));
    resizeBtn_->setImage(UIImage::imageNamed("btn_resize"), UIControlStateNormal);
    resizeBtn_->setShowsTouchWhenHighlighted(true);
    resizeBtn_->setHidden(true);
    auto self = weakScreen(*this);
    // The button has a pan recogniser of its own, so dragging it resizes the tile through
    // resizeTargetView instead of going through the canvas pan.
    resizeBtn_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& g) {
        if (auto screen = self()) screen->resizeTargetView(g);
    }));
    myPlayerView_->addSubview(resizeBtn_);
}

void QNCollageVC::initBackgroundPicker() { QNReplaceBackgroundPicker(*this, bgPickerView_, kPickerHeight); }

// Tile frames are in canvas points, so they are noted before the layout replaces the canvas and
// then scaled by the ratio of new to old size. From 300 to 450 points wide fx is 1.5, and a tile
// at 30, 120 wide, goes to 45, 180 wide. The picture frames scale alike, which keeps each crop.
void QNCollageVC::viewWillTransitionToSize(CGSize) {
    if (!isViewLoaded() || !myPlayerView_ || !hasPicture()) return;
    const CGSize before = canvasSize();
    struct Placement {
        CGRect tile, picture;
    };
    std::vector<Placement> placements;
    for (const auto& tile : allGadgetViews_)
        placements.push_back({tile->frame(), tile->videoPreviewView()->frame()});
    for (const auto& tile : allGadgetViews_) tile->removeFromSuperview();
    const auto active = currActiveGadgetView_;
    // Noted now because setCurrActiveGadgetView below falls back to moving the tile, which clears
    // moveAsset_.
    const bool videoMode = moveAsset_;
    layOutScreen();
    const CGSize after = canvasSize();
    const double fx = before.width > 0 ? after.width / before.width : 1;
    const double fy = before.height > 0 ? after.height / before.height : 1;
    auto scaled = [&](CGRect r) {
        return CGRectMake(r.origin.x * fx, r.origin.y * fy, r.size.width * fx, r.size.height * fy);
    };
    for (size_t i = 0; i < allGadgetViews_.size(); ++i) {
        const auto& tile = allGadgetViews_[i];
        tile->setFrame(scaled(placements[i].tile));
        tile->setPictureFrame(scaled(placements[i].picture));
        // Going through the array in order, each tile lands above the one before it, which
        // restores the old stacking.
        myPlayerView_->insertSubviewBelow(tile, gridView_);
    }
    refreshTabView();
    setCurrActiveGadgetView(active);
    if (active && videoMode) selectMoveAsset();
}

// --- Tiles ------------------------------------------------------------------

CGSize QNCollageVC::tileSizeForVideo(CGSize video, CGSize canvas) {
    // Written as a negated comparison so that NaN fails too. The zero size tells addAsset to
    // refuse the video.
    if (!(video.width > 0) || !(video.height > 0) || !std::isfinite(video.width) || !std::isfinite(video.height))
        return CGSizeZero;
    // The side that would meet the canvas edge first gets half the canvas's shorter side, but at
    // least 200 points. On a 300 x 500 canvas m is 200: a 1920 x 1080 video becomes 200 x 112.5
    // and a 1080 x 1920 one 112.5 x 200.
    const double m = std::max(0.5 * std::min(canvas.width, canvas.height), 200.0);
    if (video.width / video.height < canvas.width / canvas.height)
        return CGSizeMake(m * video.width / video.height, m);
    return CGSizeMake(m, m * video.height / video.width);
}

void QNCollageVC::addItem() {
    if (allGadgetViews_.size() >= maxNum_) return;
    selectAsset();
}

void QNCollageVC::selectAsset() {
    stopSomething();
    auto picker = std::make_shared<QNVidSimplePickerVC>();
    auto self = weakScreen(*this);
    picker->didSelectedBlock = [self](const std::shared_ptr<AVAsset>& asset) {
        if (auto screen = self()) screen->addAsset(asset);
    };
    presentViewController(picker, true);
}

// Adds a centred tile and makes it active. Returns null when the canvas does not exist yet, the
// collage is full or the video is unusable; nothing has been changed by then.
std::shared_ptr<QNAssetGadgetView> QNCollageVC::addAsset(const std::shared_ptr<AVAsset>& asset) {
    if (!myPlayerView_ || allGadgetViews_.size() >= maxNum_) return nullptr;
    const CGSize video = PPVideoUtils::getSizeOfAsset(asset);
    const CGSize size = tileSizeForVideo(video, canvasSize());
    // A pick without a picture would make a tile of no size and a crop of NaN.
    if (size.width <= 0 || size.height <= 0 || !(CMTimeGetSeconds(asset->duration()) > 0)) {
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("This video has no picture to use."));
        return nullptr;
    }
    const CGSize canvas = canvasSize();
    auto tile = std::make_shared<QNAssetGadgetView>(
        CGRectMake((canvas.width - size.width) / 2, (canvas.height - size.height) / 2, size.width, size.height));
    myPlayerView_->insertSubviewBelow(tile, gridView_);
    tile->videoPreviewView()->setImage(PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero));
    tile->setAsset(asset);
    handleGadgetView(tile);
    return tile;
}

// Wires a new tile to the screen and gives it a tab. The tile stores these blocks itself, so they
// hold it weakly; a strong capture would keep it alive for good.
void QNCollageVC::handleGadgetView(const std::shared_ptr<QNAssetGadgetView>& tile) {
    if (!tile) return;
    auto self = weakScreen(*this);
    std::weak_ptr<QNAssetGadgetView> weakTile = tile;
    auto activate = [self, weakTile](QNAssetGadgetView& tapped) -> std::shared_ptr<QNCollageVC> {
        auto screen = self();
        auto strong = weakTile.lock();
        if (!screen || !strong) return nullptr;
        // A tap on the tile that is already active skips the reselection and just changes the
        // mode.
        if (!tapped.isHidden() && screen->currActiveGadgetView_ != strong) screen->setCurrActiveGadgetView(strong);
        return screen;
    };
    tile->didSingleTapBlock = [activate](QNAssetGadgetView& tapped) {
        if (auto screen = activate(tapped)) screen->selectMoveBorder();
    };
    tile->didDoubleTapBlock = [activate](QNAssetGadgetView& tapped) {
        if (auto screen = activate(tapped)) screen->selectMoveAsset();
    };
    auto tab = QNAddItemTab(*tabView_, *addBtn_, tabW_, [self](const QNTabViewCell& tapped) {
        if (auto screen = self()) screen->tapTabLabel(tapped);
    });
    // This number is the lasting link between tile and tab. Positions cannot serve, because
    // selecting reorders the tiles but not the tabs.
    tile->setSequence(tab->sequence());
    allGadgetViews_.push_back(tile);
    allTabViewCells_.push_back(tab);
    // Both arrays are filled before this call, which looks up the new tile's tab to highlight it.
    setCurrActiveGadgetView(tile);
    refreshTabView();
}

// Makes the tile active and brings it to the front, on the canvas and in the array alike:
// selecting A among A, B, C leaves B, C, A. The mode returns to moving the tile. Null clears the
// selection and hides the tool row, the resize button and any open panel.
void QNCollageVC::setCurrActiveGadgetView(std::shared_ptr<QNAssetGadgetView> tile) {
    // By value: callers pass elements of the array this reorders.
    for (const auto& each : allGadgetViews_) each->becomeActive(false);
    for (const auto& tab : allTabViewCells_) tab->setBackgroundColor(QNTabNormalBgColor());
    if (tile) {
        myPlayerView_->insertSubviewBelow(tile, gridView_);
        allGadgetViews_.erase(std::remove(allGadgetViews_.begin(), allGadgetViews_.end(), tile), allGadgetViews_.end());
        allGadgetViews_.push_back(tile);
    }
    currActiveGadgetView_ = tile;
    if (tile) {
        tile->becomeActive(true);
        if (auto tab = getTabViewCellByGadgetView(*tile)) tab->setBackgroundColor(QNTabSelectedBgColor());
        updateBtnToolBar();
        resizeBtn_->setHidden(false);
        // Has to follow the reinsertion above so that no tile covers the button.
        myPlayerView_->bringSubviewToFront(resizeBtn_);
        moveResizeBtn();
        selectMoveBorder();
    } else {
        btnToolbar()->setHidden(true);
        resizeBtn_->setHidden(true);
        showViews({});
    }
}

void QNCollageVC::updateBtnToolBar() {
    btnToolbar()->setHidden(false);
    // Shows the tile's own level, 0.35 as 35, so the slider does not keep that of the tile
    // selected before.
    if (currActiveGadgetView_) fgVolSlider_->setValue(currActiveGadgetView_->volume() * 100);
}

std::shared_ptr<QNTabViewCell> QNCollageVC::getTabViewCellByGadgetView(const QNAssetGadgetView& tile) const {
    return QNTabOfSequence(allTabViewCells_, tile.sequence());
}

void QNCollageVC::tapTabLabel(const QNTabViewCell& tab) {
    for (const auto& tile : allGadgetViews_)
        if (tile->sequence() == tab.sequence()) return setCurrActiveGadgetView(tile);
}

void QNCollageVC::tapTargetView() {
    if (!currActiveGadgetView_) return;
    if (auto tab = getTabViewCellByGadgetView(*currActiveGadgetView_)) tab->setBackgroundColor(QNTabNormalBgColor());
    setCurrActiveGadgetView(nullptr);
}

void QNCollageVC::removeItem() {
    if (toolbarButtons().size() > kTrash) moveFuncIndicator(*toolbarButtons()[kTrash]);
    showViews({});
    if (currActiveGadgetView_) {
        // A copy of the pointer, since the selection and the array both drop theirs before this
        // block ends.
        const auto tile = currActiveGadgetView_;
        QNRemoveItemTab(allTabViewCells_, tile->sequence());
        tile->removeFromSuperview();
        allGadgetViews_.erase(std::remove(allGadgetViews_.begin(), allGadgetViews_.end(), tile), allGadgetViews_.end());
        // The last tile left is the front one, so removing C from A, B, C selects B; an empty
        // collage clears the selection.
        setCurrActiveGadgetView(allGadgetViews_.empty() ? nullptr : allGadgetViews_.back());
    }
    refreshTabView();
}

// --- Modes and gestures -----------------------------------------------------------

void QNCollageVC::changeMoveBorder() {
    showViews({});
    selectMoveBorder();
}

// The toolbar's way into this mode, which closes an open panel first; a double tap goes to
// selectMoveAsset directly.
void QNCollageVC::changeMoveAsset() {
    showViews({});
    selectMoveAsset();
}

// Clears the flag that pinchTargetView and panTargetView test, and moves the toolbar marker and
// the mask with it so that what is shown matches what a gesture will move.
void QNCollageVC::selectMoveBorder() {
    if (toolbarButtons().size() > kMoveBorder) moveFuncIndicator(*toolbarButtons()[kMoveBorder]);
    moveAsset_ = false;
    if (currActiveGadgetView_) currActiveGadgetView_->showMaskView(false);
}

void QNCollageVC::selectMoveAsset() {
    if (toolbarButtons().size() > kMoveAsset) moveFuncIndicator(*toolbarButtons()[kMoveAsset]);
    moveAsset_ = true;
    if (currActiveGadgetView_) currActiveGadgetView_->showMaskView(true);
}

void QNCollageVC::showGridViewByGesture(const UIGestureRecognizer& gesture) {
    if (gesture.state() == UIGestureRecognizerStateBegan) {
        myPlayerView_->bringSubviewToFront(gridView_);
        // Raised after the grid, so the button stays above the lines.
        myPlayerView_->bringSubviewToFront(resizeBtn_);
        gridView_->setHidden(false);
        gridView_->setNeedsDisplay();
    } else if (gesture.state() == UIGestureRecognizerStateEnded || gesture.state() == UIGestureRecognizerStateCancelled ||
               gesture.state() == UIGestureRecognizerStateFailed) {
        gridView_->setHidden(true);
    }
}

// Scales the picture alone or the tile with its picture, depending on the mode. The cast relies on
// this being connected to the pinch recogniser alone.
void QNCollageVC::pinchTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveGadgetView_) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(gesture);
    if (gestureRunning(gesture) && std::isfinite(pinch.scale()) && pinch.scale() > 0) {
        if (moveAsset_) {
            currActiveGadgetView_->scaleImage(pinch.scale());
        } else {
            currActiveGadgetView_->scaleView(pinch.scale());
            moveResizeBtn();
        }
        // Turns the running scale into steps. Without it readings of 1.1 and then 1.2 would
        // multiply to 1.32 instead of ending at 1.2.
        pinch.setScale(1);
    }
    // Stands outside the test for a running gesture because the final states have to reach it to
    // hide the grid.
    if (!moveAsset_) showGridViewByGesture(gesture);
}

void QNCollageVC::panTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveGadgetView_) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(gesture);
    if (gestureRunning(gesture)) {
        auto& tile = *currActiveGadgetView_;
        if (moveAsset_) {
            const CGPoint move = pan.translationInView(&tile);
            const auto& picture = tile.videoPreviewView();
            picture->setCenter({picture->center().x + move.x, picture->center().y + move.y});
            // Starts the next reading from zero; otherwise readings of 5 and then 8 points would
            // move the picture 13 instead of 8.
            pan.setTranslation(CGPointZero, &tile);
        } else {
            QNMoveItemByPan(tile, pan, *myPlayerView_);
            // The button is a child of the canvas, not of the tile, so it has to be moved along.
            moveResizeBtn();
        }
    }
    if (!moveAsset_) showGridViewByGesture(gesture);
}

// Limits each side by itself, first to the canvas and then to the smallest side, which wins if
// they conflict. Starting at 100 x 80 on a 300 x 200 canvas, a drag of (30, -60) gives 130 x 40,
// as 20 is under the limit.
CGSize QNCollageVC::resizedTileSize(CGSize startSize, CGPoint drag, CGSize canvas) {
    return CGSizeMake(std::max(std::min(startSize.width + drag.x, canvas.width), kSmallestTileSide),
                      std::max(std::min(startSize.height + drag.y, canvas.height), kSmallestTileSide));
}

void QNCollageVC::resizeTargetView(UIGestureRecognizer& gesture) {
    if (!currActiveGadgetView_) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(gesture);
    auto& tile = *currActiveGadgetView_;
    const CGPoint translation = pan.translationInView(myPlayerView_.get());
    // The start is kept and the translation is not reset, unlike in the pan. Each size comes from
    // the whole drag, so the edge meets the finger again after a limit: from 100 wide, -80 gives
    // 40 and going back to -50 gives 50.
    if (gesture.state() == UIGestureRecognizerStateBegan) {
        startPoint_ = translation;
        startSize_ = tile.bounds().size;
    } else if (gesture.state() == UIGestureRecognizerStateChanged) {
        const CGSize size = resizedTileSize(
            startSize_, {translation.x - startPoint_.x, translation.y - startPoint_.y}, canvasSize());
        const CGRect picture = tile.videoPreviewView()->frame();
        tile.setFrame(CGRectMake(tile.left(), tile.top(), size.width, size.height));
        // Puts the picture back at the frame it had, so a resize changes how much of the video is
        // seen and not its scale or place. The tile's top left corner stays fixed as well.
        tile.setPictureFrame(picture);
        moveResizeBtn();
    }
    showGridViewByGesture(gesture);
}

// Centres the button on the tile's lower right corner; call it after each change to the active
// tile's frame.
void QNCollageVC::moveResizeBtn() {
    if (!currActiveGadgetView_ || !resizeBtn_) return;
    resizeBtn_->setCenter({currActiveGadgetView_->right(), currActiveGadgetView_->bottom()});
}

// --- Volume and background ------------------------------------------------------

void QNCollageVC::openFgVolSlider() {
    if (!currActiveGadgetView_) return;
    if (toolbarButtons().size() > kVolume) moveFuncIndicator(*toolbarButtons()[kVolume]);
    showViews({fgVolSlider_});
}

// Stores the level on the tile as 0 to 1, so 35 becomes 0.35. It is heard from the next preview or
// export on, when mixAudios reads it.
void QNCollageVC::didChangedFgVidVolume(double value) {
    if (currActiveGadgetView_) currActiveGadgetView_->setVolume(static_cast<float>(value / 100));
}

// Works as a toggle; closing the picker also returns to moving the tile.
void QNCollageVC::openBgImagePicker() {
    if (!bgPickerView_) return;
    if (bgPickerView_->isHidden()) {
        showViews({bgPickerView_});
    } else {
        bgPickerView_->setHidden(true);
        selectMoveBorder();
    }
}

// Asks for each picture at the video's size, the size of the output, since the hollow background
// is later cut from it. Returns null for an unknown type, a missing colour or a file without
// pixels.
std::shared_ptr<const UIImage> QNCollageVC::backgroundImageFor(const BackgroundImageInfo& info) const {
    const CGSize size = videoSize();
    switch (info.imageType) {
        case 0:
            return info.bgColor ? PPImageUtils::createPureColorImage(size, info.bgColor) : nullptr;
        case 1: {
            auto image = UIImage::imageWithContentsOfFile(info.imagePath);
            return hasPixels(image) ? PPImageUtils::scaleImage(image, size) : nullptr;
        }
        case 2: {
            auto image = UIImage::imageWithContentsOfFile(info.imagePath);
            return hasPixels(image) ? PPImageUtils::getTiledImage(image, 2, size) : nullptr;
        }
        default: return nullptr;
    }
}

// Type 3 has no picture yet: it opens the photo picker, and setBackgroundPhoto finishes the job.
// When no picture can be made the present background stays.
void QNCollageVC::didSelectBackground(const BackgroundImageInfoPtr& info) {
    if (!info || !myPlayerView_) return;
    if (info->imageType == 3) return openPhoto();
    if (auto picture = backgroundImageFor(*info)) myPlayerView_->setImage(picture);
}

void QNCollageVC::openPhoto() {
    auto picker = std::make_shared<QNImageSimplePickerVC>();
    auto self = weakScreen(*this);
    picker->didSelectedBlock = [self](const std::shared_ptr<const UIImage>& image) {
        if (auto screen = self()) screen->setBackgroundPhoto(image);
    };
    presentViewController(picker, true);
}

// Called from the picker's block, possibly after a resize, so it reads the present canvas; a photo
// without pixels leaves the background as it was.
void QNCollageVC::setBackgroundPhoto(const std::shared_ptr<const UIImage>& photo) {
    if (!hasPixels(photo) || !myPlayerView_) return;
    if (auto picture = PPImageUtils::scaleImage(photo, videoSize())) myPlayerView_->setImage(picture);
}
