/*
 * Draws the frame with a band of it replaced by a reflection of the rest, optionally passed
 * through an effect shader. On the GL route the source is first turned upright; the band is then
 * blended straight over the frame or, with an effect, goes through a mirror buffer and an effect
 * buffer first. Video-range frames can skip those buffers through a copy of rows or a warp shader.
 * All routes take their geometry from updateMirrorRegion(), and the subclasses supply only the
 * effect's shader text and uniforms. Programs and buffers must be set up before render(), which
 * otherwise reports a failure.
 */
#include "engine/filters/QNMirrorFilters.h"

#include "engine/filters/QNFilterSupport.h"
#include "engine/filters/QNMultiPassSupport.h"
#include "engine/filters/QNReflectionVideoRange.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNTexelExactQuad.h"
#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"

using filtersupport::uniform1f;

namespace {

// The body finds the band's pixel in `c` and must write gl_FragColor itself. Uniforms and helper
// functions go into the declarations, since they have to stand before main().
std::string effectShader(const char* declarations, const char* body) {
    return std::string(QN_FRAGMENT_HEADER) + declarations + "\nvoid main() {\n" +
           "    vec4 c = texture2D(inputImageTexture, textureCoordinate);\n" + body + "\n}\n";
}

// The frosted glass scatter of the masked filters, on the band.
constexpr const char* kScatterFunction = R"(
uniform float rnd_factor;
float scatter(vec2 q) { return fract(sin(dot(q, vec2(92.0, 80.0))) + cos(dot(q, vec2(41.0, 62.0))) * 5.1); }
)";

// The band (a rectangle of the frame, empty when it has no width) shows the
// frame at a position linear in each axis; the rest shows itself.
constexpr const char* kBandWarp = R"(
uniform vec2 bandMin;
uniform vec2 bandMax;
uniform vec2 bandOrigin;
uniform vec2 bandScale;
vec2 warp(vec2 uv) {
    bool inBand = all(greaterThanEqual(uv, bandMin)) && all(lessThan(uv, bandMax));
    return inBand ? bandOrigin + (uv - bandMin) * bandScale : uv;
}
)";

}  // namespace

QNMirrorBaseFilter::QNMirrorBaseFilter() : QNMirrorBaseFilter(std::string()) {}

QNMirrorBaseFilter::~QNMirrorBaseFilter() = default;

// An empty string means no effect: initPrograms() then builds no effect program, and render()
// takes the direct route.
QNMirrorBaseFilter::QNMirrorBaseFilter(std::string effectFragmentShaderString)
    : effectFragmentShaderString_(std::move(effectFragmentShaderString)) {
    configInfo();
}

// With these defaults the left half of the frame shows the right half reversed.
void QNMirrorBaseFilter::configInfo() {
    defineProperty("mirrorLocation", 2);
    defineProperty("boundaryVal", 0.5);
}

// Corners come in strip order: low-low, high-low, low-high, high-high. The boundary b is turned
// from 0..1 into clip space as e, so 0.25 becomes -0.5. The band's inner edge shows the frame at b
// itself, so the reflection joins without a jump, and its outer edge shows the frame's opposite
// edge. At location 2 with b = 0.25, x from 0 to 0.25 shows the frame from 1 back to 0.25.
QNMirrorRegion QNMirrorBaseFilter::updateMirrorRegion() const {
    const auto b = static_cast<GLfloat>(boundaryVal());
    const GLfloat e = 2 * b - 1;
    switch (mirrorLocation()) {
        case 0: return {{-1, -1, 1, -1, -1, e, 1, e}, {0, 1, 1, 1, 0, b, 1, b}};
        case 1: return {{-1, e, 1, e, -1, 1, 1, 1}, {0, b, 1, b, 0, 0, 1, 0}};
        case 2: return {{-1, -1, e, -1, -1, 1, e, 1}, {1, 0, b, 0, 1, 1, b, 1}};
        case 3: return {{e, -1, 1, -1, e, 1, 1, 1}, {b, 0, 0, 0, b, 1, 0, 1}};
        // Other locations flip the whole frame vertically and ignore the boundary.
        default: return {{-1, -1, 1, -1, -1, 1, 1, 1}, {0, 1, 1, 1, 0, 0, 1, 0}};
    }
}

// Each program is built only when it is absent, so repeated calls cost nothing more.
void QNMirrorBaseFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
    if (!effectProgram_ && !effectFragmentShaderString_.empty()) {
        effectProgram_ = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, effectFragmentShaderString_);
    }
}

