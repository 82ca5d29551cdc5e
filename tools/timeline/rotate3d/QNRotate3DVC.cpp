/*
 * Keeps three angles and a scale, set by sliders, and turns them into one 3-D transform that is
 * used twice: on the player's layer for the preview and in a new filter for the export. Each
 * slider change stores its value and calls rotateView, which refreshes the preview and the label.
 * The chosen background lives only in the image view behind the player, where buildFilter picks it
 * up. On Done, the filter is installed first, then the composition is built and exported.
 * Callbacks hold the screen weakly, so a late one finds nothing and does nothing.
 */
#include "tools/timeline/rotate3d/QNRotate3DVC.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "tools/common/QNBackgroundPanel.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/rotate3d/QNRotate3DFilter.h"
#include "tools/timeline/rotate3d/QNRotate3DVideoCompositor.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Returns null when the screen is gone or is of another type, so callers test the result before
// use.
std::shared_ptr<QNRotate3DVC> screenOf(const std::weak_ptr<UIViewController>& weak) {
    return std::dynamic_pointer_cast<QNRotate3DVC>(weak.lock());
}
}  // namespace

void QNRotate3DVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    QNRegisterRotate3DCompositorClass();
    workAreaViewHeight_ = rowHeight_;
    // exportVideo derives the reported size from this copy, so it has to be taken before Done can
    // be used.
    renderSize_ = videoSize();
    currScale_ = 1;
    currXAngle_ = currYAngle_ = currZAngle_ = 0;
    glDist_ = 4;
}

// The work area comes before the player and the label, because both are placed from slidersTop(),
// which reads the work area's top edge.
void QNRotate3DVC::initView() {
    initTopToolbar();
    initWorkAreaView();
    initPlayerView();
    initRotateInfoLbl();
    initBackgroundPicker();
}

std::shared_ptr<UIButton> QNRotate3DVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNRotate3DVC::initTopToolbar() {
    initTopToolbarWithAction(weakAction(*this, &QNRotate3DVC::exportVideo), titleStr());
    if (bgButton_) bgButton_->removeFromSuperview();
    bgButton_.reset();
    const auto done = doneButton();
    if (!done || !topToolbar()) return;
    bgButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    bgButton_->setFrame(done->frame());
    // The button has Done's size and its centre lies 0.6 widths left of Done's edge, which leaves
    // a gap of 0.1 widths. With Done 50 wide at x = 320, the centre is at 290 and the right edge
    // at 315.
    bgButton_->setCenter({done->left() - 0.6 * done->width(), done->center().y});
    bgButton_->setImage(UIImage::imageNamed("btn_background"), UIControlStateNormal);
    bgButton_->addTarget(weakAction(*this, &QNRotate3DVC::openBgImagePicker), UIControlEventTouchUpInside);
    // The position was worked out in the coordinates of Done's superview, so the button has to
    // join that same view.
    done->superview() ? done->superview()->addSubview(bgButton_) : topToolbar()->addSubview(bgButton_);
}

// Each index passed to `open` must equal the entry's place in this list, because the tap uses it
// to look up the button that is handed to the action as its sender.
std::vector<QNToolFrameVC::ToolButton> QNRotate3DVC::toolButtons() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto open = [weak](size_t index, void (QNRotate3DVC::*action)(const UIView&)) {
        return [weak, index, action] {
            auto screen = screenOf(weak);
            if (screen && index < screen->toolbarButtons().size()) ((*screen).*action)(*screen->toolbarButtons()[index]);
        };
    };
    return {{"btn_zoomout", open(0, &QNRotate3DVC::openScaleSlider)},
            {"btn_rotate_x", open(1, &QNRotate3DVC::openXSlider)},
            {"btn_rotate_y", open(2, &QNRotate3DVC::openYSlider)},
            {"btn_rotate_z", open(3, &QNRotate3DVC::openZSlider)},
            {"btn_rotate_reset", open(4, &QNRotate3DVC::resetValues)}};
}

// One row above the work area. Without a work area, its top is worked out from the usable bottom
// and the configured height.
double QNRotate3DVC::slidersTop() const {
    return (workAreaView() ? workAreaView()->top() : usableBottom() - workAreaViewHeight_) - rowHeight_;
}

