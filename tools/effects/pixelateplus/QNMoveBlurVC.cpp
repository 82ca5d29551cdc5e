/*
 * Turns a shape frame on the cover view into a mask image and a placement matrix, and gives both
 * to a new filter that becomes the current one. Ending a turn or inverting goes through
 * updateShapeMask, which renders the mask and calls updatePixelateFilter; choosing an entry goes
 * straight to the latter. A strength change edits the installed filter in place. recordSample
 * supplies the same matrix that updatePixelateFilter uses, so recorded and live placement agree.
 * factorSlider_ has to exist before the filter list and player are built, since both use its
 * frame.
 */
#include "tools/effects/pixelateplus/QNMoveBlurVC.h"

#include <algorithm>

#include "engine/filters/QNMoveHelper.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNShapeMask.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "tools/effects/pixelate/QNPartBlurFilterSupport.h"
#include "tools/effects/pixelateplus/QNBlurGadgetView.h"
#include "tools/effects/pixelateplus/QNMoveBlurVideoCompositor.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {

// The values are indices into toolbarButtons(), so their order has to match the list toolButtons()
// returns.
enum Button { kShapes, kFilters, kStrength, kSpeed, kInvert, kPreview };

// Callbacks hold the screen weakly, so a control the screen owns does not keep it alive; the
// result is empty once the screen is gone.
std::function<std::shared_ptr<QNMoveBlurVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNMoveBlurVC>(weak.lock()); };
}

}  // namespace

void QNMoveBlurVC::setupConfig() {
    QNPathRecordingVC::setupConfig();
    QNRegisterMoveBlurCompositorClass();
    allShapeFilePath_ = getAllShapeFilePath();
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    alphaVal_ = 0.6;
}

void QNMoveBlurVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // Recorded matrices are made for the old source's orientation: they hold
    // for the new one only when it takes the same row of the table.
    const int before = matrixRow(preferredTransform());
    const auto track = PPVideoUtils::firstVideoTrack(asset);
    const int after = matrixRow(track ? track->preferredTransform() : CGAffineTransform{0, 0, 0, 0, 0, 0});
    // The old row is read before the base class receives the new asset, because
    // preferredTransform() looks at srcAsset(). A quarter-turned source (b = 1, c = -1) replaced
    // by an upright one goes from row 0 to row 3 and drops the path.
    if (before != after && recorder()) {
        recorder()->clearSection();
        QNMoveHelper::clearMoveData();
    }
    QNPathRecordingVC::updateWithAsset(std::move(asset));
}

void QNMoveBlurVC::initView() {
    // With the mask cleared, the changeFilterType call made from initFilterListView sets the entry
    // and slider but installs no filter, since makeFilter needs a mask.
    currFilterEffect_.reset();
    shapeBlurMaskImage_.reset();
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView();
    initFilterListView();
    showViews({shapesView()});
    if (!toolbarButtons().empty()) moveFuncIndicator(*toolbarButtons()[kShapes]);
    initPlayerView();
    addShapeGadgetView();
    if (firstImageView()) shapeDidSelected(*firstImageView());
}

std::vector<QNToolFrameVC::ToolButton> QNMoveBlurVC::toolButtons() {
    auto openFilters = [](QNMoveBlurVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.filterListView_});
    };
    auto openStrength = [](QNMoveBlurVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.factorSlider_});
    };
    auto openSpeed = [](QNMoveBlurVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.playSpeedSlider()});
    };
    auto preview = [](QNMoveBlurVC& screen, const UIView&) { screen.previewVideo(); };
    return {{"btn_shapes", weakButtonAction(*this, kShapes, &QNMoveBlurVC::openShapePicker)},
            {"btn_filters", weakButtonAction(*this, kFilters, openFilters)},
            {"btn_strength", weakButtonAction(*this, kStrength, openStrength)},
            {"btn_speed", weakButtonAction(*this, kSpeed, openSpeed)},
            {partblur::invertImageName(invertBlur_), weakButtonAction(*this, kInvert, &QNMoveBlurVC::invert)},
            {"btn_vid_preview_big", weakButtonAction(*this, kPreview, preview)}};
}

const std::shared_ptr<UIButton>& QNMoveBlurVC::invertBtn() const {
    static const std::shared_ptr<UIButton> none;
    return toolbarButtons().size() > kInvert ? toolbarButtons()[kInvert] : none;
}

void QNMoveBlurVC::initValSliders() {
    removeSubToolView(factorSlider_);
    factorSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configIntValSlider(*factorSlider_, 0, 100, 0);
    placeSliderAboveBar(factorSlider_);
    auto self = weakScreen(shared_from_this());
    factorSlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedFactor(); },
                             UIControlEventTouchUpInside);
    initPlaySpeedSlider();
}

void QNMoveBlurVC::initFilterListView() {
    removeSubToolView(filterListView_);
    auto self = weakScreen(shared_from_this());
    filterListView_ = QNPartBlurFilterListView::makeInFrameOf(*factorSlider_, [self](const QNFilterEffectPtr& effect) {
        if (auto screen = self()) screen->changeFilterType(effect);
    });
    view()->addSubview(filterListView_);
    addSubToolView(filterListView_);
    if (!filterListView_->filterData().empty()) changeFilterType(filterListView_->filterData().front());
}

