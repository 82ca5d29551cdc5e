/*
 * Draws an effect's light into a texture that usually has fewer pixels than the frame, then leaves
 * OpenGL ready for the filter's own pass, which samples that texture as "lightLayer". draw builds
 * the light program on its first use, picks the layer's size, renders the light and switches back
 * to the filter's framebuffer, viewport and program; it does not draw the filter's pass itself.
 * The quad comes from the vertex arrays already set up, so draw has to run inside the filter's
 * rendering, with its context current.
 */
#include "engine/filters/QNAnimatedLightLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"

namespace {

constexpr GLuint kLayerTextureUnit = 2;

}  // namespace

QNAnimatedLightLayer::QNAnimatedLightLayer(std::string lightFragmentShader, size_t maxDivisor, size_t minimumRows)
    : lightFragmentShader_(std::move(lightFragmentShader)), maxDivisor_(maxDivisor), minimumRows_(minimumRows) {}

QNAnimatedLightLayer::~QNAnimatedLightLayer() {
    // The context is stored by the first draw that gets past its checks; without one, no OpenGL
    // object was ever made. Texture and framebuffer names belong to their context, so they are
    // deleted only while it is current.
    if (!context_) return;
    EAGLContextSection section(context_);
    if (section.isCurrent()) releaseTarget();
    program_.reset();
}

bool QNAnimatedLightLayer::ensureTarget(size_t width, size_t height) {
    // An unchanged size reuses the texture, so storage is allocated again only when the frame or
    // the drawing scale changes the layer's size.
    if (texture_ && width == width_ && height == height_) return true;
    releaseTarget();
    // On the layer's own unit: the active one holds the filter's source.
    glActiveTexture(GL_TEXTURE0 + kLayerTextureUnit);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The texture has no mipmaps, and the default minifying filter would need them: sampling would
    // then give black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        releaseTarget();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void QNAnimatedLightLayer::draw(const QNGLBaseFilter& filter, CGSize frameSize,
                                const std::function<void(const GLProgram&)>& setUniforms) {
    const std::shared_ptr<GLProgram>& filterProgram = filter.getFilterProgram();
    if (!filterProgram || frameSize.width < 1 || frameSize.height < 1) return;
    context_ = filter.eaglContext();
    if (!programTried_) {
        // Set before the attempt, so a shader that fails to link is logged once and not compiled
        // again on every frame.
        programTried_ = true;
        auto program = std::make_shared<GLProgram>(kQNGLBaseFilterVertexShaderString, lightFragmentShader_);
        // The filter's attribute locations, so its vertex arrays serve both programs.
        program->addAttribute("position");
        program->addAttribute("inputTextureCoordinate");
        if (program->link()) {
            program_ = std::move(program);
        } else {
            PPOpenGLHandler::printProgramLog(*program);
        }
    }
    const auto frameWidth = static_cast<size_t>(frameSize.width);
    const auto frameHeight = static_cast<size_t>(frameSize.height);
    // Any divisor, not only whole ones: a frame a little taller than the
    // minimum (a preview seen small) still gets a layer of the minimum's rows.
    // A frame drawn small keeps the rows its full-size frame's layer would
    // have up to that minimum, so it shows the same light scaled down.
    const auto fullHeight =
        static_cast<size_t>(std::lround(static_cast<double>(frameHeight) / QNBaseFilter::drawingScale()));
    // With a divisor of 4 and a minimum of 45, 720 rows give 180 and 100 give 45. A frame of 30
    // rows keeps 30 at full scale, but gets 45 at a drawing scale of 0.25, because its full-size
    // frame has 120.
    const size_t height =
        std::min(std::max(frameHeight, std::min(fullHeight, minimumRows_)),
                 std::max(minimumRows_, (frameHeight + maxDivisor_ - 1) / maxDivisor_));
    // Rounded up to keep the frame's proportions and at least one column: 1280 x 720 with 180 rows
    // gives 320.
    const size_t width = std::max<size_t>(1, (frameWidth * height + frameHeight - 1) / frameHeight);
    if (program_ && ensureTarget(width, height)) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        program_->use();
        // Frame pixels per layer pixel, 4 in both directions for a 320 x 180 layer of a 1280 x 720
        // frame.
        glUniform2f(program_->uniformIndex("layerScale"), static_cast<float>(frameWidth) / static_cast<float>(width),
                    static_cast<float>(frameHeight) / static_cast<float>(height));
        glUniform2f(program_->uniformIndex("layerSize"), static_cast<float>(width), static_cast<float>(height));
        // glUniform calls act on the program in use, so the callback runs only after use().
        setUniforms(*program_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Runs even when the light pass was skipped, since ensureTarget may have left another
    // framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, filter.offscreenBufferHandle());
    glViewport(0, 0, static_cast<GLsizei>(frameWidth), static_cast<GLsizei>(frameHeight));
    filterProgram->use();
    if (texture_) {
        PPOpenGLHandler::bindTexture(texture_, kLayerTextureUnit);
    } else {
        // With no layer the unit is emptied, so the filter samples black and not a texture left
        // there earlier.
        PPOpenGLHandler::bindTexture(0, kLayerTextureUnit);
    }
    glUniform1i(filterProgram->uniformIndex("lightLayer"), static_cast<GLint>(kLayerTextureUnit));
    glUniform2f(filterProgram->uniformIndex("frameSize"), static_cast<float>(frameWidth),
                static_cast<float>(frameHeight));
}

void QNAnimatedLightLayer::bindForLightProgram(const GLProgram& lightProgram, const char* name,
                                               GLuint textureUnit) const {
    // Meant for a layer that has already been drawn in this frame, and for a call while
    // lightProgram is in use.
    PPOpenGLHandler::bindTexture(texture_, textureUnit);
    glUniform1i(lightProgram.uniformIndex(name), static_cast<GLint>(textureUnit));
}

void QNAnimatedLightLayer::releaseTarget() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    // Zeroed names and sizes make a second call harmless and force the next ensureTarget to
    // allocate again.
    framebuffer_ = 0;
    texture_ = 0;
    width_ = 0;
    height_ = 0;
}
