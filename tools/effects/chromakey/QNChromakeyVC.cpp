/*
 * Runs the keying screen: taps, colour bar and sliders change the values kept here, and each
 * change is passed on to the current filter if there is one. The kept values are what
 * configureFilter gives to a new filter, so settings made before any filter exists are not lost.
 * Backgrounds go through the base class's addImage or selectAsset, and the placed picture comes
 * back through didPlaceSecondSource to the toolbar button. Opening a panel ends colour picking,
 * and only openColorPicker turns it on again.
 */
#include "tools/effects/chromakey/QNChromakeyVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNBackgroundPanel.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/chromakey/QNChromakeyFilter.h"
#include "tools/effects/chromakey/QNChromakeyVideoCompositor.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// These are positions in the toolbar, so the order must match the list in toolButtons;
// openColorPickerBtn and openBgImagePickerBtn index the built buttons with them.
enum Button { kColor, kBackground, kSensitivity, kSmoothing, kTime };

// Callbacks held by the screen's own controls would keep the screen alive if they captured it
// strongly. They capture this function instead and do nothing when it returns null.
std::function<std::shared_ptr<QNChromakeyVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNChromakeyVC>(weak.lock()); };
}

}  // namespace

class QNChromakeyVC::TwoDigits : public ValueTrackingSliderDataSource {
public:
    std::optional<std::string> sliderStringForValue(ValueTrackingSlider&, float value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return std::string(text);
    }
};

QNChromakeyVC::QNChromakeyVC() : twoDigits_(std::make_shared<TwoDigits>()) {}

void QNChromakeyVC::setupConfig() {
    QNSecondSourceVC::setupConfig();
    // Registers the class under the same name that compositorClass returns, so the name can be
    // resolved when a composition uses it.
    QNRegisterChromakeyCompositorClass();
    sensitivity_ = 0.2;
    smoothing_ = 0.1;
    // No colour yet: a filter configured in this state gets a nil key, which means keying off.
    chromakeyColor_.reset();
    pickupingColor_ = false;
}

void QNChromakeyVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    if (auto button = openColorPickerBtn()) {
        button->setBackgroundColor(UIColor::clearColor());
        button->layer()->setBorderWidth(1);
        button->layer()->setBorderColor(UIColor::colorWithWhite(0.8, 1)->CGColor());
    }
    if (auto button = openBgImagePickerBtn()) {
        button->setBackgroundColor(UIColor::blackColor());
        button->layer()->setBorderWidth(1);
        button->layer()->setBorderColor(UIColor::colorWithWhite(0.8, 1)->CGColor());
        button->setImage(nullptr, UIControlStateNormal);
    }
    // The background panel is taller than the work area: the player ends above it.
    initBackgroundPicker();
    // Must follow initBackgroundPicker, because playerViewBottom reads the panel's frame and falls
    // back to the work area's top without it.
    initPlayerView();
    // A marker from an earlier run is taken out first, so a repeated initView does not leave two.
    if (locationImageView_) locationImageView_->removeFromSuperview();
    locationImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
    locationImageView_->setImage(UIImage::imageNamed("btn_chromaPicker"));
    locationImageView_->setHidden(true);
    playerView()->videoPlayer()->addSubview(locationImageView_);
    // Comes last because it works on the player and its subviews and hides the marker, all of
    // which must exist by then.
    if (auto button = openColorPickerBtn()) openColorPicker(*button);
}

// Each entry's place must equal the enum value passed in it; moving one without the other would
// highlight or restyle the wrong button.
std::vector<QNToolFrameVC::ToolButton> QNChromakeyVC::toolButtons() {
    return {{"btn_chromaPicker", weakButtonAction(*this, kColor, &QNChromakeyVC::openColorPicker)},
            {"", weakButtonAction(*this, kBackground, &QNChromakeyVC::openBgImagePicker)},
            {"btn_strength", weakButtonAction(*this, kSensitivity, &QNChromakeyVC::openSensitivitySlider)},
            {"btn_blend_opacity", weakButtonAction(*this, kSmoothing, &QNChromakeyVC::openSmoothingSlider)},
            {"btn_time", weakButtonAction(*this, kTime, &QNChromakeyVC::openTimeSectionPicker)}};
}

