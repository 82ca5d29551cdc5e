/*
 * Computes the per-frame uniforms of the animated effects from the wall clock. Simple effects set
 * them on the filter's own program; the costlier ones use a program that adds light, and pass a
 * callback to a light layer, which runs it while the light's program is in use. Each frame reads
 * the clock once, before anything is drawn, so that the passes of one frame agree on the time.
 * Start times are kept per instance and 0 means not started yet, except for the invaders, which
 * follow the shared wall clock.
 */
#include "engine/filters/QNAnimatedFilters.h"

#include <algorithm>
#include <array>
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
    // The subtraction is done in double and only the difference is narrowed: near 1.7 billion
    // seconds, neighbouring floats lie 128 apart, so a float clock would stand still for minutes.
    const double now = NSDate::now().timeIntervalSince1970();
    if (startTime_.load() == 0) startTime_.store(now);
    return static_cast<float>(now - startTime_.load());
}

void QNGLOwnClockFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    const GLProgram& program = *getFilterProgram();
    CGSize size = inputTextureSize();
    // Without a usable input size the source buffer's own size stands in, so the shader does not
    // get a zero resolution.
    if (size.width <= 0 || size.height <= 0) {
        size = CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                          static_cast<double>(CVPixelBufferGetHeight(source)));
    }
    size = sizeAtDrawingScale(size);
    frameResolution_ = size;
    // Both variants carry the same size in pixels; only the uniform names differ.
    if (texelSizeUniforms_) {
        uniform1f(program, "texelWidth", size.width);
        uniform1f(program, "texelHeight", size.height);
    } else {
        uniform2f(program, "resolution", size.width, size.height);
    }
    const float elapsed = elapsedSeconds();
    // With a factor of -1 and a speed of 2, 3 seconds after the first frame give -6. The result is
    // kept for subclasses that pass it on to a light layer.
    frameTime_ = static_cast<float>(timeFactor_ * speed() * elapsed);
    uniform1f(program, "time", frameTime_);
}

namespace {

// The "time" QNGLBaseTimeFilter gives its frame, for the members that draw
// their light themselves.
float baseFilterTime(QNGLBaseTimeFilter& filter) {
    const double now = NSDate::now().timeIntervalSince1970();
    // The filters that call this replace the base renderInner without calling it, so the clock has
    // to be started here. Setting the start time back to 0 makes the next frame time 0 again.
    if (filter.startTime() == 0) filter.setStartTime(now);
    const float elapsedSeconds = static_cast<float>(now - filter.startTime());
    return static_cast<float>(filter.speed() * elapsedSeconds);
}

CGSize sizeOf(const CVPixelBufferRef& buffer) {
    return CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(buffer)),
                      static_cast<double>(CVPixelBufferGetHeight(buffer)));
}

void setTimeAndResolution(const GLProgram& program, float time, CGSize resolution) {
    uniform1f(program, "time", time);
    uniform2f(program, "resolution", resolution.width, resolution.height);
}

// GLSL's fract and mod(x, 1.0), in the shader's single precision.
float fractOf(float x) { return x - std::floor(x); }

}  // namespace

QNGLSnowdotFilter::QNGLSnowdotFilter() : QNGLBaseTimeFilter(animatedshaders::snowdot()) {}
QNGLSnowflakeFilter::QNGLSnowflakeFilter() : QNGLBaseTimeFilter(animatedshaders::snowflake()) {}
QNGLSpiralLightFilter::QNGLSpiralLightFilter() : QNGLBaseTimeFilter(animatedshaders::spiralLight()) {}
QNGLBigFireFilter::QNGLBigFireFilter() : QNGLBaseTimeFilter(animatedshaders::bigFire()) {}
QNGLColorCircleFilter::QNGLColorCircleFilter() : QNGLBaseTimeFilter(animatedshaders::colorCircle()) {}

QNGLRainFilter::QNGLRainFilter() : QNGLOwnClockFilter(animatedshaders::rain(), -1.0) {}

void QNGLRainFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNGLOwnClockFilter::renderInner(destination, source);
    uniform1f(*getFilterProgram(), "smallFrame", drawingScale() < 1 ? 1.0 : 0.0);
}
QNGLWaveFilter::QNGLWaveFilter() : QNGLOwnClockFilter(animatedshaders::wave(), -1.0, true) {}
QNGLShowerFilter::QNGLShowerFilter() : QNGLOwnClockFilter(animatedshaders::shower(), -1.0) {}
QNGLRadialLightFilter::QNGLRadialLightFilter() : QNGLOwnClockFilter(animatedshaders::radialLight(), -1.0) {}

