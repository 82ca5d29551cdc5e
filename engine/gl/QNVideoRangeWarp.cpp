/*
 * Warps an even-sized video-range NV12 frame into another in two GL passes, luma first and then
 * chroma. draw checks the buffers, fetches the two programs, wraps the source planes as textures
 * and runs drawPlane once per plane. Each pass renders into its own packed RGBA target and reads
 * it back into the destination. The passes share readBack_, and the closing luma correction needs
 * the chroma rows the second pass leaves there, so their order matters. Programs and targets are
 * kept between frames.
 */
#include "engine/gl/QNVideoRangeWarp.h"

#include <cstring>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNTexelExactQuad.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/PixelConversion.h"

namespace {

// textureCoordinate is the centre of the packed fragment in frame units;
// pixelStep one frame pixel. `stored` maps an upright position to the source
// texture through the filter's turn.
constexpr const char* kHeader = R"(precision highp float;
varying vec2 textureCoordinate;
uniform sampler2D planeTexture;
uniform vec2 pixelStep;
uniform vec2 storedOrigin;
uniform vec2 storedAcross;
uniform vec2 storedDown;
)";

// GLSL needs a function declared before its use, so this text must follow the warp and come before
// main. With storedOrigin (0, 1), storedAcross (1, 0) and storedDown (0, -1), a warped (0.25, 0)
// reads the source at (0.25, 1).
constexpr const char* kStored = R"(
vec2 stored(vec2 uv) {
    vec2 w = warp(uv);
    return storedOrigin + storedAcross * w.x + storedDown * w.y;
}
)";

// Four luma pixels a fragment, left to right.
constexpr const char* kLumaMain = R"(
void main() {
    vec2 uv = textureCoordinate;
    float dx = pixelStep.x;
    gl_FragColor = vec4(texture2D(planeTexture, stored(uv + vec2(-1.5 * dx, 0.0))).r,
                        texture2D(planeTexture, stored(uv + vec2(-0.5 * dx, 0.0))).r,
                        texture2D(planeTexture, stored(uv + vec2(0.5 * dx, 0.0))).r,
                        texture2D(planeTexture, stored(uv + vec2(1.5 * dx, 0.0))).r);
}
)";

// Two chroma pairs a fragment (Cb, Cr, Cb, Cr), each read at its warped
// centre (between its two pixels across and its two rows down); the rows are
// weighed as the encoder would weigh them once read back.
constexpr const char* kChromaMain = R"(
void main() {
    vec2 uv = textureCoordinate;
    float dx = pixelStep.x;
    vec4 first = texture2D(planeTexture, stored(uv - vec2(dx, 0.0)));
    vec4 second = texture2D(planeTexture, stored(uv + vec2(dx, 0.0)));
    gl_FragColor = vec4(first.r, first.a, second.r, second.a);
}
)";

}  // namespace

// A null buffer gives false. Both sides must be even because one chroma pair covers 2 x 2 luma
// pixels.
bool QNIsEvenVideoRangeFrame(const CVPixelBufferRef& buffer) {
    return buffer && buffer->pixelFormatType() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
           buffer->width() % 2 == 0 && buffer->height() % 2 == 0;
}

// The text is only stored here; GLSL errors in it show up at the first draw, when program links
// it.
QNVideoRangeWarp::QNVideoRangeWarp(std::string warpFunction) : warpFunction_(std::move(warpFunction)) {}

QNVideoRangeWarp::~QNVideoRangeWarp() {
    // A warp that never made a target leaves without entering the context.
    if (!luma_.texture && !chroma_.texture) return;
    auto section = QNGLContext::useImageProcessingContext();
    // Texture and framebuffer names mean something only in the context that made them, so they are
    // not deleted while another one is current.
    if (!section.isCurrent()) return;
    releaseTarget(luma_);
    releaseTarget(chroma_);
}

