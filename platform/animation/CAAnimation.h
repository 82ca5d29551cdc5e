#pragma once
// Explicit animations: basic (from/to), keyframe (a list of values) and groups.
//
// An animation is a plain description; CALayer::addAnimation stores a copy, so
// changing an animation after adding it changes nothing on the layer. The
// layer evaluates its animations, in the order they were added, at a time of
// its own and writes the results into a presentation state (see CALayer.h);
// nothing runs in the background. A group passes its own (clipped, eased)
// time to its children, so children are timed relative to the group's begin
// and have no effect outside the group's active span.
//
// Key paths understood: "opacity", "position", "position.x", "position.y",
// "bounds", "bounds.size", "anchorPoint", "transform", "transform.scale",
// "transform.scale.x/y", "transform.rotation" (= ".z"), "transform.rotation.x/y/z",
// "transform.translation.x/y", "backgroundColor", "cornerRadius",
// "borderWidth", "contents", "hidden". Without a from value an animation
// starts from the value the layer presents at that moment; without a to value
// it ends on the model value.
#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CATransform3D.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class CGImage;
struct CALayerState;

using CAValue =
    std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CATransform3D, CGColor, std::shared_ptr<const CGImage>>;

inline bool CAValueIsEmpty(const CAValue& value) { return std::holds_alternative<std::monostate>(value); }
// Linear interpolation; values that cannot be mixed (images, mismatched kinds)
// switch from `from` to `to` half way.
CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double fraction);

class CAAnimation;
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation*) {}
    virtual void animationDidStop(CAAnimation*, bool /*finished*/) {}
};

class CAAnimation {
public:
    virtual ~CAAnimation() = default;
    virtual std::shared_ptr<CAAnimation> copy() const = 0;

    double beginTime() const { return timing_.beginTime; }
    void setBeginTime(double v) { timing_.beginTime = v; }
    // 0 stands for the platform's default of 0.25 s.
    double duration() const { return timing_.duration; }
    void setDuration(double v) { timing_.duration = v; }
    double speed() const { return timing_.speed; }
    void setSpeed(double v) { timing_.speed = v; }
    double timeOffset() const { return timing_.timeOffset; }
    void setTimeOffset(double v) { timing_.timeOffset = v; }
    float repeatCount() const { return timing_.repeatCount; }
    void setRepeatCount(float v) { timing_.repeatCount = v; }
    double repeatDuration() const { return timing_.repeatDuration; }
    void setRepeatDuration(double v) { timing_.repeatDuration = v; }
    bool autoreverses() const { return timing_.autoreverses; }
    void setAutoreverses(bool v) { timing_.autoreverses = v; }
    const std::string& fillMode() const { return timing_.fillMode; }
    void setFillMode(const std::string& v) { timing_.fillMode = v; }
    const CAMediaTimingFunctionPtr& timingFunction() const { return timingFunction_; }
    void setTimingFunction(CAMediaTimingFunctionPtr f) { timingFunction_ = std::move(f); }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool v) { removedOnCompletion_ = v; }
    std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CAAnimationDelegate>& d) { delegate_ = d; }
    // Key-value storage for the callers' own tags ("customType").
    void setValue(const std::string& key, const std::string& value) { values_[key] = value; }
    std::string valueForKey(const std::string& key) const;

    // The active span in the parent's time: duration x repeats (x 2 when
    // autoreversing), or repeatDuration.
    double activeDuration() const;
    // Time within one simple duration (0...duration, eased) at a parent time,
    // or nothing when the animation has no effect then. `running` is set when
    // the time lies inside the active span (not held by a fill mode).
    std::optional<double> simpleTime(double parentTime, bool* running = nullptr) const;
    // Writes the animated values at the parent time into the state. Returns
    // whether the animation is running then (so a display keeps redrawing).
    virtual bool apply(double parentTime, CALayerState& state) const = 0;

protected:
    double effectiveDuration() const { return timing_.duration > 0 ? timing_.duration : 0.25; }

    CAMediaTiming timing_;
    CAMediaTimingFunctionPtr timingFunction_;
    bool removedOnCompletion_ = true;
    std::weak_ptr<CAAnimationDelegate> delegate_;
    std::map<std::string, std::string> values_;
};
using CAAnimationPtr = std::shared_ptr<CAAnimation>;

class CAPropertyAnimation : public CAAnimation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }

protected:
    std::string keyPath_;
};

class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animation() { return std::make_shared<CABasicAnimation>(); }
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }

    const CAValue& fromValue() const { return fromValue_; }
    void setFromValue(CAValue v) { fromValue_ = std::move(v); }
    const CAValue& toValue() const { return toValue_; }
    void setToValue(CAValue v) { toValue_ = std::move(v); }

    bool apply(double parentTime, CALayerState& state) const override;

protected:
    // Maps the linear progress (0...1) of one simple duration to the mix of from and to.
    virtual double progress(double fraction) const { return fraction; }
    CAValue fromValue_;
    CAValue toValue_;
};

// A damped spring from `fromValue` to `toValue`; its duration is usually set to
// settlingDuration().
class CASpringAnimation : public CABasicAnimation {
public:
    static std::shared_ptr<CASpringAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CASpringAnimation>(*this); }
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0;
    // Seconds until the motion stays within 0.1 % of its end.
    double settlingDuration() const;

protected:
    double progress(double fraction) const override;
    double springAt(double seconds) const;
};

inline const std::string kCAAnimationLinear = "linear";
inline const std::string kCAAnimationDiscrete = "discrete";
inline const std::string kCAAnimationPaced = "paced";

class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAKeyframeAnimation>(*this); }

    const std::vector<CAValue>& values() const { return values_; }
    void setValues(std::vector<CAValue> v) { values_ = std::move(v); }
    // Fractions of the duration, one per value (linear) or one more (discrete);
    // empty spreads the values evenly.
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> v) { keyTimes_ = std::move(v); }
    // Linear by default; values that cannot be mixed (images) always step.
    const std::string& calculationMode() const { return calculationMode_; }
    void setCalculationMode(std::string v) { calculationMode_ = std::move(v); }

    bool apply(double parentTime, CALayerState& state) const override;

private:
    std::vector<CAValue> values_;
    std::vector<double> keyTimes_;
    std::string calculationMode_ = kCAAnimationLinear;
};

class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation() { return std::make_shared<CAAnimationGroup>(); }
    std::shared_ptr<CAAnimation> copy() const override;

    const std::vector<CAAnimationPtr>& animations() const { return animations_; }
    void setAnimations(std::vector<CAAnimationPtr> v) { animations_ = std::move(v); }

    bool apply(double parentTime, CALayerState& state) const override;

private:
    std::vector<CAAnimationPtr> animations_;
};
