/*
 * Draws a frame through a warp that moves the texture coordinate of the pixels inside a radius.
 * Most members supply only the formula for that move; it is built into a BGRA shader and also kept
 * as text for drawing video-range frames directly. render turns the source upright into
 * swapBuffer_ and then draws it warped, while drawVideoRangeAsBound tries the direct way and
 * returns false when it does not apply. Both upload the same uniforms, with uploadStrength as the
 * point where a member sends its own.
 */
#include "engine/filters/QNDistortFilters.h"

#include "engine/filters/QNFilterSupport.h"
#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"

using filtersupport::uniform1f;

namespace {

// c, p and dist as every member's formula names them; `warp` maps uv inside
// the radius. The function serves the BGRA shader and the video-range drawing.
std::string distortWarp(const char* declarations, const char* warp) {
    // p is uv with its vertical distance from the centre scaled by aspectRatio, and it serves only
    // to measure dist; the formulas move uv itself. A formula has to assign tc, and outside the
    // radius tc stays uv, so the picture there is unchanged.
    return std::string(R"(
uniform float centerX;
uniform float centerY;
uniform float radius;
uniform float aspectRatio;
)") + declarations + R"(
vec2 warp(vec2 uv) {
    vec2 c = vec2(centerX, centerY);
    vec2 p = vec2(uv.x, (uv.y - c.y) * aspectRatio + c.y);
    float dist = distance(c, p);
    vec2 tc = uv;
    if (dist < radius) {
)" + warp + R"(
    }
    return tc;
}
)";
}

std::string distortShader(const std::string& warpFunction) {
    return std::string(QN_FRAGMENT_HEADER) + warpFunction +
           "void main() { gl_FragColor = texture2D(inputImageTexture, warp(textureCoordinate)); }\n";
}

}  // namespace

// An empty shader means no distortProgram_ is built, and renderDistort then draws with the common
// program.
QNDistortBaseFilter::QNDistortBaseFilter() : QNDistortBaseFilter(std::string()) {}

QNDistortBaseFilter::QNDistortBaseFilter(std::string fragmentShaderString)
    : fragmentShaderString_(std::move(fragmentShaderString)) {
    configInfo();
}

// The delegated constructor has finished with warp.text before the body moves it away. A filter
// built from plain shader text leaves warpFunction_ empty, which keeps it out of
// drawVideoRangeAsBound.
QNDistortBaseFilter::QNDistortBaseFilter(WarpFunction warp) : QNDistortBaseFilter(distortShader(warp.text)) {
    warpFunction_ = std::move(warp.text);
}

// Defined here because deleting videoRangeWarp_ needs the complete type.
QNDistortBaseFilter::~QNDistortBaseFilter() = default;

void QNDistortBaseFilter::configInfo() {
    defineProperty("radius", 0.5);
    defineProperty("scale", 0.5);
    defineProperty("centerX", 0.5);
    defineProperty("centerY", 0.5);
}

// Builds each program only when it is absent, so repeated calls do not compile again.
void QNDistortBaseFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
    if (!distortProgram_ && !fragmentShaderString_.empty()) {
        distortProgram_ = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, fragmentShaderString_);
    }
}

void QNDistortBaseFilter::initTextureBuffers() { multipass::ensureFbo(swapBuffer_, inputTextureSize()); }

void QNDistortBaseFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // A filter never bound to a video (a preview) works at the source's size.
    if (source && (inputTextureSize().width <= 0 || inputTextureSize().height <= 0)) {
        // The size has to be set before the base class takes over, because initTextureBuffers
        // sizes swapBuffer_ from it.
        setInputTextureSize(CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                                       static_cast<double>(CVPixelBufferGetHeight(source))));
    }
    KKGLBaseFilter::renderPixelBuffer(destination, source);
}

void QNDistortBaseFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    // Fits the buffer to this destination but does not create it; without an earlier
    // initTextureBuffers the draw is reported as failed.
    if (section.isCurrent() && swapBuffer_) multipass::ensureFbo(swapBuffer_, frameSizeFor(destination));
    if (!section.isCurrent() || !swapBuffer_) {
        reportDrawFailure();
        return;
    }
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    // The warp covers the frame whole, so the destination's old pixels need no upload.
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        // The upright copy lets the centre and radius refer to the picture as seen, whichever way
        // the source is stored.
        const GLuint upright = uprightTexture(sourceTexture, *swapBuffer_);
        beginWholeFrameTarget(destinationTexture, swapBuffer_->size());
        renderDistort(upright);
        glFlush();
    } else {
        reportDrawFailure();
    }
    // Both references go before the cache is cleared, since a texture cache can only let go of
    // textures that nobody holds.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}

// The destination has to match the bound size exactly; a scaled frame returns false.
bool QNDistortBaseFilter::drawVideoRangeAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const CGSize bound = inputTextureSize();
    if (warpFunction_.empty() || !QNVideoRangeWarp::takes(destination, source) ||
        double(destination->width()) != bound.width || double(destination->height()) != bound.height) {
        return false;
    }
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return false;
    // Built on first use, once the context is known to be current, and kept for later frames.
    if (!videoRangeWarp_) videoRangeWarp_ = std::make_unique<QNVideoRangeWarp>(warpFunction_);
    return videoRangeWarp_->draw(destination, source, quadTextureData(), textureCache(), false,
                                 [this](const GLProgram& program) { uploadWarpUniforms(program); });
}

void QNDistortBaseFilter::uploadWarpUniforms(const GLProgram& program) {
    uniform1f(program, "centerX", centerX());
    uniform1f(program, "centerY", centerY());
    uniform1f(program, "radius", radius());
    uniform1f(program, "aspectRatio", aspectRatio());
    uploadStrength(program);
}