// Only the destination's width must divide by 4, because its luma is packed four bytes to an RGBA
// pixel: 1280 gives 320 fragments, 1282 would give 320.5. The source is sampled, so its size may
// differ.
bool QNVideoRangeWarp::takes(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return QNIsEvenVideoRangeFrame(destination) && QNIsEvenVideoRangeFrame(source) && destination->width() % 4 == 0;
}

void QNVideoRangeWarp::releaseTarget(Target& target) {
    if (target.framebuffer) glDeleteFramebuffers(1, &target.framebuffer);
    if (target.texture) glDeleteTextures(1, &target.texture);
    // Clearing names and size makes a second release harmless and keeps ensureTarget from reusing
    // deleted objects.
    target = Target{};
}

bool QNVideoRangeWarp::ensureTarget(Target& target, GLsizei width, GLsizei height) {
    if (target.texture && target.width == width && target.height == height) return true;
    releaseTarget(target);
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would count as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    target.width = width;
    target.height = height;
    // An incomplete target is released again, so the next frame tries afresh instead of matching
    // on size.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    releaseTarget(target);
    return false;
}

std::shared_ptr<GLProgram> QNVideoRangeWarp::program(std::shared_ptr<GLProgram>& slot, const char* main) {
    // The slot is filled only after a successful link, so a failed program is tried again at the
    // next draw.
    if (slot) return slot;
    auto program = QNGLContext::sharedImageProcessingContext()->programForVertexShaderString(
        kQNGLBaseFilterVertexShaderString, std::string(kHeader) + warpFunction_ + kStored + main);
    // The context may hand back a program that is already linked. For a new one the attributes
    // come before link, because GL fixes their locations at that step.
    if (!program->initialized()) {
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            return nullptr;
        }
    }
    slot = program;
    return slot;
}

bool QNVideoRangeWarp::draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const GLfloat* quad,
                            const CVOpenGLESTextureCacheRef& textureCache, bool warpKeepsPixelCentres,
                            const std::function<void(const GLProgram&)>& uploadUniforms) {
    if (!takes(destination, source) || !quad || !textureCache) return false;
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return false;
    // Both programs are fetched before any drawing, so a shader that does not link leaves the
    // destination untouched.
    const auto luma = program(lumaProgram_, kLumaMain);
    const auto chroma = program(chromaProgram_, kChromaMain);
    if (!luma || !chroma) return false;
    CVOpenGLESTextureRef lumaPlane, chromaPlane;
    const auto width = static_cast<GLsizei>(source->width()), height = static_cast<GLsizei>(source->height());
    // Plane 0 holds one byte a pixel. Plane 1 holds Cb and Cr side by side at half size, so as
    // luminance-alpha Cb arrives in .r and Cr in .a, where kChromaMain looks for them.
    if (CVOpenGLESTextureCacheCreateTextureFromImage(textureCache, source, GL_TEXTURE_2D, GL_LUMINANCE, width, height,
                                                     GL_LUMINANCE, GL_UNSIGNED_BYTE, 0,
                                                     &lumaPlane) != kCVReturnSuccess ||
        CVOpenGLESTextureCacheCreateTextureFromImage(textureCache, source, GL_TEXTURE_2D, GL_LUMINANCE_ALPHA, width / 2,
                                                     height / 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 1,
                                                     &chromaPlane) != kCVReturnSuccess) {
        return false;
    }
    const CGSize frameSize = CGSizeMake(double(destination->width()), double(destination->height()));
    // drawPlane judges its success by glGetError, so an error left over from earlier GL work would
    // fail a good frame.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Luma read at texel centres needs no blend of neighbours; chroma always
    // does (its rows are weighted a quarter texel apart).
    const bool lumaAtCentres =
        warpKeepsPixelCentres &&
        QNQuadDrawsTexelForPixel(quad, source->width(), source->height(), destination->width(), destination->height());
    // Chroma must be drawn last: luma may use readBack_ too, and would overwrite the rows that
    // passLumaThroughBGRA reads below.
    if (!drawPlane(luma, luma_, CVOpenGLESTextureGetName(lumaPlane), lumaAtCentres, quad, frameSize, destination, 0,
                   uploadUniforms) ||
        !drawPlane(chroma, chroma_, CVOpenGLESTextureGetName(chromaPlane), false, quad, frameSize, destination, 1,
                   uploadUniforms)) {
        return false;
    }
    // The chroma rows as read, before the encoder's weighting, are what each pixel showed.
    passLumaThroughBGRA(destination->baseAddressOfPlane(0), destination->bytesPerRowOfPlane(0), readBack_.data(),
                        destination->width(), int(destination->width()), int(destination->height()));
    return true;
}

