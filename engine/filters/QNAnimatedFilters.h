#pragma once
// Animated effects: one-pass filters whose shader draws a procedural moving
// layer (fog, rain, fire, lights, snow ...) over the frame. The animation
// follows the wall clock (NSDate::now, replaceable in tests): each instance
// records the time of its first frame and animates by the seconds since then.
//
// The QNGLBaseTimeFilter members run time forwards (speed x elapsed); the
// members with their own clock run it backwards (-speed x elapsed, -0.5 x
// speed x elapsed for the neon light). "speed" is a key-value coded double
// (1.0 at first); setting startTime to 0 restarts the animation.
#include <atomic>

#include "engine/filters/QNAnimatedLightLayer.h"
#include "engine/filters/QNFilterSupport.h"
#include "engine/gl/QNGLBaseTimeFilter.h"

// The own-clock shape: "time" = timeFactor x speed x elapsed, and either
// "resolution" or (the wave) "texelWidth"/"texelHeight" = the input size.
class QNGLOwnClockFilter : public QNGLBaseFilter {
public:
    double speed() const { return propertyValue("speed"); }
    void setSpeed(double speed) { setValue("speed", speed); }
    double startTime() const { return startTime_.load(); }
    void setStartTime(double secondsSince1970) { startTime_.store(secondsSince1970); }

protected:
    QNGLOwnClockFilter(const std::string& fragmentShaderString, double timeFactor, bool texelSizeUniforms = false);
    // Its procedures run in frame coordinates over the resolution.
    bool drawsScaled() const override { return true; }
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Seconds since the first frame, starting the clock on the first call.
    float elapsedSeconds();
    // The "time" and "resolution" of the frame being drawn, once renderInner
    // has run.
    float frameTime() const { return frameTime_; }
    CGSize frameResolution() const { return frameResolution_; }

private:
    double timeFactor_;
    float frameTime_ = 0;
    CGSize frameResolution_;
    bool texelSizeUniforms_;
    std::atomic<double> startTime_{0.0};
};

#define QN_TIME_FILTER(ClassName, Base) \
    class ClassName : public Base {     \
    public:                             \
        ClassName();                    \
    };

QN_TIME_FILTER(QNGLSnowdotFilter, QNGLBaseTimeFilter)
QN_TIME_FILTER(QNGLSnowflakeFilter, QNGLBaseTimeFilter)
QN_TIME_FILTER(QNGLSpiralLightFilter, QNGLBaseTimeFilter)
QN_TIME_FILTER(QNGLBigFireFilter, QNGLBaseTimeFilter)
QN_TIME_FILTER(QNGLColorCircleFilter, QNGLBaseTimeFilter)
QN_TIME_FILTER(QNGLWaveFilter, QNGLOwnClockFilter)
QN_TIME_FILTER(QNGLShowerFilter, QNGLOwnClockFilter)
QN_TIME_FILTER(QNGLRadialLightFilter, QNGLOwnClockFilter)

#undef QN_TIME_FILTER

// The costliest effects draw their light into a layer of a fraction of
// the frame's size (QNAnimatedLightLayer) and add it to the source. The point
// light and the neon light also give each light's position and strength per
// frame as uniforms, computed here from the frame's time, instead of every
// pixel recomputing them.
#define QN_LIGHT_LAYER_FILTER(ClassName, Base)                                                            \
    class ClassName : public Base {                                                                      \
    public:                                                                                              \
        ClassName();                                                                                     \
                                                                                                         \
    protected:                                                                                           \
        void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override; \
                                                                                                         \
    private:                                                                                             \
        QNAnimatedLightLayer layer_;                                                                     \
    };

QN_LIGHT_LAYER_FILTER(QNGLBonfireFilter, QNGLBaseTimeFilter)
QN_LIGHT_LAYER_FILTER(QNGLBottomFireFilter, QNGLBaseTimeFilter)
QN_LIGHT_LAYER_FILTER(QNGLPointLightFilter, QNGLBaseTimeFilter)
QN_LIGHT_LAYER_FILTER(QNGLSpiralFireFilter, QNGLOwnClockFilter)
QN_LIGHT_LAYER_FILTER(QNGLNeonLightFilter, QNGLOwnClockFilter)
QN_LIGHT_LAYER_FILTER(QNGLFogFilter, QNGLOwnClockFilter)
QN_LIGHT_LAYER_FILTER(QNGLLowFogFilter, QNGLOwnClockFilter)

#undef QN_LIGHT_LAYER_FILTER

// Its columns of streaks are narrower than a pixel of a frame drawn small:
// such a frame averages several points of each pixel.
class QNGLRainFilter : public QNGLOwnClockFilter {
public:
    QNGLRainFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// Its stars are single pixels of its light layer; its nebula, smoother, is
// drawn into a layer of half as many rows, which the stars' layer adds. A
// frame drawn small has layers of the full-size frame's rows, and each layer
// pixel's ray follows its place in the full-size frame: both frames show the
// same stars.
class QNGLStarryskyFilter : public QNGLBaseTimeFilter {
public:
    QNGLStarryskyFilter();
    bool drawsScaled() const override { return true; }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    QNAnimatedLightLayer layer_;
    QNAnimatedLightLayer nebula_;
};

// "iGlobalTime" is the whole wall-clock seconds since 1970 modulo 120, the
// same in every instance; no speed.
class QNGLInvadersFilter : public QNGLBaseFilter {
public:
    QNGLInvadersFilter();

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};

// "iGlobalTime" is the seconds since its first frame; "blizardFactor" (0.25)
// slants the flakes. "snowflakeAmount" (30) is kept but the shader always
// draws 80 flakes.
class QNSnowFilter : public QNGLBaseFilter {
public:
    QNSnowFilter();
    double startTime() const { return startTime_.load(); }
    void setStartTime(double secondsSince1970) { startTime_.store(secondsSince1970); }

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    std::atomic<double> startTime_{0.0};
};
