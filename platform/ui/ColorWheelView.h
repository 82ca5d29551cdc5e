#pragma once
// A colour wheel: hue around the wheel (red at the right, rising
// anticlockwise) and saturation from the centre (0) to the rim (1), with a
// brightness bar and an alpha bar beside it (the alpha bar can be hidden).
//
// A finger that goes down on the wheel or a bar drags that part: every step
// (the touch-down included) sets the colour and sends colorWheelDidChangeColor;
// lifting the finger sends colorWheelDidEndChangingColor once. setColor moves
// the wheel without telling the delegate. The delegate is weak. Main thread.
#include "platform/ui/UIView.h"

#include <memory>

class ColorWheelView;

class ColorWheelViewDelegate {
public:
    virtual ~ColorWheelViewDelegate() = default;
    virtual void colorWheelDidChangeColor(ColorWheelView&, const UIColorPtr&) {}
    virtual void colorWheelDidEndChangingColor(ColorWheelView&, const UIColorPtr&) {}
};

struct HSBAColor {
    double hue = 0, saturation = 0, brightness = 1, alpha = 1;  // each 0...1
};

class ColorWheelView : public UIView {
public:
    explicit ColorWheelView(CGRect frame = CGRectZero);

    std::weak_ptr<ColorWheelViewDelegate> delegate;

    UIColorPtr color() const;
    void setColor(const UIColorPtr& color);
    const HSBAColor& hsba() const { return hsba_; }
    void setHSBA(HSBAColor hsba);
    bool isAlphaSliderHidden() const { return alphaHidden_; }
    void setAlphaSliderHidden(bool hidden);

    static UIColorPtr colorWithHSBA(const HSBAColor& hsba);
    static HSBAColor hsbaOfColor(const UIColor& color);

    // Where the parts lie, in the view's coordinates.
    CGRect wheelFrame() const;
    CGRect brightnessBarFrame() const;
    CGRect alphaBarFrame() const;
    // The point on the wheel showing a hue and saturation.
    CGPoint pointForHueSaturation(double hue, double saturation) const;

    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    static CGRect thumbRect(CGRect bar, double value);
    enum class Part { None, Wheel, Brightness, Alpha };
    void track(CGPoint point);
    void endTracking();
    HSBAColor hsba_;
    bool alphaHidden_ = false;
    Part tracking_ = Part::None;
    std::shared_ptr<const class CGImage> wheelImage_;
};