bool QNVideoRangeWarp::drawPlane(const std::shared_ptr<GLProgram>& program, Target& target, GLuint sourcePlane,
                                 bool nearest, const GLfloat* quad, CGSize frameSize,
                                 const CVPixelBufferRef& destination, size_t plane,
                                 const std::function<void(const GLProgram&)>& uploadUniforms) {
    // Four luma bytes, or two chroma pairs, to an RGBA pixel.
    const auto width = static_cast<GLsizei>(destination->widthOfPlane(plane) * (plane == 0 ? 1 : 2) / 4);
    // A 1280 x 720 frame gives a luma target of 320 x 720 and a chroma target of 640 * 2 / 4 = 320
    // by 360.
    const auto height = static_cast<GLsizei>(destination->heightOfPlane(plane));
    if (!ensureTarget(target, width, height)) return false;
    const GLProgram& shader = *program;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, width, height);
    QNGLContext::setActiveShaderProgram(program);
    PPOpenGLHandler::bindTexture(sourcePlane, 1);
    // Texture parameters go to the bound texture, so this has to follow the bind.
    if (nearest) QNUseNearestFiltering();
    glUniform1i(shader.uniformIndex("planeTexture"), 1);
    // Both passes step in whole-frame pixels. A fragment spans four of them, so its luma centres
    // lie 0.5 and 1.5 steps from the middle and its chroma pairs one step.
    glUniform2f(shader.uniformIndex("pixelStep"), float(1 / frameSize.width), float(1 / frameSize.height));
    // The first three corners describe the whole turn: an origin and the edges across and down.
    // The fourth follows from them for a quad that is a parallelogram.
    glUniform2f(shader.uniformIndex("storedOrigin"), quad[0], quad[1]);
    glUniform2f(shader.uniformIndex("storedAcross"), quad[2] - quad[0], quad[3] - quad[1]);
    glUniform2f(shader.uniformIndex("storedDown"), quad[4] - quad[0], quad[5] - quad[1]);
    // glUniform calls reach the current program, so the warp's uniforms wait until it has been
    // made active.
    if (uploadUniforms) uploadUniforms(shader);
    PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), shader);
    PPOpenGLHandler::setupVertexAttribArray(
        "inputTextureCoordinate", PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone), shader);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);

    uint8_t* bytes = destination->baseAddressOfPlane(plane);
    const size_t bytesPerRow = destination->bytesPerRowOfPlane(plane);
    const size_t tight = static_cast<size_t>(width) * 4;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Luma rows without padding are read straight into the destination; padded ones go through
    // readBack_ and are copied row by row.
    if (plane == 0 && bytesPerRow == tight) {
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        return glGetError() == GL_NO_ERROR;
    }
    readBack_.resize(tight * static_cast<size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readBack_.data());
    // The weighted rows go to the destination while readBack_ keeps them as read.
    if (plane == 1) {
        weighChromaRowsAsEncoder(readBack_.data(), tight, tight, size_t(height), bytes, bytesPerRow);
    } else {
        for (GLsizei row = 0; row < height; ++row)
            std::memcpy(bytes + bytesPerRow * size_t(row), readBack_.data() + tight * size_t(row), tight);
    }
    return glGetError() == GL_NO_ERROR;
}