void QNMoveBlurVC::initPlayerView() {
    initRecordingPlayerView(factorSlider_->frame().origin.y);
    auto self = weakScreen(shared_from_this());
    coverView()->addGestureRecognizer(std::make_shared<UIRotationGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->rotateTargetView(r);
    }));
}

void QNMoveBlurVC::addShapeGadgetView() {
    if (!coverView()) return;
    // An existing frame is moved to the new cover view, which keeps its size and rotation across a
    // rebuild of the player.
    if (blurGadgetView_) {
        if (blurGadgetView_->superview() != coverView()) coverView()->addSubview(blurGadgetView_);
        return;
    }
    const CGSize picture = coverView()->bounds().size;
    // Half the shorter side, but at least 80 points: a 320 by 180 picture gives 90, while 300 by
    // 120 would give 60 and takes 80.
    const double side = std::max(80.0, 0.5 * std::min(picture.width, picture.height));
    blurGadgetView_ = std::make_shared<QNBlurGadgetView>(
        CGRectMake((picture.width - side) / 2, (picture.height - side) / 2, side, side));
    blurGadgetView_->setAlpha(alphaVal_);
    coverView()->addSubview(blurGadgetView_);
    placeHandlerUnderTrackedView();
}

void QNMoveBlurVC::scaleTrackedView(double factor) {
    if (blurGadgetView_) blurGadgetView_->scaleView(factor);
}