// All sliders get the same place, so only one may be shown at a time. The screen must already be
// owned by a shared_ptr, since shared_from_this() is called here.
std::shared_ptr<ValueTrackingSlider> QNRotate3DVC::makeSlider(float min, float max, float value,
                                                              void (QNRotate3DVC::*changed)(float)) {
    auto slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configCommonSlider(*slider);
    CGRect frame = slider->frame();
    frame.origin.y = slidersTop();
    slider->setFrame(frame);
    // The range goes in before the value, because a slider clamps its value to the current range:
    // -180 would not survive a range of 0 to 1.
    slider->setMinimumValue(min);
    slider->setMaximumValue(max);
    slider->setValue(value);
    slider->setDataSource(std::dynamic_pointer_cast<ValueTrackingSliderDataSource>(shared_from_this()));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    slider->addTarget(
        [weak, changed](UIControl& control, UIControlEvents) {
            if (auto screen = screenOf(weak)) ((*screen).*changed)(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
    view()->addSubview(slider);
    addSubToolView(slider);
    return slider;
}

// Drops the sliders of an earlier call before making new ones. The starting values, 1 for scale
// and 0 for the angles, match those in setupConfig, so no transform has to be applied here.
void QNRotate3DVC::initValSliders() {
    for (auto* slider : {&xSlider_, &ySlider_, &zSlider_, &scaleSlider_}) removeSubToolView(*slider);
    scaleSlider_ = makeSlider(0.5f, 1.5f, 1, &QNRotate3DVC::didChangedScaleSlider);
    xSlider_ = makeSlider(-180, 180, 0, &QNRotate3DVC::didChangedXSlider);
    ySlider_ = makeSlider(-180, 180, 0, &QNRotate3DVC::didChangedYSlider);
    zSlider_ = makeSlider(-180, 180, 0, &QNRotate3DVC::didChangedZSlider);
}

void QNRotate3DVC::initPlayerView() {
    if (destVideoAreaView_) destVideoAreaView_->removeFromSuperview();
    if (borderAreaView_) borderAreaView_->removeFromSuperview();
    initPlayerViewAbove(slidersTop());
    // A turned or enlarged picture can reach past its own frame; clipping keeps it inside the
    // player view.
    playerView()->setClipsToBounds(true);
    const auto& picture = playerView()->videoPlayer();
    // Measured on the freshly made player, before any turn is applied to it. The outline keeps
    // this rectangle, and rotateView later takes its width as the unturned picture's width.
    const CGRect area = picture->convertRectToView(picture->bounds(), view().get());
    destVideoAreaView_ = std::make_shared<UIImageView>(area);
    destVideoAreaView_->setBackgroundColor(UIColor::blackColor());
    // Without a choice by the user, this black image is also what buildFilter hands to the filter.
    destVideoAreaView_->setImage(PPImageUtils::createPureColorImage(videoSize(), UIColor::blackColor()));
    view()->insertSubviewBelow(destVideoAreaView_, playerView());
    borderAreaView_ = std::make_shared<UIView>(area);
    // Lets touches through to the views under the outline.
    borderAreaView_->setUserInteractionEnabled(false);
    borderAreaView_->layer()->setBorderWidth(1);
    borderAreaView_->layer()->setBorderColor(UIColor::redColor()->CGColor());
    view()->addSubview(borderAreaView_);
}

void QNRotate3DVC::initRotateInfoLbl() {
    if (rotateInfoLbl_) rotateInfoLbl_->removeFromSuperview();
    const double width = 200, height = 25;
    rotateInfoLbl_ = std::make_shared<UILabel>(
        CGRectMake((view()->bounds().size.width - width) / 2, slidersTop() - 10 - height, width, height));
    rotateInfoLbl_->setTextColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    rotateInfoLbl_->setTextAlignment(NSTextAlignmentCenter);
    rotateInfoLbl_->setFont(UIFont::systemFontOfSize(0.6 * height));
    rotateInfoLbl_->setAdjustsFontSizeToFitWidth(true);
    view()->addSubview(rotateInfoLbl_);
    updateRotateInfoLbl();
}

void QNRotate3DVC::initBackgroundPicker() { QNReplaceBackgroundPicker(*this, bgPickerView_, 60); }

// --- Panels ------------------------------------------------------------------------

void QNRotate3DVC::openScaleSlider(const UIView& button) {
    moveFuncIndicator(button);
    showViews({scaleSlider_});
}

void QNRotate3DVC::openXSlider(const UIView& button) {
    moveFuncIndicator(button);
    showViews({xSlider_});
}

void QNRotate3DVC::openYSlider(const UIView& button) {
    moveFuncIndicator(button);
    showViews({ySlider_});
}

void QNRotate3DVC::openZSlider(const UIView& button) {
    moveFuncIndicator(button);
    showViews({zSlider_});
}

// Setting a slider's value in code does not fire its change action, so the angles and scale are
// reset directly and the preview is refreshed once at the end. The chosen background stays.
void QNRotate3DVC::resetValues(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    currXAngle_ = currYAngle_ = currZAngle_ = 0;
    currScale_ = 1;
    for (const auto& slider : {xSlider_, ySlider_, zSlider_})
        if (slider) slider->setValue(0);
    if (scaleSlider_) scaleSlider_->setValue(1);
    rotateView();
}

void QNRotate3DVC::openBgImagePicker() {
    if (!bgPickerView_) return;
    // Opening goes through showViews, so that an open slider gives way; closing only hides the
    // picker.
    if (bgPickerView_->isHidden())
        showViews({bgPickerView_});
    else
        bgPickerView_->setHidden(true);
}

// The scale slider is recognised by its address and shows two decimals, such as 1.25. The angle
// sliders show whole degrees, cut toward zero: 89.7 reads 89.
std::optional<std::string> QNRotate3DVC::sliderStringForValue(ValueTrackingSlider& slider, float value) {
    char text[32];
    if (&slider == scaleSlider_.get())
        std::snprintf(text, sizeof text, "%.2f", value);
    else
        std::snprintf(text, sizeof text, "%d\u02DA", static_cast<int>(value));
    return std::string(text);
}

// --- The transform -------------------------------------------------------------------

void QNRotate3DVC::didChangedXSlider(float value) {
    // The sliders work in degrees and the transform in radians: 90 becomes about 1.571.
    currXAngle_ = static_cast<float>(value * kPi / 180);
    rotateView();
}

void QNRotate3DVC::didChangedYSlider(float value) {
    currYAngle_ = static_cast<float>(value * kPi / 180);
    rotateView();
}

void QNRotate3DVC::didChangedZSlider(float value) {
    currZAngle_ = static_cast<float>(value * kPi / 180);
    rotateView();
}

void QNRotate3DVC::didChangedScaleSlider(float value) {
    currScale_ = value;
    rotateView();
}

// k depends on the caller's units: points for the preview, quad units for the export.
CATransform3D QNRotate3DVC::getTransform3DWithM34(double k, double s) const {
    return transform3D(currXAngle_, currYAngle_, currZAngle_, k, s);
}

// Each Core Animation call puts its step in front, so a point is turned about Z, then Y, then X,
// then scaled, and meets the perspective last. Changing the order of calls changes the picture as
// soon as two angles are not zero.
CATransform3D QNRotate3DVC::transform3D(double xAngle, double yAngle, double zAngle, double k, double s) {
    CATransform3D transform = CATransform3DIdentity;
    // A point at depth z gets w = 1 + k·z, and x and y are divided by w. With k = -0.25 and z = 2,
    // w is 0.5 and the point appears twice as far from the centre. Since m33 is also k, the depth
    // comes out as w - 1.
    transform.m33 = k;
    transform.m34 = k;
    transform = CATransform3DScale(transform, s, s, s);
    transform = CATransform3DRotate(transform, xAngle, 1, 0, 0);
    transform = CATransform3DRotate(transform, yAngle, 0, 1, 0);
    return CATransform3DRotate(transform, zAngle, 0, 0, 1);
}

void QNRotate3DVC::rotateView() {
    if (playerView() && playerView()->videoPlayer() && borderAreaView_ && borderAreaView_->width() > 0) {
        // Puts the eye two picture widths away, as in the export. For a width of 300 points, k is
        // -1/600; the export's quad is 2 units wide and uses -1/4, which is the same ratio. The
        // width test above prevents a division by zero.
        const double k = -1 / (glDist_ * 0.5 * borderAreaView_->width());
        playerView()->videoPlayer()->layer()->setTransform(getTransform3DWithM34(k, currScale_));
    }
    updateRotateInfoLbl();
}

// Reads the sliders, which already hold degrees. A slider that does not exist yet counts as 0, so
// the label can be made before them.
void QNRotate3DVC::updateRotateInfoLbl() {
    if (!rotateInfoLbl_) return;
    auto degrees = [](const std::shared_ptr<ValueTrackingSlider>& slider) { return slider ? slider->value() : 0.0; };
    char text[96];
    // "%0.f" prints no decimals and rounds: 44.6 shows as 45.
    std::snprintf(text, sizeof text, "X: %0.f\u02DA    Y: %0.f\u02DA    Z: %0.f\u02DA", degrees(xSlider_),
                  degrees(ySlider_), degrees(zSlider_));
    rotateInfoLbl_->setText(text);
}

// --- The background -------------------------------------------------------------------

void QNRotate3DVC::showBackground(const std::shared_ptr<const UIImage>& image) {
    // A null image leaves the former background in place. Callers bring the image to the video's
    // size beforehand.
    if (!image || !destVideoAreaView_) return;
    destVideoAreaView_->setImage(image);
}

void QNRotate3DVC::didSelectBackground(const BackgroundImageInfoPtr& info) {
    if (!info) return;
    switch (info->imageType) {
        case 0:
            if (info->bgColor) showBackground(PPImageUtils::createPureColorImage(videoSize(), info->bgColor));
            break;
        case 1: showBackground(PPImageUtils::scaleImage(UIImage::imageWithContentsOfFile(info->imagePath), videoSize())); break;
        case 2:
            showBackground(PPImageUtils::getTiledImage(UIImage::imageWithContentsOfFile(info->imagePath), 2, videoSize()));
            break;
        // Nothing changes yet: the background is replaced only when the picker reports a photo.
        case 3: openPhoto(); break;
        default: break;
    }
}

// A tapped swatch and the wheel's last colour are choices like any other.
void QNRotate3DVC::didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) { didSelectBackground(info); }

void QNRotate3DVC::openPhoto() {
    auto picker = std::make_shared<QNVidAndImagePickerVC>();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    picker->didSelectedImageBlock = [weak](const std::shared_ptr<const UIImage>& image) {
        auto screen = screenOf(weak);
        if (!screen) return;
        if (!image || image->size().width < 1 || image->size().height < 1) {
            std::fprintf(stderr, "The chosen photo could not be read; nothing changed.\n");
            return;
        }
        screen->showBackground(PPImageUtils::scaleImage(image, screen->videoSize()));
    };
    presentViewController(picker, true);
}

// --- Export ----------------------------------------------------------------------------

void QNRotate3DVC::buildFilter() {
    // Each export gets a new filter, so later changes on the screen cannot reach one that is
    // already rendering.
    auto filter = std::make_shared<QNRotate3DFilter>();
    filter->setBgImage(destVideoAreaView_ ? destVideoAreaView_->image() : nullptr);
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()), PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    filter->setupMatrixBy3DTransform(getTransform3DWithM34(-1 / glDist_, currScale_));
    // Installed last, so that the current filter is never a half-configured one.
    QNBaseFilter::setCurrFilter(filter);
}

void QNRotate3DVC::buildComposition() {
    if (!hasPicture()) return;
    buildFilter();
    stopSomething();
    // The compositor is given by name, so this string has to match the class registered in
    // setupConfig.
    buildOneInstructionComposition("QNRotate3DVideoCompositor");
}

void QNRotate3DVC::exportVideo() {
    // A second tap during an export has to stop here, because building again would replace the
    // current filter while frames are being rendered.
    if (isExporting() || !hasPicture()) return;
    buildComposition();
    if (!composition_ || !videoComposition_) return;
    stopSomething();
    // The result screen shows what the writer makes of the size.
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(renderSize_));
    exportComposition();
}