// The layer has a quarter of the frame's rows but not fewer than 45, unless the frame itself is
// smaller: at full scale 720 rows give 180, 100 give 45 and 30 stay 30.
QNGLBonfireFilter::QNGLBonfireFilter()
    : QNGLBaseTimeFilter(animatedshaders::addedLight()), layer_(animatedshaders::bonfire(), 4, 45) {}

void QNGLBonfireFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef&) {
    const float time = baseFilterTime(*this);
    layer_.draw(*this, sizeOf(destination),
                [&](const GLProgram& program) { setTimeAndResolution(program, time, sizeAtDrawingScale(inputTextureSize())); });
}

// Its flames change over a few dozen pixels of the frame: half the rows hold them.
QNGLBottomFireFilter::QNGLBottomFireFilter()
    : QNGLBaseTimeFilter(animatedshaders::addedLight()), layer_(animatedshaders::bottomFire(), 2, 90) {}

void QNGLBottomFireFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef&) {
    const float time = baseFilterTime(*this);
    const CGSize resolution = sizeAtDrawingScale(inputTextureSize());
    layer_.draw(*this, sizeOf(destination),
                [&](const GLProgram& program) { setTimeAndResolution(program, time, resolution); });
}

// The nebula's divisor is twice the stars' and its minimum half of theirs: a full-scale frame of
// 1080 rows gets 360 rows of stars and 180 of nebula.
QNGLStarryskyFilter::QNGLStarryskyFilter()
    : QNGLBaseTimeFilter(animatedshaders::addedLight()),
      layer_(animatedshaders::starrysky(), 3, 360),
      nebula_(animatedshaders::starryNebula(), 6, 180) {
    setSpeed(1.0);
}

namespace {

// GLSL's v *= mat2(cos a, sin a, -sin a, cos a) on two components of a vector.
void turn(float& x, float& y, float angle) {
    // Both results need the old x, so the new one waits in turnedX until y is done. Turning (1, 0)
    // by a quarter turn gives (0, -1).
    const float c = std::cos(angle), s = std::sin(angle);
    const float turnedX = x * c + y * s;
    y = -x * s + y * c;
    x = turnedX;
}

// The starry sky's three turns, in order: xy by the travel's angle, xz and yz by fixed ones.
std::array<float, 3> turnedView(std::array<float, 3> v, float firstAngle) {
    turn(v[0], v[1], firstAngle);
    turn(v[0], v[2], 0.9f);
    turn(v[1], v[2], -0.6f);
    return v;
}

}  // namespace

void QNGLStarryskyFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef&) {
    const float t = baseFilterTime(*this);
    const float angle = 0.9f + 0.08f * t;
    // Columns: where the view turns each axis; the third is the forward direction.
    std::array<float, 9> view{};
    // Turning each unit vector yields the matrix column by column, so the shader can turn a ray
    // with one multiplication. The columns lie one after another, the order that OpenGL expects
    // when transpose is GL_FALSE; elements 6 to 8 are the forward direction used below.
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 3> unit{};
        unit[axis] = 1;
        const auto column = turnedView(unit, angle);
        std::copy(column.begin(), column.end(), view.begin() + 3 * axis);
    }
    std::array<float, 3> origin = {0.09f * std::cos(0.01f * t) + 0.001f * t,
                                   -1.5f + 0.09f * std::sin(0.01f * t) + 0.001f * t, 0.003f * t};
    turn(origin[0], origin[1], -angle);
    turn(origin[0], origin[2], 0.9f);
    turn(origin[1], origin[2], -0.6f);
    const float travel = (t - 3311.0f) * 0.01f * std::cos(0.02f * t + 0.7853982f);
    for (int i = 0; i < 3; ++i) origin[i] += view[6 + i] * travel;
    // Travel is reduced to one sample spacing of 0.29. floor rounds downwards, so a negative
    // travel also gives a shift from 0 up to 0.29: at t = 0 travel is about -23.41, the floor is
    // -81 and the shift about 0.08.
    const float shift = travel - 0.29f * std::floor(travel / 0.29f);
    const float sampleShift = shift / 0.29f;
    std::array<float, 5> fades{};
    // The fades hide the jump when the shift wraps. Just before it they approach 0, 1, 0.56, 0.31,
    // 0.18; just after they are 1, 0.56, 0.31, 0.18, 0. Sample r has by then reached the distance
    // where sample r - 1 starts again, with the same fade, and the sample that vanishes or appears
    // has a fade of 0. Changing 0.56, 0.29 or the two end factors alone breaks this match.
    for (int r = 0; r < 5; ++r) fades[r] = std::pow(0.56f, std::max(0.0f, static_cast<float>(r) - sampleShift));
    fades[0] *= 1 - sampleShift;
    fades[4] *= sampleShift;
    // The small constant keeps the logarithm finite when the fraction is 0; strength then drops to
    // about 6.59 and otherwise stays near 7.
    const float strength = 7.0f + 0.03f * std::log(1.0e-6f + fractOf(std::sin(t) * 4373.11f));
    const auto curve = animatedshaders::starryskyClosenessCurve(strength);
    std::array<float, 3 * 5> starTints{};
    float fadeSum = 0;
    for (int r = 0; r < 5; ++r) {
        // With no shift the five samples lie at 0.24, 0.53, 0.82, 1.11 and 1.40. The first, second
        // and fourth powers tint them: near samples lean to the first component, those beyond 1 to
        // the third.
        const float s1 = 0.24f + 0.29f * static_cast<float>(r) - shift;
        const float weight = 0.002f * fades[r];
        starTints[3 * r + 0] = s1 * weight;
        starTints[3 * r + 1] = s1 * s1 * weight;
        starTints[3 * r + 2] = s1 * s1 * s1 * s1 * weight;
        fadeSum += fades[r];
    }
    // The ray of a pixel follows its place in the full-size frame.
    const auto viewStep = static_cast<float>(1.8 / 512.0 / drawingScale());
    // Both passes take the same ray setup, which keeps the nebula lined up with the stars. At a
    // drawing scale of 0.5 the step doubles from about 0.0035 to 0.007, so half as many pixels
    // span the same view.
    const auto setRay = [&](const GLProgram& program) {
        glUniformMatrix3fv(program.uniformIndex("view"), 1, GL_FALSE, view.data());
        uniform2f(program, "viewStep", viewStep, viewStep);
        glUniform3f(program.uniformIndex("origin"), origin[0], origin[1], origin[2]);
    };
    // The nebula goes first because the star pass samples its texture. The order also decides what
    // reaches the frame: each draw leaves its own texture as the filter's light layer, and the
    // last one has to be the stars' layer, which already includes the nebula.
    nebula_.draw(*this, sizeOf(destination), [&](const GLProgram& program) {
        setRay(program);
        glUniform1fv(program.uniformIndex("fades"), 5, fades.data());
        glUniform1fv(program.uniformIndex("closenessCurve"), static_cast<GLsizei>(curve.size()), curve.data());
        glUniform3f(program.uniformIndex("foldOffset"), -0.5f, -0.8f + 0.1f * std::sin(0.7f * t + 2.0f),
                    -1.1f + 0.3f * std::cos(0.3f * t));
    });
    layer_.draw(*this, sizeOf(destination), [&](const GLProgram& program) {
        setRay(program);
        glUniform3fv(program.uniformIndex("starTints"), 5, starTints.data());
        uniform1f(program, "fadeSum", fadeSum);
        // Unit 3 keeps clear of unit 2, where both layers bind their own textures. This has to
        // happen inside the callback, while the star program is in use, because the sampler
        // uniform goes to the current program.
        nebula_.bindForLightProgram(program, "nebula", 3);
    });
}

QNGLPointLightFilter::QNGLPointLightFilter()
    : QNGLBaseTimeFilter(animatedshaders::addedLight()), layer_(animatedshaders::pointLight(), 4, 45) {}

void QNGLPointLightFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef&) {
    const float time = baseFilterTime(*this);
    // The first frame has time 0, where light 0 would have both its phases at exactly 0; the
    // lights use 0.01 instead, while the shader's "time" keeps the real value.
    const float t = time == 0.0f ? 0.01f : time;
    std::array<float, 4 * 30> lights{};
    for (int j = 0; j < 30; ++j) {
        const auto fj = static_cast<float>(j);
        // The first two values depend on the index alone, so each light keeps its place. The other
        // two are phases that repeat every 5 and every 10 units of time, the last scaled to stay
        // below 0.01. The array size, the loop and the count given to glUniform4fv have to change
        // together.
        lights[4 * j + 0] = std::sin(4.047491f * fj);
        lights[4 * j + 1] = std::sin(7.51237f * fj);
        lights[4 * j + 2] = fractOf(0.2f * (t + fj));
        lights[4 * j + 3] = fractOf(0.1f * (t + fj)) * 0.01f;
    }
    layer_.draw(*this, sizeOf(destination), [&](const GLProgram& program) {
        setTimeAndResolution(program, time, sizeAtDrawingScale(inputTextureSize()));
        glUniform4fv(program.uniformIndex("lights"), 30, lights.data());
    });
}

