/*
 * Runs the magnifier screen: a lens view on the cover over the picture is measured, turned into
 * video pixels and handed to the current filter as its area size and shape. The lens position
 * takes another path: recordSample supplies it while a path is recorded, and the compositor puts
 * it into the filter for each frame. Scale and display location are kept here as well as in the
 * filter, so that a filter made for another source starts with the same choices. The cover view
 * must exist before the lens, and the lens before a shape can be applied.
 */
#include "tools/overlay/magnifier/QNMagnifierVC.h"

#include <algorithm>

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNPathRecorder.h"
#include "tools/common/QNWeakAction.h"
#include "tools/overlay/magnifier/QNGadgetView.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"
#include "tools/overlay/magnifier/QNMagnifierVideoCompositor.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {

// The values index toolbarButtons(), so their order must match the list that toolButtons returns.
enum Button { kShapes, kStrength, kLocation, kSpeed, kPreview };

// Button and slider callbacks hold the screen through this weak pointer, since the screen owns
// those controls and a strong capture would keep both alive. The result is null once the screen is
// gone, so callers test it first.
std::function<std::shared_ptr<QNMagnifierVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNMagnifierVC>(weak.lock()); };
}

}  // namespace

// Walks the corners clockwise from the top left, then goes to the lens itself; 4 and unknown
// values return to 0.
long QNMagnifierVC::nextDisplayLocation(long location) {
    switch (location) {
        case 0: return 1;
        case 1: return 3;
        case 3: return 2;
        case 2: return 4;
        default: return 0;
    }
}

const char* QNMagnifierVC::displayLocationImageName(long location) {
    switch (location) {
        case 1: return "btn_location_tr";
        case 2: return "btn_location_bl";
        case 3: return "btn_location_br";
        case 4: return "btn_location_move";
        default: return "btn_location_tl";
    }
}

void QNMagnifierVC::setupConfig() {
    QNPathRecordingVC::setupConfig();
    QNRegisterMagnifierCompositorClass();
    allShapeFilePath_ = getAllShapeFilePath();
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    alphaVal_ = 0.5;
    displayLocationType_ = 0;
    scaleOfMagnifier_ = 2.0;
}

std::shared_ptr<UIView> QNMagnifierVC::trackedView() const { return gadgetView_; }

// The compositor reads these two as elements 1 and 2 of a sample, behind the time, and uses them
// as the area's origin in video pixels.
std::vector<double> QNMagnifierVC::recordSample() {
    const CGRect rect = cropPartRect();
    return {static_cast<float>(rect.origin.x), static_cast<float>(rect.origin.y)};
}

CGPoint QNMagnifierVC::boundHandleCentre(CGPoint centre) {
    // The whole lens stays on the picture.
    const CGRect picture = pictureInPlayerView();
    const CGSize lens = gadgetView_->getRealFrame().size;
    const double hh = recorder()->moveHandler()->bounds().size.height;
    // The handle hangs below the lens, so the lens's bottom edge is at centre.y - hh / 2. With a
    // picture from y 100 to 500, a lens 60 high and a handle 40 high, the centre may run from 180
    // to 520.
    const double left = CGRectGetMinX(picture) + lens.width / 2, top = CGRectGetMinY(picture) + hh / 2 + lens.height;
    // The inner max keeps the upper bound from falling below the lower one when the lens is larger
    // than the picture; std::clamp is undefined for reversed bounds.
    centre.x = std::clamp(centre.x, left, std::max(left, CGRectGetMaxX(picture) - lens.width / 2));
    centre.y = std::clamp(centre.y, top, std::max(top, CGRectGetMaxY(picture) + hh / 2));
    return centre;
}

void QNMagnifierVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // The lens is made anew for the new picture; the recorded path stays.
    if (gadgetView_) gadgetView_->removeFromSuperview();
    // addShapeGadgetView builds a lens only when this pointer is null; otherwise it would carry
    // the old frame over to the new cover.
    gadgetView_.reset();
    QNToolFrameVC::updateWithAsset(std::move(asset));
}

// The order matters: initPlayerView reads the factor slider's frame, addShapeGadgetView needs the
// cover view, and updateShapeMask does nothing until there is a lens.
void QNMagnifierVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView();
    showViews({shapesView()});
    if (!toolbarButtons().empty()) moveFuncIndicator(*toolbarButtons()[kShapes]);
    initPlayerView();
    addShapeGadgetView();
    if (firstImageView()) shapeDidSelected(*firstImageView());
}

std::vector<QNToolFrameVC::ToolButton> QNMagnifierVC::toolButtons() {
    // The slider is looked up at the tap, so one rebuilt by initValSliders is the one shown.
    auto openStrength = [](QNMagnifierVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.factorSlider_});
    };
    auto openSpeed = [](QNMagnifierVC& screen, const UIView& button) {
        screen.moveFuncIndicator(button);
        screen.showViews({screen.playSpeedSlider()});
    };
    auto preview = [](QNMagnifierVC& screen, const UIView&) { screen.previewVideo(); };
    return {{"btn_shapes", weakButtonAction(*this, kShapes, &QNMagnifierVC::openShapePicker)},
            {"btn_strength", weakButtonAction(*this, kStrength, openStrength)},
            {displayLocationImageName(displayLocationType_),
             weakButtonAction(*this, kLocation, &QNMagnifierVC::updateDisplayLocation)},
            {"btn_speed", weakButtonAction(*this, kSpeed, openSpeed)},
            {"btn_vid_preview_big", weakButtonAction(*this, kPreview, preview)}};
}

