/*
 * Evaluates animations as a pure function of time: apply takes a time on the parent's clock and
 * writes the result into the caller's state. Each apply first asks simpleTime where the animation
 * stands, with delay, repeats, reversing, fill and easing settled there. Basic and spring
 * animations turn that into one mix of two values, keyframes first pick a pair of neighbours, and
 * a group hands the time to its children as their parent time. Values pass between state and
 * animation as CAValue, so CAValueInterpolate never needs the key path. Evaluation changes nothing
 * in the animation, so times may be asked for in any order.
 */
#include "platform/animation/CAAnimation.h"

#include "platform/animation/CALayer.h"

#include <algorithm>
#include <cmath>

namespace {
double mix(double a, double b, double f) { return a + (b - a) * f; }
}  // namespace

CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double f) {
    // Past this test both hold the same kind, so the std::get calls below cannot throw.
    if (from.index() != to.index()) return f < 0.5 ? from : to;
    if (auto a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to), f);
    if (auto a = std::get_if<CGPoint>(&from)) {
        const CGPoint b = std::get<CGPoint>(to);
        return CGPoint{mix(a->x, b.x, f), mix(a->y, b.y, f)};
    }
    if (auto a = std::get_if<CGSize>(&from)) {
        const CGSize b = std::get<CGSize>(to);
        return CGSize{mix(a->width, b.width, f), mix(a->height, b.height, f)};
    }
    if (auto a = std::get_if<CGRect>(&from)) {
        const CGRect b = std::get<CGRect>(to);
        return CGRect{{mix(a->origin.x, b.origin.x, f), mix(a->origin.y, b.origin.y, f)},
                      {mix(a->size.width, b.size.width, f), mix(a->size.height, b.size.height, f)}};
    }
    if (auto a = std::get_if<CGColor>(&from)) {
        const CGColor b = std::get<CGColor>(to);
        return CGColor{mix(a->red, b.red, f), mix(a->green, b.green, f), mix(a->blue, b.blue, f),
                       mix(a->alpha, b.alpha, f)};
    }
    if (auto a = std::get_if<CATransform3D>(&from)) {
        const CATransform3D b = std::get<CATransform3D>(to);
        CATransform3D out;
        // Walks the matrix as 16 consecutive CGFloats, so m11 must stay first and the members
        // contiguous. Mixing by element does not preserve rotation: from m11 = 1 to -1, half way
        // gives 0.
        const CGFloat* x = &a->m11;
        const CGFloat* y = &b.m11;
        CGFloat* o = &out.m11;
        for (int i = 0; i < 16; ++i) o[i] = mix(x[i], y[i], f);
        return out;
    }
    return f < 0.5 ? from : to;
}

std::string CAAnimation::valueForKey(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

// A repeatDuration wins over repeatCount. With 0.5 s, autoreverses and a count of 3, the span is
// 0.5 x 2 x 3 = 3 s.
double CAAnimation::activeDuration() const {
    const double cycle = effectiveDuration() * (timing_.autoreverses ? 2 : 1);
    if (timing_.repeatDuration > 0) return timing_.repeatDuration;
    if (timing_.repeatCount > 0) return cycle * static_cast<double>(timing_.repeatCount);
    return cycle;
}

std::optional<double> CAAnimation::simpleTime(double parentTime, bool* running) const {
    const double d = effectiveDuration();
    const double cycle = timing_.autoreverses ? 2 * d : d;
    const double active = activeDuration();
    const bool fillsForwards = timing_.fillMode == kCAFillModeForwards || timing_.fillMode == kCAFillModeBoth;
    const bool fillsBackwards = timing_.fillMode == kCAFillModeBackwards || timing_.fillMode == kCAFillModeBoth;
    double t = timing_.localTime(parentTime);
    if (running) *running = false;
    if (t < 0) {
        if (!fillsBackwards) return std::nullopt;
        t = 0;
    } else if (t >= active) {
        if (!fillsForwards) return std::nullopt;
        t = active;
    } else if (running) {
        *running = true;
    }
    const double cycles = std::floor(t / cycle);
    // Folds the time into one cycle. With d = 1 and two repeats, t = 2 would fold to 0 and hold
    // the first value, so the end is lifted to a full cycle.
    double local = t - cycles * cycle;
    // The last value is held at the end of a whole number of cycles.
    if (t >= active && t > 0 && local <= 1e-12) local = cycle;
    // The way back mirrors the way out: with d = 2, local 3 becomes 1. A held autoreversing end
    // thus rests on the start value.
    if (timing_.autoreverses && local > d) local = 2 * d - local;
    double fraction = std::clamp(local / d, 0.0, 1.0);
    if (timingFunction_) fraction = timingFunction_->evaluate(fraction);
    return fraction * d;
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
    auto animation = std::make_shared<CABasicAnimation>();
    animation->setKeyPath(std::move(keyPath));
    return animation;
}

bool CABasicAnimation::apply(double parentTime, CALayerState& state) const {
    bool running = false;
    const auto time = simpleTime(parentTime, &running);
    if (!time || keyPath_.empty()) return running;
    const double fraction = progress(*time / effectiveDuration());
    // Missing ends are read from the state as it stands, including what animations applied earlier
    // have written, and both are read before the write below.
    const CAValue from = CAValueIsEmpty(fromValue_) ? CALayerStateValue(state, keyPath_) : fromValue_;
    const CAValue to = CAValueIsEmpty(toValue_) ? CALayerStateValue(state, keyPath_) : toValue_;
    CALayerStateSetValue(state, keyPath_, CAValueInterpolate(from, to, fraction));
    return running;
}

std::shared_ptr<CASpringAnimation> CASpringAnimation::animationWithKeyPath(std::string keyPath) {
    auto animation = std::make_shared<CASpringAnimation>();
    animation->setKeyPath(std::move(keyPath));
    return animation;
}

// Below critical damping the curve oscillates; otherwise the form without wd is used, since wd
// would be zero or undefined. The defaults give w0 = 10 and zeta = 0.5.
double CASpringAnimation::springAt(double t) const {
    // Displacement from the end, starting at 1, for a damped harmonic oscillator.
    const double w0 = std::sqrt(stiffness / mass);
    const double zeta = damping / (2 * std::sqrt(stiffness * mass));
    const double v0 = -initialVelocity;
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + (zeta * w0 - v0) / wd * std::sin(wd * t));
    }
    return std::exp(-w0 * t) * (1 + (w0 - v0) * t);
}

