/*
 * Draws a frame with an OpenGL ES program: the source becomes a texture, the destination a render
 * target, and a four-vertex quad carries the turn in its texture coordinates. The constructor
 * builds the program, framebuffer and texture cache inside the shared context; both
 * renderPixelBuffer overloads then go through drawFrame, which makes that context current, clears
 * the target, draws and lets its textures go. renderInner is the subclass's place in that path. A
 * constructor that got no context, or a failed link, leaves filterProgram_ null, and drawFrame
 * reports such frames as failed.
 */
#include "engine/gl/QNGLBaseFilter.h"

#include <cstdio>

#include "engine/composition/PPGenericRenderer.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNTexelExactQuad.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"

const char* const kQNGLBaseFilterVertexShaderString =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; varying vec2 textureCoordinate; "
    "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; }";

const char* const kQNTwoInputFilterVertexShaderString =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; attribute vec4 inputTextureCoordinate2; "
    "varying vec2 textureCoordinate; varying vec2 textureCoordinate2; "
    "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; "
    "textureCoordinate2 = inputTextureCoordinate2.xy; }";

const char* const kQNThreeInputFilterVertexShaderString =
    "attribute vec4 position; attribute vec4 inputTextureCoordinate; attribute vec4 inputTextureCoordinate2; "
    "attribute vec4 inputTextureCoordinate3; "
    "varying vec2 textureCoordinate; varying vec2 textureCoordinate2; varying vec2 textureCoordinate3; "
    "void main() { gl_Position = position; textureCoordinate = inputTextureCoordinate.xy; "
    "textureCoordinate2 = inputTextureCoordinate2.xy; textureCoordinate3 = inputTextureCoordinate3.xy; }";

namespace {

// True when the fragment shader reads the source only at the interpolated
// coordinate itself (never at an offset or another point) and the vertex
// shader passes that coordinate through unchanged: then a frame drawn at its
// own size samples texel centres, where nearest and linear filtering agree.
bool readsSourceAtOwnCoordinateOnly(const std::string& vertexShader, const std::string& fragmentShader) {
    // The comparison is by text, so a vertex shader that does the same with other spacing counts
    // as unknown and does not get nearest filtering.
    if (vertexShader != kQNGLBaseFilterVertexShaderString && vertexShader != kQNTwoInputFilterVertexShaderString &&
        vertexShader != kQNThreeInputFilterVertexShaderString) {
        return false;
    }
    static const std::string declaration = "uniform sampler2D inputImageTexture;";
    static const std::string read = "texture2D(inputImageTexture, textureCoordinate)";
    static const std::string name = "inputImageTexture";
    bool reads = false;
    // Every mention of the name has to be the exact read or the exact declaration. The closing
    // bracket in the read rules out textureCoordinate2 or an added offset, and a longer name such
    // as inputImageTexture2 matches neither text, so the answer is false.
    for (size_t at = fragmentShader.find(name); at != std::string::npos; at = fragmentShader.find(name, at + 1)) {
        // Wraps around when the name stands fewer than 10 characters into the text; the size check
        // in the next condition comes first, so the wrapped value is not used.
        const size_t readAt = at - std::string("texture2D(").size();
        if (at >= std::string("texture2D(").size() && fragmentShader.compare(readAt, read.size(), read) == 0) {
            reads = true;
            continue;
        }
        const size_t declarationAt = at - std::string("uniform sampler2D ").size();
        if (at >= std::string("uniform sampler2D ").size() &&
            fragmentShader.compare(declarationAt, declaration.size(), declaration) == 0) {
            continue;
        }
        return false;
    }
    return reads;
}

}  // namespace

QNGLBaseFilter::QNGLBaseFilter(const std::string& fragmentShaderString)
    : QNGLBaseFilter(kQNGLBaseFilterVertexShaderString, fragmentShaderString) {}

QNGLBaseFilter::QNGLBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString)
    : QNGLBaseFilter(vertexShaderString, fragmentShaderString, {"position", "inputTextureCoordinate"}) {}