// Null while the toolbar has too few buttons, so callers check the result.
std::shared_ptr<UIButton> QNChromakeyVC::openColorPickerBtn() const {
    return toolbarButtons().size() > kColor ? toolbarButtons()[kColor] : nullptr;
}

std::shared_ptr<UIButton> QNChromakeyVC::openBgImagePickerBtn() const {
    return toolbarButtons().size() > kBackground ? toolbarButtons()[kBackground] : nullptr;
}

void QNChromakeyVC::initValSliders() {
    initColorPickerBar();
    // The previous sliders are removed before being replaced, so calling this again leaves one of
    // each. The new ones start from the values kept in the screen.
    removeSubToolView(sensitivitySlider_);
    removeSubToolView(smoothingSlider_);
    sensitivitySlider_ = makeSlider(sensitivity_, true);
    smoothingSlider_ = makeSlider(smoothing_, false);
}

std::shared_ptr<ValueTrackingSlider> QNChromakeyVC::makeSlider(double value, bool sensitivity) {
    auto slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configFloatValSlider(*slider, 0, 0.5f, static_cast<float>(value));
    slider->setMaxFractionDigitsDisplayed(2);
    slider->setDataSource(twoDigits_);
    auto self = weakScreen(shared_from_this());
    // Dragging updates the stored value and the filter at every step, while didEdited waits for
    // the touch to be released inside the slider.
    slider->addTarget(
        [self, sensitivity](UIControl& control, UIControlEvents) {
            auto screen = self();
            if (!screen) return;
            const double changed = static_cast<UISlider&>(control).value();
            if (sensitivity)
                screen->onChangingSensitivity(changed);
            else
                screen->onChangingSmoothing(changed);
        },
        UIControlEventValueChanged);
    slider->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didEdited(); },
                      UIControlEventTouchUpInside);
    view()->addSubview(slider);
    addSubToolView(slider);
    return slider;
}

void QNChromakeyVC::initColorPickerBar() {
    removeSubToolView(colorPickerBar_);
    const double top = workAreaView()->frame().origin.y;
    colorPickerBar_ = std::make_shared<QNColorPickerBar>(CGRectMake(0, top, view()->bounds().size.width, rowHeight()));
    colorPickerBar_->showWithAlpha(true);
    colorPickerBar_->setSelectedColor(UIColor::colorWithWhite(0, 0));
    colorPickerBar_->setHidden(true);
    auto self = weakScreen(shared_from_this());
    colorPickerBar_->setDidSelectColorBlock([self](QNColorPickerBar& bar) {
        auto screen = self();
        if (!screen) return;
        screen->updateChromakeyColor(bar.selectedColor());
        // The marker shows where a tapped colour came from; a colour chosen on the bar has no such
        // place.
        if (screen->locationImageView_) screen->locationImageView_->setHidden(true);
    });
    view()->addSubview(colorPickerBar_);
    addSubToolView(colorPickerBar_);
}

void QNChromakeyVC::initBackgroundPicker() { QNReplaceBackgroundPicker(*this, bgPickerView_, 60); }

double QNChromakeyVC::playerViewBottom() const {
    const double workAreaTop = QNSecondSourceVC::playerViewBottom();
    // Smaller y is higher on the screen: with the work area at 500 and the panel's top at 440, the
    // player ends at 440.
    return bgPickerView_ ? std::min(workAreaTop, bgPickerView_->frame().origin.y) : workAreaTop;
}

// --- Panels -------------------------------------------------------------------------

