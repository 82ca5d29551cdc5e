/*
 * Carries a frame from a source texture through framebuffer objects to a destination texture,
 * leaving the passes in between to subclasses. Binding picks the rotation quad and runs the two
 * init hooks, either through configByRotationMode or afresh for every frame in renderPixelBuffer.
 * Inside a render, preHandler or uprightTexture applies the quad to the source, and renderFbo
 * later copies the result out without turning it again. These steps share the quad, the common
 * program and one framebuffer whose attachment changes with the target, so they depend on running
 * in that order on the shared context.
 */
#include "engine/gl/KKGLBaseFilter.h"

#include <algorithm>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/gl/QNTexelExactQuad.h"
#include "platform/gl/GLProgram.h"

const char* const kKKGLBaseFilterPassThroughFragmentShaderString =
    "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture; "
    "void main() { gl_FragColor = texture2D(inputImageTexture, textureCoordinate); }";

KKGLBaseFilter::KKGLBaseFilter()
    : textureCache_(QNGLContext::sharedImageProcessingContext()->coreVideoTextureCache()),
      quadTextureData_(PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone)) {}

KKGLBaseFilter::~KKGLBaseFilter() {
    destroyOffScreenframeBuffer();
    commonProgram_.reset();
    QNGLContext::sharedImageProcessingContext()->clearCache();
}

void KKGLBaseFilter::configByRotationMode(QNRotationMode rotationMode, CGSize displaySize,
                                          float durationSeconds) {
    setRotationMode(rotationMode, displaySize, durationSeconds);
    configQuadTextureByRotationMode(rotationMode);
    // Height over width: a 1280x720 display gives 0.5625, and a zero width gives 0 instead of a
    // division by zero.
    aspectRatio_ = displaySize.width > 0 ? displaySize.height / displaySize.width : 0;
    // Opened before the hooks because they create GL objects, which need a current context.
    auto section = QNGLContext::useImageProcessingContext();
    initPrograms();
    initTextureBuffers();
}

void KKGLBaseFilter::configQuadTextureByRotationMode(QNRotationMode rotationMode) {
    quadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

void KKGLBaseFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!destination || !source || !section.isCurrent()) {
        reportDrawFailure();
        return;
    }
    // Replaces any rotation set by configByRotationMode. The hooks then run again for this frame,
    // so overrides must cope with repeated calls.
    quadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    initPrograms();
    initTextureBuffers();
    // Both sides are converted before dividing, since integer division would turn 720 / 1280 into
    // 0 instead of 0.5625.
    aspectRatio_ = static_cast<double>(CVPixelBufferGetHeight(source)) /
                   static_cast<double>(CVPixelBufferGetWidth(source));
    render(destination, source);
}

void KKGLBaseFilter::render(const CVPixelBufferRef&, const CVPixelBufferRef&) {}

bool KKGLBaseFilter::drawAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        // Tested inside the callback, so a context that is not current counts as a failure in the
        // same way as one reported by render.
        if (!section.isCurrent()) {
            reportDrawFailure();
            return;
        }
        render(destination, source);
    });
}

std::shared_ptr<GLProgram> KKGLBaseFilter::setupCommonProgram() {
    return setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, kKKGLBaseFilterPassThroughFragmentShaderString);
}

std::shared_ptr<GLProgram> KKGLBaseFilter::setupProgramWithVsh(const std::string& vertexShaderString,
                                                               const std::string& fragmentShaderString) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    auto section = context->useAsCurrentContext();
    auto program = context->programForVertexShaderString(vertexShaderString, fragmentShaderString);
    // GL applies attribute location bindings at link time, so both names are added before link. A
    // cached program that is already initialised skips the whole step.
    if (!program->initialized()) {
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        if (!program->link()) {
            PPOpenGLHandler::printProgramLog(*program);
            reportDrawFailure();
            return nullptr;
        }
    }
    return program;
}

void KKGLBaseFilter::drawQuad(const GLProgram& program, const GLfloat* textureCoordinates) {
    PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), program);
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate", textureCoordinates, program);
    // Four vertices drawn as a strip make two triangles that fill the viewport. The unbind below
    // affects the active texture unit, which is the one the caller has just bound its texture on.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void KKGLBaseFilter::preHandler(const CVOpenGLESTextureRef& source, QNGLFbo& destination) {
    auto section = QNGLContext::useImageProcessingContext();
    destination.activateFramebuffer();
    if (!commonProgram_ || !source) {
        reportDrawFailure();
        return;
    }
    QNGLContext::setActiveShaderProgram(commonProgram_);
    PPOpenGLHandler::addTexture(source, 1);
    // Has to follow addTexture, which resets the texture to linear filtering. With one texel per
    // pixel, nearest filtering copies the values without blending neighbours.
    if (drawsSourceTexelForPixel(source, destination.size())) QNUseNearestFiltering();
    glUniform1i(commonProgram_->uniformIndex("inputImageTexture"), 1);
    drawQuad(*commonProgram_, quadTextureData_);
    glFlush();
}

