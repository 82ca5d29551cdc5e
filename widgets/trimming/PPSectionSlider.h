#pragma once
// The mechanics that the section picker, the trimmer and the section view
// share: a thumbnail strip between two draggable thumbs, whitened masks
// outside the section, a slide window over it, moving time labels (parted
// about the section's middle when a short section would overprint them) and,
// depending on the style, fixed labels of the whole asset, four 0.1 s step
// buttons and a keep/cut segmented control. The slider builds its views into
// a host view and tells the host what happened through hooks; the host turns
// them into its own blocks or delegate calls.
//
// Times come from the geometry: start = D x left mask width / F, end =
// D x (1 - right mask width / F), clamped to [0, D]. A duration that is zero
// or not finite, or a strip with no width, gives a slider whose thumbs,
// window and steps do nothing (every frame stays finite). Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"

#include <functional>
#include <memory>

class AVAsset;
class UIButton;
class UIGestureRecognizer;
class UILabel;
class UISegmentedControl;
class UIView;

struct PPSectionSliderStyle {
    double stripTop = 0.3;           // fractions of the view's height
    double stripHeight = 0.7;
    double timeLabelHeight = 0.3;
    double movingLabelTop = 0;
    double reservedTime = 0.2;       // the shortest section, seconds
    bool thumbsAlwaysDraggable = false;
    bool fixedLabelsAndSteps = false;  // fixed labels under the strip, step buttons, arrows
    double buttonHeight = 0.2;

    // The editing style of the trimmer and the section view: a 0.5 s shortest
    // section, thumbs always draggable, fixed labels and step buttons.
    static PPSectionSliderStyle editor();
};

struct PPSectionSliderHooks {
    std::function<void()> onReady;
    std::function<void()> startChanging;   // the left thumb moved
    std::function<void()> endChanging;     // the right thumb moved
    std::function<void()> windowChanging;  // the window moved
    std::function<void()> endEditing;      // a drag ended or a step applied
    std::function<void(long index)> segmentChanged;
};

class PPSectionSlider : public std::enable_shared_from_this<PPSectionSlider> {
public:
    PPSectionSlider(PPSectionSliderStyle style, PPSectionSliderHooks hooks)
        : style_(style), hooks_(std::move(hooks)) {}

    // Sizes from the host's frame and the asset's duration.
    void computeParameters(CGSize viewSize, double durationSeconds);
    // Builds strip, masks, window, thumbs and labels (and the steps and
    // arrows when the style has them) into the host. Returns the strip.
    std::shared_ptr<UIView> build(UIView& host, const UIColorPtr& themeColor);
    // Measures the asset (its size, and its duration or 0 when that is not
    // finite), sizes the slider from the host's frame, builds it and fills
    // the strip with the asset's thumbnails.
    struct AssetMeasure {
        CGSize videoSize;
        double duration;
    };
    AssetMeasure buildForAsset(UIView& host, const std::shared_ptr<AVAsset>& asset, const UIColorPtr& themeColor);
    // The keep/cut control in the button row, index 0 selected.
    void buildSegment(UIView& host, const UIColorPtr& themeColor);
    // Type 0 whitens the masks (the section stays); 1 the window (it goes).
    void recolour(long type);

    // Moves a thumb to a time from the owner; false when refused.
    bool seekToStartTime(double seconds);
    bool seekToEndTime(double seconds);

    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    double endTime() const { return endTime_; }
    void setEndTime(double seconds) { endTime_ = seconds; }

    double margin() const { return margin_; }
    double thumbViewWidth() const { return thumbViewWidth_; }
    double frameViewWidth() const { return frameViewWidth_; }
    double frameViewH() const { return frameViewH_; }
    double timeLblHeight() const { return timeLblHeight_; }
    double adjustBtnHeight() const { return adjustBtnHeight_; }
    double widthPerSecond() const { return widthPerSecond_; }
    double reservedTime() const { return style_.reservedTime; }
    double reservedWidth() const { return reservedWidth_; }
    double duration() const { return duration_; }
    bool usable() const { return usable_; }

    std::shared_ptr<UIView> frameView, leftMaskView, rightMaskView, slideWindowView, leftThumbView, rightThumbView;
    std::shared_ptr<UILabel> startMovingLbl, endMovingLbl, startTimeLbl, endTimeLbl;
    std::shared_ptr<UIButton> leftSubBtn, leftAddBtn, rightSubBtn, rightAddBtn;
    std::shared_ptr<UISegmentedControl> segment;
    CGPoint startPoint{}, leftThumbOriginCenter{}, rightThumbOriginCenter{}, slideWindowOriginCenter{};

    // The steps behind the buttons (what touch-up-inside runs).
    void leftSub();
    void leftAdd();
    void rightSub();
    void rightAdd();

private:
    void leftThumbPanned(UIGestureRecognizer& recognizer);
    void rightThumbPanned(UIGestureRecognizer& recognizer);
    void windowPanned(UIGestureRecognizer& recognizer);
    void adjustLeft();
    void adjustRight();
    void adjustWindow();
    // Each moving time label centred on its thumb's inner edge, the two kept apart.
    void placeMovingLabels();
    std::shared_ptr<UIView> makeThumb(double x, const UIColorPtr& themeColor);
    std::shared_ptr<UILabel> makeLabel(CGRect frame, double seconds);
    std::shared_ptr<UIButton> makeStepButton(UIView& host, CGRect frame, const char* text, const UIColorPtr& themeColor,
                                             void (PPSectionSlider::*step)());
    static void fire(const std::function<void()>& hook) {
        if (hook) hook();
    }

    PPSectionSliderStyle style_;
    PPSectionSliderHooks hooks_;
    CGSize viewSize_{};
    double duration_ = 0;
    double margin_ = 10;
    double thumbViewWidth_ = 20;
    double frameViewWidth_ = 0, frameViewH_ = 0, timeLblHeight_ = 0, adjustBtnHeight_ = 0;
    double widthPerSecond_ = 0, reservedWidth_ = 0;
    double startTime_ = 0, endTime_ = 0;
    bool usable_ = false;
    UIView* host_ = nullptr;  // the view that owns this slider
};

// What a view built on a section slider shares: the slider, which the view
// creates in its constructor, and the slider's views for the view's owner.
class PPSectionSliderHost {
public:
    const PPSectionSlider& slider() const { return *slider_; }
    const std::shared_ptr<UIView>& frameView() const { return slider_->frameView; }
    const std::shared_ptr<UIView>& leftThumbView() const { return slider_->leftThumbView; }
    const std::shared_ptr<UIView>& rightThumbView() const { return slider_->rightThumbView; }
    const std::shared_ptr<UIView>& slideWindowView() const { return slider_->slideWindowView; }
    const std::shared_ptr<UIView>& leftMaskView() const { return slider_->leftMaskView; }
    const std::shared_ptr<UIView>& rightMaskView() const { return slider_->rightMaskView; }

protected:
    std::shared_ptr<PPSectionSlider> slider_;
};