void QNChromakeyVC::hideActiveViews() {
    QNSecondSourceVC::hideActiveViews();
    if (locationImageView_) locationImageView_->setHidden(true);
    // Since showPanels ends here, each panel opened through it stops picking; a later tap on the
    // video then leaves the key colour alone.
    pickupingColor_ = false;
}

void QNChromakeyVC::showPanels(const std::vector<std::shared_ptr<UIView>>& panels) {
    showViews(panels);
    if (playerView() && blendContainerView()) playerView()->videoPlayer()->bringSubviewToFront(blendContainerView());
    hideActiveViews();
}

void QNChromakeyVC::openColorPicker(const UIView& button) {
    // Playback stops so that the time read at a tap belongs to a frame standing still.
    if (playerView()) playerView()->stopAll();
    moveFuncIndicator(button);
    showPanels({colorPickerBar_});
    // These two steps must follow showPanels, which brings the container to the front and clears
    // the picking flag; done earlier, both would be undone.
    if (playerView() && blendContainerView()) playerView()->videoPlayer()->sendSubviewToBack(blendContainerView());
    pickupingColor_ = true;
}

void QNChromakeyVC::openBgImagePicker(const UIView& button) {
    moveFuncIndicator(button);
    if (!bgPickerView_) return;
    // A second press closes the panel. Closing only hides it and touches neither the other panels
    // nor the picking flag.
    if (bgPickerView_->isHidden())
        showPanels({bgPickerView_});
    else
        bgPickerView_->setHidden(true);
}

void QNChromakeyVC::openSensitivitySlider(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({sensitivitySlider_});
}

void QNChromakeyVC::openSmoothingSlider(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({smoothingSlider_});
}

// --- The key colour ------------------------------------------------------------------

void QNChromakeyVC::tapBlendContainerView(UIGestureRecognizer& recognizer) {
    if (pickupingColor_ && playerView() && blendContainerView()) {
        const CGPoint point = recognizer.locationInView(blendContainerView().get());
        // The frame is taken from the source asset, not from the keyed preview, so a tap on an
        // area already replaced still finds the original colour.
        const auto frame = PPVideoUtils::captureImageFromVideo(srcAsset(), playerView()->currTime());
        const double r = ratioOfPixel2Point();
        // The tap is in points and the frame in pixels: with a ratio of 2, a tap at (100, 50)
        // reads pixel (200, 100).
        const auto color = UIImageGIF::colorAtPixel(frame, CGPointMake(point.x * r, point.y * r));
        if (color && colorPickerBar_) colorPickerBar_->seekColor(color);
        // Runs for a null colour too, which switches keying off; the bar is moved only when a
        // colour was found.
        updateChromakeyColor(color);
        if (locationImageView_) {
            locationImageView_->setFrame(CGRectMake(point.x, point.y, 20, 20));
            locationImageView_->setHidden(false);
        }
    }
    // The base handler gets the tap whether or not a colour was picked.
    QNSecondSourceVC::tapBlendContainerView(recognizer);
}

void QNChromakeyVC::updateChromakeyColor(const UIColorPtr& color) {
    // Stored before addImage, because a filter made on the way is set up by configureFilter, which
    // reads this member.
    chromakeyColor_ = color;
    if (auto button = openColorPickerBtn()) button->setBackgroundColor(color ? color : UIColor::clearColor());
    // Without a filter, a black picture of the video's size is placed to bring one into being. The
    // filter is then looked up again, as it may still be missing.
    if (!getCurrChromakeyFilter()) addImage(PPImageUtils::createPureColorImage(videoSize(), UIColor::blackColor()));
    if (auto filter = getCurrChromakeyFilter()) filter->setChromakeyColor(color);
    didEdited();
}

// --- The background --------------------------------------------------------------------