bool KKGLBaseFilter::drawsSourceTexelForPixel(const CVOpenGLESTextureRef& source, CGSize size) const {
    // Sizes come from the pixel buffer behind the texture, so a texture without one never counts
    // as an exact match and keeps linear filtering.
    const CVPixelBufferRef buffer = source ? CVOpenGLESTextureGetPixelBuffer(source) : nullptr;
    return buffer && QNQuadDrawsTexelForPixel(quadTextureData_, CVPixelBufferGetWidth(buffer),
                                              CVPixelBufferGetHeight(buffer), static_cast<size_t>(size.width),
                                              static_cast<size_t>(size.height));
}

GLuint KKGLBaseFilter::uprightTexture(const CVOpenGLESTextureRef& source, QNGLFbo& swap) {
    // Both tests are needed, because a quad can match texel for pixel and still turn or flip the
    // frame. A 1280x720 source with an upright quad and a 1280x720 object is returned without a
    // draw; a 640x360 object goes through preHandler. The name belongs to the source or to swap,
    // so that owner must outlive its use. An empty source also falls through, and preHandler
    // reports it.
    if (source && drawsSourceTexelForPixel(source, swap.size()) && quadIsUpright()) {
        return CVOpenGLESTextureGetName(source);
    }
    preHandler(source, swap);
    return swap.texture();
}

bool KKGLBaseFilter::quadIsUpright() const {
    const GLfloat* upright = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    // Compares the eight coordinates and not the mode, so mode 3, whose table row equals that of
    // mode 0, counts as upright too.
    return quadTextureData_ && std::equal(upright, upright + 8, quadTextureData_);
}

CGSize KKGLBaseFilter::frameSizeFor(const CVPixelBufferRef& destination) const {
    if (drawingScale() == 1 || !destination) return inputTextureSize();
    return CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(destination)),
                      static_cast<double>(CVPixelBufferGetHeight(destination)));
}

void KKGLBaseFilter::renderFbo(const QNGLFbo& fbo, const CVOpenGLESTextureRef& destination) {
    auto section = QNGLContext::useImageProcessingContext();
    const CGSize size = fbo.size();
    // The target is bound and cleared before the program is checked, so a missing program reports
    // a failure with the destination already cleared.
    beginRenderTexture(destination, size.width, size.height, true);
    if (!commonProgram_) {
        reportDrawFailure();
        return;
    }
    QNGLContext::setActiveShaderProgram(commonProgram_);
    PPOpenGLHandler::bindTexture(fbo.texture(), 0);
    // preHandler leaves this same uniform at unit 1, and a program keeps its uniform values
    // between draws, so the unit has to be set again here.
    glUniform1i(commonProgram_->uniformIndex("inputImageTexture"), 0);
    // The object's frame has already been through the rotation quad; using quadTextureData_ here
    // would turn it twice.
    drawQuad(*commonProgram_, PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
}

void KKGLBaseFilter::beginRenderTexture(const CVOpenGLESTextureRef& texture, double width, double height,
                                        bool clear) {
    auto section = QNGLContext::useImageProcessingContext();
    // Created on first use and then reused, with just the attachment changing between targets.
    if (!offScreenframeBuffer_) glGenFramebuffers(1, &offScreenframeBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, offScreenframeBuffer_);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // Attaching acts on the framebuffer that is bound, so the bind above must come first.
    CVOpenGLESTextureAttachToFramebuffer(texture);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) reportDrawFailure();
    if (clear) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void KKGLBaseFilter::beginWholeFrameTarget(const CVOpenGLESTextureRef& texture, CGSize size) {
    const CVPixelBufferRef buffer = texture ? CVOpenGLESTextureGetPixelBuffer(texture) : nullptr;
    // The size is cut to whole pixels before comparing. Drawing 640x360 into a 1280x720 buffer
    // leaves a margin outside the viewport, and the clear blackens it because glClear ignores the
    // viewport. An exact match skips the clear, as the caller's draw covers every pixel.
    const bool whole = buffer && CVPixelBufferGetWidth(buffer) == static_cast<size_t>(size.width) &&
                       CVPixelBufferGetHeight(buffer) == static_cast<size_t>(size.height);
    beginRenderTexture(texture, size.width, size.height, !whole);
}

void KKGLBaseFilter::clearTextureCache() {
    if (textureCache_) CVOpenGLESTextureCacheFlush(textureCache_);
}

void KKGLBaseFilter::destroyOffScreenframeBuffer() {
    if (!offScreenframeBuffer_) return;
    // Framebuffer names belong to a context, so the delete has to run with that context current.
    // Zeroing the name afterwards makes a second call harmless and lets beginRenderTexture create
    // a new one.
    auto section = QNGLContext::useImageProcessingContext();
    glDeleteFramebuffers(1, &offScreenframeBuffer_);
    offScreenframeBuffer_ = 0;
}