void QNMirrorBaseFilter::initTextureBuffers() {
    const CGSize size = inputTextureSize();
    multipass::ensureFbo(swapBuffer_, size);
    // The band buffers depend on the effect program, so initPrograms() has to come first;
    // otherwise they are left for render() to make.
    if (effectProgram_) {
        multipass::ensureFbo(mirrorBuffer_, size);
        multipass::ensureFbo(effectBuffer_, size);
    }
}

void QNMirrorBaseFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // The source's size is taken only while none is set, so a size given earlier stays in force
    // for later sources.
    if (source && (inputTextureSize().width <= 0 || inputTextureSize().height <= 0)) {
        setInputTextureSize(CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                                       static_cast<double>(CVPixelBufferGetHeight(source))));
    }
    KKGLBaseFilter::renderPixelBuffer(destination, source);
}

void QNMirrorBaseFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    // The buffers follow the destination's size from frame to frame, but only once
    // initTextureBuffers() has made the first; without it the draw is reported as failed below.
    if (section.isCurrent() && swapBuffer_) {
        const CGSize size = frameSizeFor(destination);
        multipass::ensureFbo(swapBuffer_, size);
        // Only a look with an effect draws its band apart; the others need no band buffers.
        if (effectProgram_) {
            multipass::ensureFbo(mirrorBuffer_, size);
            multipass::ensureFbo(effectBuffer_, size);
        }
    }
    if (!section.isCurrent() || !swapBuffer_ || !commonProgram()) {
        reportDrawFailure();
        return;
    }
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    // The frame is drawn over whole, so the destination's old pixels need no upload.
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (sourceTexture && destinationTexture) {
        // The band's coordinates assume an upright frame, so this comes before every use of the
        // region.
        const GLuint upright = uprightTexture(sourceTexture, *swapBuffer_);
        if (effectProgram_) {
            // Each step reads what the one before wrote: the reflection, the effect on it, then
            // both layers into the destination.
            renderMirror(upright, *mirrorBuffer_);
            renderMirrorFX(*mirrorBuffer_, *effectBuffer_);
            blendMirrorFX(upright, *effectBuffer_, destinationTexture);
        } else {
            // Without an effect the band is the frame's own texels: blended
            // straight over the frame, as the band's buffer would be.
            const QNMirrorRegion region = updateMirrorRegion();
            beginWholeFrameTarget(destinationTexture, swapBuffer_->size());
            drawFrameAndBand(upright, upright, region, bandIsTexelForPixel());
            glFlush();
        }
    } else {
        reportDrawFailure();
    }
    // Both references are dropped before the cache is cleared, because a texture cache can only
    // recycle textures that nobody holds.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}

// Returns false when nothing was drawn, so the caller can take another route. Source and
// destination must suit the warp, and the destination must have exactly the bound input size.
bool QNMirrorBaseFilter::drawVideoRangeAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const CGSize bound = inputTextureSize();
    if (!drawsVideoRange() || !QNVideoRangeWarp::takes(destination, source) ||
        double(destination->width()) != bound.width || double(destination->height()) != bound.height) {
        return false;
    }
    // Whole pixels of an upright frame reflect as copies of rows, without GL.
    if (bandIsTexelForPixel() && quadIsUpright() &&
        QNReflectVideoRange(destination, source, mirrorLocation())) {
        return true;
    }
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return false;
    if (!videoRangeWarp_) videoRangeWarp_ = std::make_unique<QNVideoRangeWarp>(kBandWarp);
    // The region's corners 0 and 3 are its lowest and highest in both axes.
    const QNMirrorRegion region = updateMirrorRegion();
    const GLfloat* p = region.positions;
    const GLfloat* t = region.textureCoordinates;
    // Clip positions become frame coordinates from 0 to 1, the space in which the warp shader
    // tests its pixels.
    const GLfloat minX = (p[0] + 1) / 2, minY = (p[1] + 1) / 2, maxX = (p[6] + 1) / 2, maxY = (p[7] + 1) / 2;
    // A boundary of 0 at location 0 leaves a band without height. Its upper x is then set to its
    // lower x, so no pixel passes the shader's test, and the scale is 0 to avoid dividing by zero.
    const bool empty = !(maxX > minX && maxY > minY);
    return videoRangeWarp_->draw(
        destination, source, quadTextureData(), textureCache(), bandIsTexelForPixel(), [&](const GLProgram& program) {
            glUniform2f(program.uniformIndex("bandMin"), minX, minY);
            glUniform2f(program.uniformIndex("bandMax"), empty ? minX : maxX, maxY);
            glUniform2f(program.uniformIndex("bandOrigin"), t[0], t[1]);
            // The scale is negative along the mirrored axis. At location 2 with boundary 0.5, the
            // origin is 1 and the scale -1, so x = 0.1 shows the frame at 0.9.
            glUniform2f(program.uniformIndex("bandScale"), empty ? 0 : (t[6] - t[0]) / (maxX - minX),
                        empty ? 0 : (t[7] - t[1]) / (maxY - minY));
        });
}

