/*
 * Replaces pixels close to a key colour by the background picture, either with a shader in
 * effectPass or on the processor through QNChromakeyRule. Sensitivity, smoothing and the program
 * belong to each filter and are guarded by keyMutex_; the key colour used for drawing is shared by
 * all filters under its own mutex. Both routes copy these values first and draw without holding a
 * lock, so a setter never waits for a frame and its change shows from the next one.
 */
#include "tools/effects/chromakey/QNChromakeyFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"
#include "tools/effects/chromakey/QNChromakeyRule.h"

namespace {

// Compares colour by its two chroma components only, so a light and a dark grey are equally far
// from the key. For a pure green key, chroma is about (-0.418, -0.331), so white, at (0, 0), lies
// 0.53 away: with sensitivity 0.4 and smoothing 0.1 it is kept whole, while the key itself, at
// distance 0, becomes background. Between 0.4 and 0.5 the two are mixed. A key with alpha 0
// switches the effect off.
const char* const kChromakeyFragmentShader = R"(
precision highp float;
varying highp vec2 textureCoordinate;
uniform sampler2D inputImageTexture;
uniform sampler2D inputImageTexture2;
uniform float sensitivity;
uniform float smoothing;
uniform vec4 colorToReplace;

void main() {
    vec4 source = texture2D(inputImageTexture, textureCoordinate);
    if (colorToReplace.a <= 0.0) {
        gl_FragColor = source;
        return;
    }
    vec4 background = texture2D(inputImageTexture2, textureCoordinate);
    float keyY = 0.2989 * colorToReplace.r + 0.5866 * colorToReplace.g + 0.1145 * colorToReplace.b;
    float keyCr = 0.7132 * (colorToReplace.r - keyY);
    float keyCb = 0.5647 * (colorToReplace.b - keyY);
    float y = 0.2989 * source.r + 0.5866 * source.g + 0.1145 * source.b;
    float cr = 0.7132 * (source.r - y);
    float cb = 0.5647 * (source.b - y);
    float d = distance(vec2(cr, cb), vec2(keyCr, keyCb));
    // smoothstep is undefined for equal edges: smoothing 0 is a hard threshold.
    float keep = smoothing > 0.0 ? smoothstep(sensitivity, sensitivity + smoothing, d) : (d > sensitivity ? 1.0 : 0.0);
    gl_FragColor = source * keep + background * (1.0 - keep);
}
)";

std::mutex& keyColorMutex() {
    static std::mutex mutex;
    return mutex;
}

std::array<float, 4>& sharedKeyColor() {
    // Until a colour is set the key is opaque green.
    static std::array<float, 4> colour{0, 1, 0, 1};
    return colour;
}

}  // namespace

QNChromakeyFilter::QNChromakeyFilter() = default;

void QNChromakeyFilter::initPrograms() {
    QNSecondSourceFilter::initPrograms();
    // The program is built before the lock is taken, so the setters and getters are not held up
    // while shaders compile.
    auto program = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, kChromakeyFragmentShader);
    std::lock_guard guard(keyMutex_);
    blendProgram_ = std::move(program);
}

void QNChromakeyFilter::setSensitivity(double sensitivity) {
    std::lock_guard guard(keyMutex_);
    sensitivity_ = sensitivity;
}

double QNChromakeyFilter::sensitivity() const {
    std::lock_guard guard(keyMutex_);
    return sensitivity_;
}

void QNChromakeyFilter::setSmoothing(double smoothing) {
    std::lock_guard guard(keyMutex_);
    smoothing_ = smoothing;
}

double QNChromakeyFilter::smoothing() const {
    std::lock_guard guard(keyMutex_);
    return smoothing_;
}

// The colour is kept twice: as an object for this filter's getter, and as four floats shared by
// every filter, which drawing reads. The two locks are taken one after the other, never nested, so
// they cannot deadlock.
void QNChromakeyFilter::setChromakeyColor(const UIColorPtr& color) {
    {
        std::lock_guard guard(keyMutex_);
        chromakeyColor_ = color;
    }
    // No colour becomes all zeros; the zero alpha makes the shader pass the source through.
    std::array<float, 4> components{0, 0, 0, 0};
    if (color)
        components = {static_cast<float>(color->red()), static_cast<float>(color->green()),
                      static_cast<float>(color->blue()), static_cast<float>(color->alpha())};
    std::lock_guard guard(keyColorMutex());
    sharedKeyColor() = components;
}

UIColorPtr QNChromakeyFilter::chromakeyColor() const {
    std::lock_guard guard(keyMutex_);
    return chromakeyColor_;
}

// Gives the colour set last on any filter, returned as a copy so it can be used without the lock.
std::array<float, 4> QNChromakeyFilter::keyColor() {
    std::lock_guard guard(keyColorMutex());
    return sharedKeyColor();
}

bool QNChromakeyFilter::effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint) {
    std::shared_ptr<GLProgram> program;
    double sensitivity, smoothing;
    {
        std::lock_guard guard(keyMutex_);
        // The shared pointer keeps the program alive for this pass even if initPrograms replaces
        // it meanwhile.
        program = blendProgram_;
        sensitivity = sensitivity_;
        smoothing = smoothing_;
    }
    if (!program) return false;
    const std::array<float, 4> key = keyColor();
    QNGLContext::setActiveShaderProgram(program);
    // The background goes to unit 0 and the source to unit 1; each sampler uniform must name the
    // unit its texture was bound to, or the two pictures trade places.
    PPOpenGLHandler::bindTexture(secondTexture, 0);
    glUniform1i(program->uniformIndex("inputImageTexture2"), 0);
    PPOpenGLHandler::bindTexture(sourceTexture, 1);
    glUniform1i(program->uniformIndex("inputImageTexture"), 1);
    glUniform1f(program->uniformIndex("sensitivity"), static_cast<float>(sensitivity));
    glUniform1f(program->uniformIndex("smoothing"), static_cast<float>(smoothing));
    glUniform4fv(program->uniformIndex("colorToReplace"), 1, key.data());
    multipass::drawQuad(*program, PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
    return true;
}

bool QNChromakeyFilter::drawOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                        const CVPixelBufferRef& background, int originX, int originY) {
    double sensitivity, smoothing;
    {
        std::lock_guard guard(keyMutex_);
        // Without its program the shader route draws nothing either.
        if (!blendProgram_) return false;
        sensitivity = sensitivity_;
        smoothing = smoothing_;
    }
    // The parameters are narrowed to float just as effectPass narrows them for its uniforms, so
    // both routes start from the same numbers.
    const QNChromakeyRule rule(keyColor(), static_cast<float>(sensitivity), static_cast<float>(smoothing));
    return rule.draw(destination, source, background, originX, originY);
}