const std::shared_ptr<UIButton>& QNMagnifierVC::adjustDisplayLocationBtn() const {
    // The function returns a reference, so the case of too few buttons needs a null pointer that
    // outlives the call.
    static const std::shared_ptr<UIButton> none;
    return toolbarButtons().size() > kLocation ? toolbarButtons()[kLocation] : none;
}

void QNMagnifierVC::initValSliders() {
    removeSubToolView(factorSlider_);
    factorSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configIntValSlider(*factorSlider_, 1, 5, static_cast<int>(scaleOfMagnifier_));
    // The setup call takes a whole number, so a scale of 2.6 goes in as 2; this then passes the
    // fraction too.
    factorSlider_->setValue(static_cast<float>(scaleOfMagnifier_));
    placeSliderAboveBar(factorSlider_);
    auto self = weakScreen(shared_from_this());
    factorSlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedScale(); },
                             UIControlEventTouchUpInside);
    initPlaySpeedSlider();
}

void QNMagnifierVC::initPlayerView() {
    initRecordingPlayerView(factorSlider_->frame().origin.y);
}

void QNMagnifierVC::addShapeGadgetView() {
    if (!coverView()) return;
    if (gadgetView_) {
        if (gadgetView_->superview() != coverView()) coverView()->addSubview(gadgetView_);
    } else {
        const CGSize picture = coverView()->bounds().size;
        // A tenth of the shorter side, but at least 20 points: a 600 x 400 cover gives 40, a 300 x
        // 160 cover gives 20 instead of 16.
        const double side = std::max(20.0, 0.1 * std::min(picture.width, picture.height));
        gadgetView_ = std::make_shared<QNGadgetView>(
            CGRectMake((picture.width - side) / 2, (picture.height - side) / 2, side, side));
        gadgetView_->setMinLength(10);
        gadgetView_->setMaxLength(100);
        gadgetView_->setAlpha(alphaVal_);
        coverView()->addSubview(gadgetView_);
    }
    placeHandlerUnderTrackedView();
    updateMagnifierFilter();
}

void QNMagnifierVC::scaleTrackedView(double factor) {
    if (gadgetView_) gadgetView_->scaleView(factor);
}

void QNMagnifierVC::updateShapeMask() {
    if (!gadgetView_) return;
    const auto& paths = allShapeFilePath();
    // A negative index counts as the first shape; one past the end of the list keeps the previous
    // mask.
    const size_t index = static_cast<size_t>(std::max(0L, selectedShapeIndex()));
    if (index < paths.size()) shapeMaskImage_ = shapeImage(paths[index]);
    gadgetView_->shapeImageView()->setImage(shapeMaskImage_);
    updateMagnifierFilter();
    placeHandlerUnderTrackedView();
}

std::shared_ptr<QNMagnifierBaseFilter> QNMagnifierVC::currentMagnifierFilter() const {
    return std::dynamic_pointer_cast<QNMagnifierBaseFilter>(QNBaseFilter::getCurrFilter());
}

void QNMagnifierVC::updateMagnifierFilter() {
    auto filter = currentMagnifierFilter();
    // A filter left from another source keeps that source's rotation and size.
    if (!filter || filterSource_.lock() != srcAsset()) {
        // Scale and location are set only on a new filter, because their own handlers update an
        // existing one. Size and mask are sent on each call that finds a lens.
        filter = std::make_shared<QNPartScaleFilter>();
        filter->configByRotationMode(rotationMode_, videoSize(), static_cast<float>(videoDuration()));
        filter->setScaleOfMagnifier(scaleOfMagnifier_);
        filter->setDisplayLocationType(displayLocationType_);
        filterSource_ = srcAsset();
        QNBaseFilter::setCurrFilter(filter);
    }
    if (!gadgetView_ || !coverView()) return;
    const CGRect lens = cropPartRect();
    filter->setSelectedAreaSize(lens.size);
    filter->setShapeMaskImage(shapeMaskImage_);
}

CGRect QNMagnifierVC::cropPartRect() {
    if (!gadgetView_ || !coverView() || coverView()->bounds().size.width <= 0) return CGRectZero;
    // One ratio serves both axes, so the cover must have the video's proportions. A 1920 pixel
    // wide video on a 384 point cover gives 5, and a lens at (10, 20) with side 40 becomes (50,
    // 100) with side 200.
    const double r = videoSize().width / coverView()->bounds().size.width;
    const CGRect f = gadgetView_->getRealFrame();
    return CGRectMake(f.origin.x * r, f.origin.y * r, f.size.width * r, f.size.height * r);
}

void QNMagnifierVC::updateDisplayLocation(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    displayLocationType_ = nextDisplayLocation(displayLocationType_);
    if (adjustDisplayLocationBtn())
        adjustDisplayLocationBtn()->setImage(UIImage::imageNamed(displayLocationImageName(displayLocationType_)),
                                             UIControlStateNormal);
    if (auto filter = currentMagnifierFilter()) filter->setDisplayLocationType(displayLocationType_);
}

void QNMagnifierVC::didChangedScale() {
    // Kept even when no filter is installed, so that the next one made starts with it.
    scaleOfMagnifier_ = factorSlider_->value();
    if (auto filter = currentMagnifierFilter()) filter->setScaleOfMagnifier(scaleOfMagnifier_);
}