void QNChromakeyVC::didSelectBackground(const BackgroundImageInfoPtr& info) {
    if (!info) return;
    if (!isPreviewPaused()) stopSomething();
    // Only pictures and video are handled here: type 1 is scaled to the video size, type 2 is
    // tiled over it, and type 3 opens the asset choice. Plain colours, type 0, are left to
    // didSelectBackgroundAtLast.
    switch (info->imageType) {
        case 1:
            addImage(PPImageUtils::scaleImage(UIImage::imageWithContentsOfFile(info->imagePath), videoSize()));
            break;
        case 2:
            addImage(PPImageUtils::getTiledImage(UIImage::imageWithContentsOfFile(info->imagePath), 2, videoSize()));
            break;
        case 3: selectAsset(); break;
        default: break;
    }
}

void QNChromakeyVC::didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) {
    if (!info) return;
    if (!isPreviewPaused()) stopSomething();
    if (info->imageType == 0 && info->bgColor) addImage(PPImageUtils::createPureColorImage(videoSize(), info->bgColor));
}

void QNChromakeyVC::didPlaceSecondSource(const std::shared_ptr<const UIImage>& picture) {
    updateBgImagePickerBtn(picture);
}

void QNChromakeyVC::updateBgImagePickerBtn(const std::shared_ptr<const UIImage>& image) {
    auto button = openBgImagePickerBtn();
    if (!button || !image) return;
    const double w = image->size().width, h = image->size().height;
    // Also keeps the division below away from zero.
    if (w < 1 || h < 1) return;
    // The shorter side becomes three button widths. For a button 40 wide and a 1920 x 1080 picture
    // the factor is 120 / 1080, giving 213 x 120, and the crop then takes 120 x 120 from x = 46.
    const double factor = 3 * button->bounds().size.width / std::min(w, h);
    // Whole pixels, so the square stays square.
    auto scaled = PPImageUtils::scaleImage(image, CGSizeMake(std::round(w * factor), std::round(h * factor)));
    if (!scaled) return;
    const CGSize size = scaled->size();
    if (size.width != size.height) {
        const double side = std::min(size.width, size.height);
        scaled = PPImageUtils::imageFromImage(scaled, CGRectMake(std::floor((size.width - side) / 2),
                                                                 std::floor((size.height - side) / 2), side, side));
    }
    button->setImage(scaled, UIControlStateNormal);
}

// --- Thresholds and filter ---------------------------------------------------------------

void QNChromakeyVC::onChangingSensitivity(double value) {
    // Kept even when there is no filter, so that configureFilter can apply it later.
    sensitivity_ = value;
    if (auto filter = getCurrChromakeyFilter()) filter->setSensitivity(value);
}

void QNChromakeyVC::onChangingSmoothing(double value) {
    smoothing_ = value;
    if (auto filter = getCurrChromakeyFilter()) filter->setSmoothing(value);
}

std::shared_ptr<QNChromakeyFilter> QNChromakeyVC::getCurrChromakeyFilter() const {
    // The current filter is shared through QNBaseFilter and may be of another kind; the cast then
    // gives null, as it does when there is none.
    return std::dynamic_pointer_cast<QNChromakeyFilter>(QNBaseFilter::getCurrFilter());
}

std::shared_ptr<QNSecondSourceFilter> QNChromakeyVC::currentFilter() const { return getCurrChromakeyFilter(); }

std::shared_ptr<QNSecondSourceFilter> QNChromakeyVC::makeFilter() const { return std::make_shared<QNChromakeyFilter>(); }

void QNChromakeyVC::configureFilter(QNSecondSourceFilter& filter) {
    // The unchecked cast relies on makeFilter, which creates only this type. Setting the key here
    // also replaces the process-wide colour, so one left by an earlier screen does not carry over.
    auto& keyer = static_cast<QNChromakeyFilter&>(filter);
    keyer.setSensitivity(sensitivity_);
    keyer.setSmoothing(smoothing_);
    keyer.setChromakeyColor(chromakeyColor_);
}
