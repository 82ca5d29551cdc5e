#include "engine/filters/QNAnimatedFilters.h"

#include <cmath>

#include "engine/filters/QNAnimatedShaders.h"
#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"

using filtersupport::uniform1f;
using filtersupport::uniform2f;

QNGLOwnClockFilter::QNGLOwnClockFilter(const std::string& fragmentShaderString, double timeFactor,
                                       bool texelSizeUniforms)
    : QNGLBaseFilter(fragmentShaderString), timeFactor_(timeFactor), texelSizeUniforms_(texelSizeUniforms) {
    defineProperty("speed", 1.0);
}

float QNGLOwnClockFilter::elapsedSeconds() {
    const double now = NSDate::now().timeIntervalSince1970();
    if (startTime_.load() == 0) startTime_.store(now);
    return static_cast<float>(now - startTime_.load());
}

void QNGLOwnClockFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    const GLProgram& program = *getFilterProgram();
    CGSize size = inputTextureSize();
    if (size.width <= 0 || size.height <= 0) {
        size = CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                          static_cast<double>(CVPixelBufferGetHeight(source)));
    }
    if (texelSizeUniforms_) {
        uniform1f(program, "texelWidth", size.width);
        uniform1f(program, "texelHeight", size.height);
    } else {
        uniform2f(program, "resolution", size.width, size.height);
    }
    const float elapsed = elapsedSeconds();
    uniform1f(program, "time", timeFactor_ * speed() * elapsed);
}

QNGLSnowdotFilter::QNGLSnowdotFilter() : QNGLBaseTimeFilter(animatedshaders::snowdot()) {}
QNGLSnowflakeFilter::QNGLSnowflakeFilter() : QNGLBaseTimeFilter(animatedshaders::snowflake()) {}
QNGLSpiralLightFilter::QNGLSpiralLightFilter() : QNGLBaseTimeFilter(animatedshaders::spiralLight()) {}
QNGLBottomFireFilter::QNGLBottomFireFilter() : QNGLBaseTimeFilter(animatedshaders::bottomFire()) {}
QNGLBigFireFilter::QNGLBigFireFilter() : QNGLBaseTimeFilter(animatedshaders::bigFire()) {}
QNGLColorCircleFilter::QNGLColorCircleFilter() : QNGLBaseTimeFilter(animatedshaders::colorCircle()) {}
QNGLBonfireFilter::QNGLBonfireFilter() : QNGLBaseTimeFilter(animatedshaders::bonfire()) {}
QNGLPointLightFilter::QNGLPointLightFilter() : QNGLBaseTimeFilter(animatedshaders::pointLight()) {}
QNGLStarryskyFilter::QNGLStarryskyFilter() : QNGLBaseTimeFilter(animatedshaders::starrysky()) { setSpeed(1.0); }

QNGLFogFilter::QNGLFogFilter() : QNGLOwnClockFilter(animatedshaders::fog(), -1.0) {}
QNGLLowFogFilter::QNGLLowFogFilter() : QNGLOwnClockFilter(animatedshaders::lowFog(), -1.0) {}
QNGLRainFilter::QNGLRainFilter() : QNGLOwnClockFilter(animatedshaders::rain(), -1.0) {}
QNGLSpiralFireFilter::QNGLSpiralFireFilter() : QNGLOwnClockFilter(animatedshaders::spiralFire(), -1.0) {}
QNGLWaveFilter::QNGLWaveFilter() : QNGLOwnClockFilter(animatedshaders::wave(), -1.0, true) {}
QNGLNeonLightFilter::QNGLNeonLightFilter() : QNGLOwnClockFilter(animatedshaders::neonLight(), -0.5) {}
QNGLShowerFilter::QNGLShowerFilter() : QNGLOwnClockFilter(animatedshaders::shower(), -1.0) {}
QNGLRadialLightFilter::QNGLRadialLightFilter() : QNGLOwnClockFilter(animatedshaders::radialLight(), -1.0) {}

QNGLInvadersFilter::QNGLInvadersFilter() : QNGLBaseFilter(animatedshaders::invaders()) {}

void QNGLInvadersFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const double now = NSDate::now().timeIntervalSince1970();
    uniform1f(*getFilterProgram(), "iGlobalTime", std::fmod(std::floor(now), 120.0));
}

QNSnowFilter::QNSnowFilter() : QNGLBaseFilter(animatedshaders::snow()) {
    defineProperty("blizardFactor", 0.25);
    defineProperty("snowflakeAmount", 30);
}

void QNSnowFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const double now = NSDate::now().timeIntervalSince1970();
    if (startTime_.load() == 0) startTime_.store(now);
    const GLProgram& program = *getFilterProgram();
    uniform1f(program, "iGlobalTime", static_cast<float>(now - startTime_.load()));
    uniform1f(program, "blizardFactor", propertyValue("blizardFactor"));
}
