#pragma once
// A one-pass filter animated by the wall clock: "time" is speed x the
// seconds since the filter's first rendered frame, "resolution" the source's
// display size. The clock starts on the first frame and never resets; speed
// is the property "speed" (1.0 at first).
#include <atomic>

#include "engine/gl/QNGLBaseFilter.h"

class QNGLBaseTimeFilter : public QNGLBaseFilter {
public:
    explicit QNGLBaseTimeFilter(const std::string& fragmentShaderString);
    // Its procedures run in frame coordinates over the resolution.
    bool drawsScaled() const override { return true; }

    double speed() const { return propertyValue("speed"); }
    void setSpeed(double speed) { setValue("speed", speed); }
    // Seconds since 1970 of the first frame; 0 before it.
    double startTime() const { return startTime_.load(); }
    void setStartTime(double secondsSince1970) { startTime_.store(secondsSince1970); }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    std::atomic<double> startTime_{0.0};
};