void QNDistortBaseFilter::renderDistort(GLuint inputTexture) {
    const std::shared_ptr<GLProgram>& program = distortProgram_ ? distortProgram_ : commonProgram();
    if (!program) return;
    // The program has to be active first, because glUniform calls write to the current program.
    QNGLContext::setActiveShaderProgram(program);
    uploadWarpUniforms(*program);
    multipass::drawFullQuad(*program, inputTexture, 1, "inputImageTexture");
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNDistortBaseFilter::uploadStrength(const GLProgram& program) { uniform1f(program, "scale", scale()); }

// k runs from 1 - scale at the centre to 1 at the radius, so the edge joins without a seam. At
// scale 0.5 the centre has k * k = 0.25, a fourfold magnification.
QNBulgeDistortFilter::QNBulgeDistortFilter()
    : QNDistortBaseFilter(WarpFunction{distortWarp("uniform float scale;", R"(
        float k = 1.0 - ((radius - dist) / radius) * scale;
        tc = c + (uv - c) * k * k;)")}) {}

// Offsets grow by up to 1 + scale at the centre, which shrinks the picture there. The falloff ends
// at a fixed distance of 0.5, equal to the initial radius.
QNPinchDistortionFilter::QNPinchDistortionFilter()
    : QNDistortBaseFilter(WarpFunction{distortWarp("uniform float scale;", R"(
        tc = c + (uv - c) * (1.0 + ((0.5 - dist) / 0.5) * scale);)")}) {}

// Treats the disc as a glass ball: depth is the surface height at the pixel, and the refracted
// ray's direction picks the texel. Outside the disc the result is multiplied by 0, so nothing of
// the source remains there, and this cannot be written as a warp formula.
QNSphereRefractionDistortFilter::QNSphereRefractionDistortFilter()
    : QNDistortBaseFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform float centerX;
uniform float centerY;
uniform float radius;
uniform float aspectRatio;
uniform float refractiveIndex;
void main() {
    vec2 uv = textureCoordinate;
    vec2 c = vec2(centerX, centerY);
    vec2 p = vec2(uv.x, uv.y * aspectRatio + 0.5 - 0.5 * aspectRatio);
    float dist = distance(c, p);
    float inside = step(dist, radius);
    float depth = radius * sqrt(max(1.0 - (dist / radius) * (dist / radius), 0.0));
    vec3 n = normalize(vec3(p - c, depth));
    vec3 r = refract(vec3(0.0, 0.0, -1.0), n, refractiveIndex);
    gl_FragColor = texture2D(inputImageTexture, (-r.xy + 1.0) * 0.5) * inside;
}
)") {
    defineProperty("refractiveIndex", 0.5);
}

void QNSphereRefractionDistortFilter::uploadStrength(const GLProgram& program) {
    uniform1f(program, "refractiveIndex", scale());
}

// Offsets are measured in units of -1..1. Below 0.25 they are halved, above 0.5 kept, with
// smoothstep between, and then scaled: at scale 0.5 a uv offset of 0.1 reads from 0.025 and one of
// 0.3 from 0.15.
QNStretchDistortFilter::QNStretchDistortFilter()
    : QNDistortBaseFilter(WarpFunction{distortWarp("uniform float scale;", R"(
        vec2 centre = 2.0 * c - 1.0;
        vec2 m = 2.0 * uv - 1.0 - centre;
        vec2 s = sign(m);
        m = abs(m);
        m = 0.5 * m + 0.5 * smoothstep(0.25, 0.5, m) * m;
        m = s * m * scale + centre;
        tc = m / 2.0 + 0.5;)")}) {}

QNWaveDistortFilter::QNWaveDistortFilter()
    : QNDistortBaseFilter(WarpFunction{distortWarp("uniform float scale;\nuniform float time;", R"(
        float x = uv.x - centerX;
        float y = uv.y - centerY;
        float delta = 0.004 / dist * sin(dist * dist * 3.14159265 / 0.06 + 6.2831853 * time) * scale;
        tc = uv + vec2(x / dist, y / dist) * delta;)")}) {
    defineProperty("speed", 1.0);
}

void QNWaveDistortFilter::uploadStrength(const GLProgram& program) {
    uniform1f(program, "scale", 2 * scale());
    const double now = NSDate::now().timeIntervalSince1970();
    // Zero marks a clock not yet started, so the waves begin at phase 0 on the first draw.
    if (startTime_.load() == 0) startTime_.store(now);
    // Subtracting as doubles before narrowing matters, as a float cannot hold seconds since 1970
    // finely enough. The minus sign makes the rings travel outwards.
    uniform1f(program, "time", -static_cast<float>(now - startTime_.load()));
}

// The turn fades with the square of k, reaching 0 at the radius. At strength 0.5 the centre turns
// by 4 radians and a point halfway out by 0.25 * 4 = 1.
QNSwirlDistortFilter::QNSwirlDistortFilter()
    : QNDistortBaseFilter(WarpFunction{distortWarp("uniform float angle;", R"(
        vec2 v = uv - c;
        float k = (radius - dist) / radius;
        float theta = k * k * angle * 8.0;
        tc = c + vec2(dot(v, vec2(cos(theta), -sin(theta))), dot(v, vec2(sin(theta), cos(theta))));)")}) {
    defineProperty("angle", 0.5);
}

void QNSwirlDistortFilter::uploadStrength(const GLProgram& program) { uniform1f(program, "angle", scale()); }