void QNMoveBlurVC::rotateTargetView(UIGestureRecognizer& recognizer) {
    if (!blurGadgetView_) return;
    auto& turn = static_cast<UIRotationGestureRecognizer&>(recognizer);
    if (turn.state() == UIGestureRecognizerStateBegan || turn.state() == UIGestureRecognizerStateChanged) {
        // The recogniser's angle accumulates from the start of the gesture, so it is zeroed after
        // use and each event adds just the new part. Without the reset, events at 0.1 and 0.2
        // radians would turn the frame by 0.3.
        blurGadgetView_->rotate(turn.rotation());
        turn.setRotation(0);
    }
    if (turn.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

// The mask passes through rendering, turning, scaling, optional inversion and reorientation. If a
// step yields no image, the earlier mask stays in use and the filter is still rebuilt from it.
void QNMoveBlurVC::updateShapeMask() {
    if (!blurGadgetView_ || !coverView()) return;
    blurGadgetView_->setHidden(false);
    const auto& paths = allShapeFilePath();
    const size_t index = static_cast<size_t>(std::max(0L, selectedShapeIndex()));
    if (index < paths.size()) blurGadgetView_->shapeImageView()->setImage(shapeImage(paths[index]));
    // The frame's opacity may not enter the mask.
    blurGadgetView_->setAlpha(1);
    UIImagePtr mask = PPViewCategory::imageByRenderingView(*blurGadgetView_);
    if (mask) mask = PPImageUtils::rotateImageByRadians(mask, blurGadgetView_->rotation());
    if (mask) {
        // Points to video pixels: a 1280-pixel video on a 320-point cover gives r = 4, so a
        // 100-point picture becomes 400 pixels wide.
        const double r = videoSize().width / coverView()->bounds().size.width;
        mask = PPImageUtils::scaleImage(mask, CGSizeMake(mask->size().width * r, mask->size().height * r));
    }
    if (mask && invertBlur_) mask = PPImageUtils::invertAlphaImage(mask, UIColor::whiteColor());
    if (mask) shapeBlurMaskImage_ = maskInStoredOrientation(mask, rotationMode_);
    blurGadgetView_->setAlpha(alphaVal_);
    updatePixelateFilter();
    placeHandlerUnderTrackedView();
}

void QNMoveBlurVC::updatePixelateFilter() {
    if (!srcAsset()) return;
    auto filter = partblur::makeFilter(currFilterEffect_, shapeBlurMaskImage_, rotationMode_, videoSize(),
                                       videoDuration(), factorSlider_ ? factorSlider_->value() : 0);
    if (!filter) return;
    // The matrix goes in before the filter becomes current, so whoever fetches the current filter
    // finds it already placed.
    filter->setTransformMatrix(updateTransformMatrix());
    QNBaseFilter::setCurrFilter(filter);
}

void QNMoveBlurVC::invert(const UIView& button) {
    moveFuncIndicator(button);
    invertBlur_ = !invertBlur_;
    updateShapeMask();
    if (invertBtn()) invertBtn()->setImage(UIImage::imageNamed(partblur::invertImageName(invertBlur_)), UIControlStateNormal);
}

void QNMoveBlurVC::changeFilterType(const QNFilterEffectPtr& effect) {
    if (!effect) return;
    currFilterEffect_ = effect;
    if (factorSlider_) partblur::applyEntryToSlider(*effect, *factorSlider_);
    updatePixelateFilter();
}

void QNMoveBlurVC::didChangedFactor() {
    if (factorSlider_) partblur::updateFactorOfFilter(currFilterEffect_, QNBaseFilter::getCurrFilter(), factorSlider_->value());
}

std::shared_ptr<UIView> QNMoveBlurVC::trackedView() const { return blurGadgetView_; }

// Gives the 16 matrix values in storage order; the compositor reads them back from positions 1 to
// 16 of a sample, behind the time.
std::vector<double> QNMoveBlurVC::recordSample() {
    const QNMatrix4 matrix = updateTransformMatrix();
    return std::vector<double>(matrix.begin(), matrix.end());
}

CGPoint QNMoveBlurVC::boundHandleCentre(CGPoint centre) {
    // The frame may leave the picture; the handle stays on the player.
    const CGRect picture = pictureInPlayerView();
    const double hh = recorder()->moveHandler()->bounds().size.height;
    const double top = CGRectGetMinY(picture) + hh / 2;
    // std::clamp needs an upper bound no smaller than the lower one. The std::max calls ensure
    // that even when the player is too short for the handle, and the lower bound then wins.
    centre.x = std::clamp(centre.x, CGRectGetMinX(picture), std::max(CGRectGetMinX(picture), CGRectGetMaxX(picture)));
    centre.y = std::clamp(centre.y, top, std::max(top, playerView()->bounds().size.height - hh / 2));
    return centre;
}

CGAffineTransform QNMoveBlurVC::preferredTransform() const {
    const auto track = PPVideoUtils::firstVideoTrack(srcAsset());
    return track ? track->preferredTransform() : CGAffineTransform{0, 0, 0, 0, 0, 0};
}

CGRect QNMoveBlurVC::cropPartRect() {
    if (!blurGadgetView_ || !coverView() || coverView()->bounds().size.width <= 0) return CGRectZero;
    const double r = videoSize().width / coverView()->bounds().size.width;
    // frame() of a turned view is its bounding box, which fits the mask because that was turned by
    // the same angle. A 100-point square at 45 degrees gives about 141 points, or 566 pixels at r
    // = 4.
    const CGRect f = blurGadgetView_->frame();
    return CGRectMake(f.origin.x * r, f.origin.y * r, f.size.width * r, f.size.height * r);
}

QNMatrix4 QNMoveBlurVC::updateTransformMatrix() {
    const CGSize mask = shapeBlurMaskImage_ && shapeBlurMaskImage_->CGImage()
                            ? CGSizeMake(static_cast<double>(shapeBlurMaskImage_->CGImage()->width()),
                                         static_cast<double>(shapeBlurMaskImage_->CGImage()->height()))
                            : CGSizeZero;
    return maskMatrix(cropPartRect(), videoSize(), mask, preferredTransform());
}

// The comparisons are exact, so a transform with b = 0.999 lands in row 3, as does the all-zero
// one used when there is no video track; both are then treated as upright.
int QNMoveBlurVC::matrixRow(CGAffineTransform t) {
    if (t.b == 1 && t.c == -1) return 0;
    if (t.a == -1 && t.d == -1) return 1;
    if (t.b == -1 && t.c == 1) return 2;
    return 3;
}

// The scales and offsets map a position in the stored frame, as a fraction of its size, to a
// position in the mask, where 0 to 1 spans the mask. They divide by the mask's sides, so an empty
// mask gives the identity.
QNMatrix4 QNMoveBlurVC::maskMatrix(CGRect crop, CGSize video, CGSize mask, CGAffineTransform preferred) {
    QNMatrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double MW = mask.width, MH = mask.height;
    if (MW <= 0 || MH <= 0) return identity;
    const double X = crop.origin.x, Y = crop.origin.y, W = crop.size.width, H = crop.size.height;
    const double VW = video.width, VH = video.height;
    double sx, sy, tx, ty;
    switch (matrixRow(preferred)) {
        // The stored frame is a quarter turn from the displayed one, so its horizontal axis uses
        // heights and Y, and its vertical axis widths and X. For a 1280 by 720 video, a 400-pixel
        // square crop and mask at (320, 160) gives scales 1.8 and 3.2 and offsets -0.4 and -1.4.
        case 0: sx = VH / MH, sy = VW / MW, tx = -Y / MH, ty = (X + W - VW) / MW; break;
        case 1: sx = VW / MW, sy = VH / MH, tx = (X + W - VW) / MW, ty = (Y + H - VH) / MH; break;
        case 2: sx = VH / MH, sy = VW / MW, tx = (Y + H - VH) / MH, ty = -X / MW; break;
        // Upright case: with a 1280-pixel width, X = 320 and a crop and mask 400 wide, sx = 3.2
        // and tx = -0.8, so 320 / 1280 = 0.25 maps to 0 and 720 / 1280 = 0.5625 maps to 1.
        default: sx = VW / MW, sy = VH / MH, tx = -X / MW, ty = -Y / MH; break;
    }
    return {static_cast<float>(sx), 0, 0, 0, 0, static_cast<float>(sy), 0, 0, 0, 0, 1, 0,
            static_cast<float>(tx), static_cast<float>(ty), 0, 1};
}
