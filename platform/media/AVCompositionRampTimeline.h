#pragma once
// A value that changes over a timeline in steps and linear ramps: the volume of
// an audio mix input, the transform, opacity and crop of a video layer.
//
// setValue(v, t) holds v from t until the next change; setRamp(from, to, range)
// moves linearly from `from` at range.start to `to` at its end and holds `to`
// afterwards. Before the first change the default value applies. A change at a
// time that already has one replaces it; otherwise the change that starts last
// at or before a time decides the value there. Values are interpolated
// component by component. Not locked: built on one thread, then read.
#include <algorithm>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"

inline float AVCompositionInterpolate(float from, float to, double fraction) {
    return float(from + (to - from) * fraction);
}

inline CGAffineTransform AVCompositionInterpolate(const CGAffineTransform& from, const CGAffineTransform& to,
                                                  double fraction) {
    auto mix = [fraction](CGFloat a, CGFloat b) { return a + (b - a) * fraction; };
    return {mix(from.a, to.a), mix(from.b, to.b), mix(from.c, to.c),
            mix(from.d, to.d), mix(from.tx, to.tx), mix(from.ty, to.ty)};
}

inline CGRect AVCompositionInterpolate(const CGRect& from, const CGRect& to, double fraction) {
    auto mix = [fraction](CGFloat a, CGFloat b) { return a + (b - a) * fraction; };
    return {{mix(from.origin.x, to.origin.x), mix(from.origin.y, to.origin.y)},
            {mix(from.size.width, to.size.width), mix(from.size.height, to.size.height)}};
}

template <typename Value>
class AVCompositionRampTimeline {
public:
    struct Change {
        CMTimeRange timeRange;  // a zero duration for a step
        Value startValue;
        Value endValue;
        double startSeconds = 0;
        double durationSeconds = 0;
    };

    explicit AVCompositionRampTimeline(Value defaultValue) : defaultValue_(defaultValue) {}

    void setValue(Value value, CMTime atTime) { add({CMTimeRangeMake(atTime, kCMTimeZero), value, value}); }
    void setRamp(Value startValue, Value endValue, CMTimeRange timeRange) {
        add({timeRange, startValue, endValue});
    }

    // False before the first change, or when nothing was set.
    bool hasValueAtTime(CMTime time) const { return changeAt(time) != nullptr; }

    Value valueAtTime(CMTime time) const {
        const Change* change = changeAt(time);
        if (!change) return defaultValue_;
        if (CMTimeCompare(time, CMTimeRangeGetEnd(change->timeRange)) >= 0) return change->endValue;
        const double fraction = CMTimeGetSeconds(CMTimeSubtract(time, change->timeRange.start)) /
                                change->durationSeconds;
        return AVCompositionInterpolate(change->startValue, change->endValue, fraction);
    }

    // The same in seconds, for per-sample use where CMTime arithmetic costs too much.
    Value valueAtSeconds(double seconds) const {
        auto after = std::upper_bound(changes_.begin(), changes_.end(), seconds,
                                      [](double s, const Change& c) { return s < c.startSeconds; });
        if (after == changes_.begin()) return defaultValue_;
        const Change& change = *(after - 1);
        if (seconds >= change.startSeconds + change.durationSeconds || change.durationSeconds <= 0) {
            return change.endValue;
        }
        return AVCompositionInterpolate(change.startValue, change.endValue,
                                        (seconds - change.startSeconds) / change.durationSeconds);
    }

    const std::vector<Change>& changes() const { return changes_; }
    const Value& defaultValue() const { return defaultValue_; }

private:
    void add(Change change) {
        if (!CMTIME_IS_NUMERIC(change.timeRange.start) || !CMTIME_IS_NUMERIC(change.timeRange.duration) ||
            change.timeRange.duration.value < 0) {
            return;
        }
        change.startSeconds = CMTimeGetSeconds(change.timeRange.start);
        change.durationSeconds = CMTimeGetSeconds(change.timeRange.duration);
        auto at = std::lower_bound(changes_.begin(), changes_.end(), change.timeRange.start,
                                   [](const Change& c, CMTime t) { return CMTimeCompare(c.timeRange.start, t) < 0; });
        if (at != changes_.end() && CMTimeCompare(at->timeRange.start, change.timeRange.start) == 0) {
            *at = change;
        } else {
            changes_.insert(at, change);
        }
    }

    const Change* changeAt(CMTime time) const {
        if (!CMTIME_IS_NUMERIC(time)) return nullptr;
        auto after = std::upper_bound(changes_.begin(), changes_.end(), time,
                                      [](CMTime t, const Change& c) { return CMTimeCompare(t, c.timeRange.start) < 0; });
        return after == changes_.begin() ? nullptr : &*(after - 1);
    }

    Value defaultValue_;
    std::vector<Change> changes_;
};