QNGLSpiralFireFilter::QNGLSpiralFireFilter()
    : QNGLOwnClockFilter(animatedshaders::addedLight(), -1.0), layer_(animatedshaders::spiralFire(), 3, 360) {}

void QNGLSpiralFireFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // This call comes first because it stores the frame time and resolution that the layer's
    // callback reads. The neon light and both fogs depend on the same order.
    QNGLOwnClockFilter::renderInner(destination, source);
    const float zoom = 0.3f * frameTime();
    layer_.draw(*this, sizeOf(destination), [&](const GLProgram& program) {
        setTimeAndResolution(program, frameTime(), frameResolution());
        // The exponent wraps within 0 to 2.1, so the scale runs between 1 and about 8.2 instead of
        // growing without limit. Time runs backwards here: a frame time of -1 gives a zoom of
        // -0.3, which wraps to 1.8 and a scale of about 6.05.
        uniform1f(program, "spiralScale", std::exp(zoom - 2.1f * std::floor(zoom / 2.1f)));
    });
}

QNGLNeonLightFilter::QNGLNeonLightFilter()
    : QNGLOwnClockFilter(animatedshaders::addedLight(), -0.5), layer_(animatedshaders::neonLight(), 4, 45) {}

void QNGLNeonLightFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNGLOwnClockFilter::renderInner(destination, source);
    const float t = frameTime();
    // The lights lie on an ellipse that turns and stretches with time.
    const float spread = fractOf(100.1f * t);
    // Frame time is negative at a positive speed, and the floor in fractOf still gives 0 to 1: 5
    // seconds at speed 1 make t = -2.5 and a stretch of 0.75.
    const float stretch = fractOf(0.1f * t);
    const float shear = std::sin(100.4f * t);
    std::array<float, 2 * 50> points{};
    for (int i = 0; i < 50; ++i) {
        // Neighbouring lights are 0.628 x spread radians apart. Light 0 has angle 0, so it stays
        // on the horizontal axis at half the stretch.
        const float a = 0.8f * 3.14f * static_cast<float>(i) / 4.0f * spread;
        points[2 * i + 0] = 0.5f * (std::cos(a) * stretch - shear * std::sin(a));
        points[2 * i + 1] = 0.5f * std::sin(a);
    }
    const float strength = 0.02f * 0.6f;
    layer_.draw(*this, sizeOf(destination), [&](const GLProgram& program) {
        setTimeAndResolution(program, t, frameResolution());
        glUniform2fv(program.uniformIndex("lightPoints"), 50, points.data());
        // tan has no upper or lower bound, so the first and third components can flare or turn
        // negative near its poles, while the second stays at 0.00276.
        glUniform3f(program.uniformIndex("lightColour"), (0.1f + 0.09f * std::tan(6.0f * t)) * strength,
                    0.23f * strength, (0.6f + 0.04f * std::tan(3.0f * t)) * strength);
    });
}

// Their fog changes over dozens of pixels of the frame: half the rows hold it.
QNGLFogFilter::QNGLFogFilter()
    : QNGLOwnClockFilter(animatedshaders::addedLight(), -1.0), layer_(animatedshaders::fog(), 2, 90) {}

void QNGLFogFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNGLOwnClockFilter::renderInner(destination, source);
    layer_.draw(*this, sizeOf(destination),
                [&](const GLProgram& program) { setTimeAndResolution(program, frameTime(), frameResolution()); });
}

QNGLLowFogFilter::QNGLLowFogFilter()
    : QNGLOwnClockFilter(animatedshaders::addedGreyLight(), -1.0), layer_(animatedshaders::lowFog(), 2, 90) {}

void QNGLLowFogFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNGLOwnClockFilter::renderInner(destination, source);
    layer_.draw(*this, sizeOf(destination),
                [&](const GLProgram& program) { setTimeAndResolution(program, frameTime(), frameResolution()); });
}

QNGLInvadersFilter::QNGLInvadersFilter() : QNGLBaseFilter(animatedshaders::invaders()) {}

void QNGLInvadersFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const double now = NSDate::now().timeIntervalSince1970();
    // Whole seconds make the picture step once a second. The remainder is taken in double, before
    // the value is narrowed: 1000000125.7 becomes 1000000125 and then 45.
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
    // The property is read on every frame, so a new value shows on the next one.
    uniform1f(program, "blizardFactor", propertyValue("blizardFactor"));
}
