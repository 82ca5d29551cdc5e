#pragma once
// A slider: a horizontal track with a round thumb choosing a value between
// minimumValue and maximumValue (single precision, as on the platform). The
// thumb is grabbed where it lies (a touch elsewhere on the track does
// nothing) and follows the finger, keeping the offset of the grab. While
// continuous, every change of value sends the value-changed event as the
// finger moves; otherwise one is sent when the finger lifts, if the value
// changed. Touch-down, drag and touch-up events come from UIControl.
//
// The look: the track left of the thumb takes minimumTrackTintColor (the
// tint colour by default), the rest maximumTrackTintColor; images per state
// replace the thumb and either part of the track. Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

#include <map>

class UIImageView;

class UISlider : public UIControl {
public:
    explicit UISlider(CGRect frame = CGRectZero);

    float value() const { return value_; }
    void setValue(float value) { setValue(value, false); }
    void setValue(float value, bool animated);
    float minimumValue() const { return minimumValue_; }
    void setMinimumValue(float value);
    float maximumValue() const { return maximumValue_; }
    void setMaximumValue(float value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    UIColorPtr minimumTrackTintColor() const;
    void setMinimumTrackTintColor(UIColorPtr color);
    const UIColorPtr& maximumTrackTintColor() const { return maximumTrackTintColor_; }
    void setMaximumTrackTintColor(UIColorPtr color);
    const UIColorPtr& thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(UIColorPtr color);
    void setTintColor(UIColorPtr color) override;

    void setThumbImage(UIImagePtr image, UIControlState state);
    UIImagePtr thumbImageForState(UIControlState state) const;
    UIImagePtr currentThumbImage() const { return thumbImageForState(state()); }
    void setMinimumTrackImage(UIImagePtr image, UIControlState state);
    UIImagePtr minimumTrackImageForState(UIControlState state) const;
    void setMaximumTrackImage(UIImagePtr image, UIControlState state);
    UIImagePtr maximumTrackImageForState(UIControlState state) const;

    // Geometry, in the slider's own coordinates.
    virtual CGRect trackRectForBounds(CGRect bounds) const;
    virtual CGRect thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const;
    // Where the thumb is now (its centre, for drivers and pop-ups).
    CGRect currentThumbRect() const;

    const std::shared_ptr<UIImageView>& thumbView() const { return thumbView_; }

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

protected:
    void stateChanged() override;
    // Called after the value changed, by the program or by a drag.
    virtual void valueDidChange() {}

private:
    using ImageTable = std::map<UIControlState, UIImagePtr>;
    static UIImagePtr lookUp(const ImageTable& table, UIControlState state);
    float clamped(float value) const;
    // Moves the thumb to follow a touch; true when the value changed.
    bool followTouch(const UITouchSet& touches);
    void refreshLook();

    float value_ = 0;
    float minimumValue_ = 0;
    float maximumValue_ = 1;
    bool continuous_ = true;
    float valueAtTouchDown_ = 0;
    double grabOffset_ = 0;
    UIColorPtr minimumTrackTintColor_;
    UIColorPtr maximumTrackTintColor_;
    UIColorPtr thumbTintColor_;
    ImageTable thumbImages_;
    ImageTable minimumTrackImages_;
    ImageTable maximumTrackImages_;
    std::shared_ptr<UIImageView> minimumTrackView_;
    std::shared_ptr<UIImageView> maximumTrackView_;
    std::shared_ptr<UIImageView> thumbView_;
};