QNGLBaseFilter::QNGLBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString,
                               std::vector<std::string> attributeNames)
    : attributeNames_(std::move(attributeNames)),
      contextQueue_(dispatch_queue_create("com.tornel.lumatrice.filter.rendercontextqueue")) {
    // The queue is idle, so the block runs here, on the constructing thread.
    dispatch_sync(contextQueue_, [&] {
        eaglContext_ = PPGenericRenderer::getSharedGLContext();
        EAGLContextSection section(eaglContext_);
        if (!section.isCurrent()) return;
        setupOffscreenRenderContext();
        buildProgram(vertexShaderString, fragmentShaderString);
    });
    quadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
}

QNGLBaseFilter::~QNGLBaseFilter() {
    EAGLContextSection section(eaglContext_);
    // Textures go before the cache they came from, and all of it while the context section is in
    // scope; the members' own destructors run only after that section has ended.
    releaseAll();
    if (offscreenBufferHandle_ && section.isCurrent()) glDeleteFramebuffers(1, &offscreenBufferHandle_);
    filterProgram_.reset();
    videoTextureCache_.reset();
}

void QNGLBaseFilter::setupOffscreenRenderContext() {
    const CVReturn status = CVOpenGLESTextureCacheCreate(eaglContext_, &videoTextureCache_);
    if (status != kCVReturnSuccess) std::fprintf(stderr, "Error at CVOpenGLESTextureCacheCreate %d\n", status);
    glDisable(GL_DEPTH_TEST);
    glGenFramebuffers(1, &offscreenBufferHandle_);
}

void QNGLBaseFilter::buildProgram(const std::string& vertexShaderString,
                                  const std::string& fragmentShaderString) {
    auto program = std::make_shared<GLProgram>(vertexShaderString, fragmentShaderString);
    if (!program->initialized()) {
        // Attribute locations are bound at link time, so the names must be added before link().
        for (const auto& name : attributeNames_) program->addAttribute(name);
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            return;
        }
    }
    // Set only past the link check, so a non-null filterProgram_ tells drawFrame that the
    // locations below have been looked up.
    filterProgram_ = std::move(program);
    readsSourceAtOwnCoordinateOnly_ = readsSourceAtOwnCoordinateOnly(vertexShaderString, fragmentShaderString);
    filterPositionAttribute_ = static_cast<GLint>(filterProgram_->attributeIndex("position"));
    filterTextureCoordinateAttribute_ =
        static_cast<GLint>(filterProgram_->attributeIndex("inputTextureCoordinate"));
    filterInputTextureUniform_ = filterProgram_->uniformIndex("inputImageTexture");
}

void QNGLBaseFilter::setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) {
    QNBaseFilter::setRotationMode(rotationMode, displaySize, durationSeconds);
    setRotationMode(rotationMode);
}

// Changes the quad alone: called directly, this overload leaves rotaionMode() and the display size
// as they were.
void QNGLBaseFilter::setRotationMode(QNRotationMode rotationMode) {
    quadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

const GLfloat* QNGLBaseFilter::quadTextureData() const {
    if (drawsUnturnedOnThisThread()) return PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    return quadTextureData_.load();
}

// Works on normalised coordinates, where 1 - v mirrors within the frame. Code 1 takes (0.25, 0.1)
// to (0.9, 0.25), and code 2 takes that back to (0.25, 0.1); codes 3 and 4 are their own inverses.
CGPoint QNGLBaseFilter::rotatedPoint(CGPoint point, QNRotationMode rotationMode) {
    const double x = point.x, y = point.y;
    switch (rotationMode) {
        case 0: return {x, y};
        case 1: return {1 - y, x};
        case 2: return {y, 1 - x};
        case 3: return {x, 1 - y};
        case 4: return {1 - x, y};
        case 5: return {y, x};
        case 6: return {1 - y, 1 - x};
        case 7: return {1 - x, 1 - y};
        default: return {y, x};
    }
}

CVOpenGLESTextureRef QNGLBaseFilter::textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer) {
    return PPOpenGLHandler::textureForPixelBuffer(pixelBuffer, videoTextureCache_);
}

void QNGLBaseFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {}

void QNGLBaseFilter::releaseAll() {
    backgroundTexture_.reset();
    foregroundTexture_.reset();
    destTexture_.reset();
}

void QNGLBaseFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    drawFrame(destination, source, nullptr);
}

void QNGLBaseFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& background,
                                       const CVPixelBufferRef& foreground) {
    // A null foreground would make drawFrame take the frame for a single-source one and draw it,
    // so it is refused here.
    if (!foreground) {
        reportDrawFailure();
        return;
    }
    drawFrame(destination, background, foreground);
}

void QNGLBaseFilter::drawFrame(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                               const CVPixelBufferRef& foreground) {
    EAGLContextSection section(eaglContext_);
    if (!destination || !section.isCurrent()) {
        reportDrawFailure();
        return;
    }
    backgroundTexture_ = source ? textureForPixelBuffer(source) : nullptr;
    // Without a flush: the source's texture is live in the cache.
    foregroundTexture_ = foreground ? PPOpenGLHandler::textureForPixelBuffer(foreground, videoTextureCache_, false)
                                    : nullptr;
    // The destination is cleared whole below, so its old pixels need no upload.
    destTexture_ = PPOpenGLHandler::renderTargetForPixelBuffer(destination, videoTextureCache_);
    if (!destTexture_) {
        reportDrawFailure();
        releaseAll();
        return;
    }

    if (PPOpenGLHandler::bindClearedRenderTarget(offscreenBufferHandle_, destTexture_, destination)) {
        // A filter without a program leaves the cleared frame: drawing with
        // whatever program happens to be current would show another filter.
        if (filterProgram_ && backgroundTexture_ && (!foreground || foregroundTexture_)) {
            filterProgram_->use();
            PPOpenGLHandler::addTexture(backgroundTexture_, 1);
            const GLfloat* quad = quadTextureData();
            // The shader check is not enough by itself: the quad and both buffer sizes must also
            // put each pixel on a texel centre. The filtering call takes no texture, so it has to
            // follow the binding of the source above.
            if (readsSourceAtOwnCoordinateOnly_ &&
                QNQuadDrawsTexelForPixel(quad, CVPixelBufferGetWidth(source), CVPixelBufferGetHeight(source),
                                         CVPixelBufferGetWidth(destination), CVPixelBufferGetHeight(destination))) {
                QNUseNearestFiltering();
            }
            glUniform1i(filterInputTextureUniform_, 1);
            // Both arrays are client memory read when glDrawArrays runs, so quad must stay valid
            // until then and no array buffer may be bound. Two floats per vertex fill a vec4 as
            // (x, y, 0, 1).
            glVertexAttribPointer(static_cast<GLuint>(filterPositionAttribute_), 2, GL_FLOAT, GL_FALSE, 0,
                                  PPOpenGLHandler::positionQuad());
            glEnableVertexAttribArray(static_cast<GLuint>(filterPositionAttribute_));
            glVertexAttribPointer(static_cast<GLuint>(filterTextureCoordinateAttribute_), 2, GL_FLOAT,
                                  GL_FALSE, 0, quad);
            glEnableVertexAttribArray(static_cast<GLuint>(filterTextureCoordinateAttribute_));
            // The program, the source texture on unit 1 and both arrays are in place here, so an
            // override adds its own uniforms and textures and must leave unit 1 alone. A failure
            // it reports does not stop the draw, but makes drawPixelBuffer return false.
            renderInner(destination, source);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        } else {
            reportDrawFailure();
        }
        // Submits the commands now, the clear included, so that the destination's pixels are on
        // their way before another API reads the buffer.
        glFlush();
    } else {
        reportDrawFailure();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The cache flush frees only textures that nobody holds any more, so the references go first;
    // otherwise this frame's textures would stay in the cache until a later flush.
    releaseAll();
    CVOpenGLESTextureCacheFlush(videoTextureCache_);
}