bool QNMirrorBaseFilter::bandIsTexelForPixel() const {
    // The band spans boundaryVal of the frame and shows the rest of it.
    const int64_t location = mirrorLocation();
    return location < 0 || location > 3 || boundaryVal() == 0.5;
}

// commonProgram() must already be current, as the uniform is written to whichever program is. The
// filtering is set after the bind because it applies to the bound texture.
void QNMirrorBaseFilter::drawFrameTexture(GLuint texture, const GLfloat* positions, const GLfloat* coordinates,
                                          bool texelForPixel) {
    PPOpenGLHandler::bindTexture(texture, 1);
    if (texelForPixel) QNUseNearestFiltering();
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 1);
    multipass::drawQuad(*commonProgram(), positions, coordinates);
}

void QNMirrorBaseFilter::drawFrameAndBand(GLuint frame, GLuint band, const QNMirrorRegion& region,
                                          bool bandTexelForPixel) {
    QNGLContext::setActiveShaderProgram(commonProgram());
    const GLfloat* whole = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    // The frame goes down first and unblended, so that the band has something to lie on. Where the
    // band's alpha is 0 the frame shows through, and where it is 1 the band replaces it. Blending
    // is switched off again so that later draws are not mixed by accident.
    drawFrameTexture(frame, PPOpenGLHandler::positionQuad(), whole, true);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawFrameTexture(band, region.positions, region.textureCoordinates, bandTexelForPixel);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNMirrorBaseFilter::renderMirror(GLuint input, QNGLFbo& output) {
    output.activateFramebuffer();
    // Cleared to transparent so that everything outside the band has alpha 0. Effects that read
    // around a pixel, or test c.a, rely on this to tell band from background.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    QNGLContext::setActiveShaderProgram(commonProgram());
    const QNMirrorRegion region = updateMirrorRegion();
    drawFrameTexture(input, region.positions, region.textureCoordinates, bandIsTexelForPixel());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The mirror buffer already holds the reflection in its final place, so the band is read where it
// lies: position -1 becomes 0, 0 becomes 0.5 and 1 stays 1. The region's own coordinates would
// reflect it a second time.
QNMirrorRegion QNMirrorBaseFilter::bandInPlace() const {
    QNMirrorRegion band = updateMirrorRegion();
    for (int i = 0; i < 8; ++i) band.textureCoordinates[i] = (band.positions[i] + 1) / 2;
    return band;
}

void QNMirrorBaseFilter::renderMirrorFX(QNGLFbo& input, QNGLFbo& output) {
    // Only the band's pixels are ever read back from the output (see
    // blendMirrorFX): the rest is neither drawn nor cleared. Beyond the band
    // every effect gives a transparent pixel, which the blend would leave out.
    output.activateFramebuffer();
    const std::shared_ptr<GLProgram>& program = effectProgram_ ? effectProgram_ : commonProgram();
    if (!program) return;
    // The program must be current before uploadEffectUniforms(), which writes to the current one.
    // Unit 0 is taken by the band's image, so an effect's own textures belong on other units, as
    // the water's noise does on 1.
    QNGLContext::setActiveShaderProgram(program);
    uploadEffectUniforms(*program);
    PPOpenGLHandler::bindTexture(input.texture(), 0);
    glUniform1i(program->uniformIndex("inputImageTexture"), 0);
    const QNMirrorRegion band = bandInPlace();
    multipass::drawQuad(*program, band.positions, band.textureCoordinates);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNMirrorBaseFilter::blendMirrorFX(GLuint upright, QNGLFbo& effect, const CVOpenGLESTextureRef& destination) {
    beginWholeFrameTarget(destination, effect.size());
    const QNMirrorRegion band = bandInPlace();
    // The effect buffer is read in place, so texels match pixels here whatever the boundary is.
    drawFrameAndBand(upright, effect.texture(), band, true);
    glFlush();
}

QNCommonMirrorFilter::QNCommonMirrorFilter() = default;

QNBrightMirrorFilter::QNBrightMirrorFilter()
    : QNMirrorBaseFilter(effectShader("uniform float brightness;", "    gl_FragColor = vec4(c.rgb + brightness, c.a);")) {}

// Adds half of full scale to each colour channel: 0.3 becomes 0.8, and anything from 0.5 up
// reaches white.
void QNBrightMirrorFilter::uploadEffectUniforms(const GLProgram& program) { uniform1f(program, "brightness", 0.5); }

// scatter() gives 0 to 1 from the position alone, so the grain stands still from frame to frame;
// swapping x and y yields the second value. Transparent pixels stay transparent and so drop out of
// the blend.
QNFrostedMirrorFilter::QNFrostedMirrorFilter()
    : QNMirrorBaseFilter(effectShader(kScatterFunction, R"(
    if (c.a > 0.0) {
        vec2 uv = textureCoordinate;
        vec2 rnd = vec2(scatter(uv), scatter(uv.yx));
        gl_FragColor = vec4(texture2D(inputImageTexture, uv + rnd * rnd_factor).rgb, 1.0);
    } else {
        gl_FragColor = vec4(0.0);
    })")) {}

// The largest shift is 0.01 of the frame on each axis, about 10 pixels in 1000.
void QNFrostedMirrorFilter::uploadEffectUniforms(const GLProgram& program) { uniform1f(program, "rnd_factor", 0.01); }

// The noise image is fetched here, but its texture waits for the first draw, when the GL context
// is current.
QNWaterMirrorFilter::QNWaterMirrorFilter()
    : QNMirrorBaseFilter(effectShader(R"(
uniform sampler2D noiseTex;
uniform float intensity;
uniform float xSpeed;
uniform float time;)",
                                      R"(
    if (c.a > 0.0) {
        // fract keeps the moving noise inside the (clamped) texture.
        float n = texture2D(noiseTex, fract(textureCoordinate + vec2(time * xSpeed, 0.0))).r;
        gl_FragColor = texture2D(inputImageTexture, textureCoordinate + intensity * vec2(n, n));
    } else {
        gl_FragColor = vec4(0.0);
    })")),
      image2_(filtersupport::bundleImageBuffer("noise.png")) {}

QNWaterMirrorFilter::~QNWaterMirrorFilter() { clearImageTexture(); }

// The section keeps the context current while the texture is released. The destructor calls this
// for the same reason, instead of leaving the texture to the member's own destruction.
void QNWaterMirrorFilter::clearImageTexture() {
    auto section = QNGLContext::useImageProcessingContext();
    imageTexture_.reset();
}

void QNWaterMirrorFilter::uploadEffectUniforms(const GLProgram& program) {
    // Made once and kept; without the image no texture is bound and noiseTex is left as it was.
    if (!imageTexture_ && image2_) {
        imageTexture_ = PPOpenGLHandler::textureForPixelBuffer(image2_, textureCache(), false);
    }
    if (imageTexture_) {
        PPOpenGLHandler::addTexture(imageTexture_, 1);
        glUniform1i(program.uniformIndex("noiseTex"), 1);
    }
    const double now = NSDate::now().timeIntervalSince1970();
    // Zero means not started, so the first draw begins at time 0.
    if (startTime_.load() == 0) startTime_.store(now);
    // Subtracted in double before the cast, since a float cannot hold seconds since 1970 to the
    // second. The minus sign cancels the negative xSpeed: after 5 seconds the noise is shifted by
    // +0.5, and after 10 it is back at its start.
    uniform1f(program, "time", -static_cast<float>(now - startTime_.load()));
    uniform1f(program, "intensity", 0.01);
    uniform1f(program, "xSpeed", -0.1);
}

// With the vector on the left, each written row of the matrix holds one output channel's weights.
// They add up to 1.2, 1.0 and 0.8, so white turns warm: blue falls to 0.84 at intensity 0.8 while
// green stays at 1. The last row keeps alpha unchanged.
QNSepiaMirrorFilter::QNSepiaMirrorFilter()
    : QNMirrorBaseFilter(effectShader(R"(
uniform float intensity;
const mat4 sepiaMatrix = mat4(0.3588, 0.7044, 0.1368, 0.0,
                              0.2990, 0.5870, 0.1140, 0.0,
                              0.2392, 0.4696, 0.0912, 0.0,
                              0.0, 0.0, 0.0, 1.0);)",
                                      "    gl_FragColor = intensity * (c * sepiaMatrix) + (1.0 - intensity) * c;")) {}

void QNSepiaMirrorFilter::uploadEffectUniforms(const GLProgram& program) { uniform1f(program, "intensity", 0.8); }

// Only the colour is inverted, 0.2 becoming 0.8; alpha is kept because the blend uses it to decide
// where the band covers the frame.
QNInvertColorFilter::QNInvertColorFilter()
    : QNMirrorBaseFilter(effectShader("", "    gl_FragColor = vec4(1.0 - c.rgb, c.a);")) {}