// Samples every 10 ms and keeps the last excursion, not the first quiet sample, because an
// oscillating spring crosses its end repeatedly. The scan bounds the result to about 60 s.
double CASpringAnimation::settlingDuration() const {
    double last = 0;
    for (double t = 0; t < 60; t += 0.01)
        if (std::fabs(springAt(t)) > 0.001) last = t;
    return last + 0.01;
}

// May pass 1: the default spring peaks near 1.16, and the unclamped mix then overshoots the end
// value.
double CASpringAnimation::progress(double fraction) const { return 1 - springAt(fraction * effectiveDuration()); }

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    auto animation = std::make_shared<CAKeyframeAnimation>();
    animation->setKeyPath(std::move(keyPath));
    return animation;
}

bool CAKeyframeAnimation::apply(double parentTime, CALayerState& state) const {
    bool running = false;
    const auto time = simpleTime(parentTime, &running);
    if (!time || keyPath_.empty() || values_.empty()) return running;
    const double f = *time / effectiveDuration();
    const size_t n = values_.size();
    // The number is the image's place in CAValue, so reordering that variant means changing it
    // here.
    const bool discrete = calculationMode_ == kCAAnimationDiscrete || values_.front().index() == 7 /* image */;
    // Four values without key times step at 0, 0.25, 0.5, 0.75 when discrete, but lie at 0, 1/3,
    // 2/3, 1 when mixed.
    auto keyTime = [&](size_t i, size_t segments) {
        return i < keyTimes_.size() ? keyTimes_[i] : static_cast<double>(i) / static_cast<double>(segments);
    };
    if (discrete) {
        size_t index = 0;
        for (size_t i = 0; i < n; ++i)
            if (f >= keyTime(i, n)) index = i;
        CALayerStateSetValue(state, keyPath_, values_[index]);
        return running;
    }
    // One value has no segment, and n - 1 would be a zero divisor.
    if (n == 1) {
        CALayerStateSetValue(state, keyPath_, values_[0]);
        return running;
    }
    size_t segment = 0;
    while (segment + 2 < n && f >= keyTime(segment + 1, n - 1)) ++segment;
    const double start = keyTime(segment, n - 1);
    const double end = keyTime(segment + 1, n - 1);
    // Equal key times make an empty segment, which takes its later value instead of dividing by
    // zero.
    const double local = end > start ? std::clamp((f - start) / (end - start), 0.0, 1.0) : 1.0;
    CALayerStateSetValue(state, keyPath_, CAValueInterpolate(values_[segment], values_[segment + 1], local));
    return running;
}

std::shared_ptr<CAAnimation> CAAnimationGroup::copy() const {
    // This copies only the child pointers; the loop then gives the new group children of its own.
    auto group = std::make_shared<CAAnimationGroup>(*this);
    for (auto& child : group->animations_)
        if (child) child = child->copy();
    return group;
}

bool CAAnimationGroup::apply(double parentTime, CALayerState& state) const {
    bool running = false;
    const auto time = simpleTime(parentTime, &running);
    if (!time) return running;
    // The children's own running results are dropped: the group's span alone decides whether it
    // runs.
    for (const auto& child : animations_)
        if (child) child->apply(*time, state);
    return running;
}
