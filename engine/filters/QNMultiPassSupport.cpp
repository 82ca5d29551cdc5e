/*
 * Gives multi-pass filters a framebuffer that follows the frame size and a four-vertex draw;
 * drawFullQuad binds its texture and sampler, then hands over to drawQuad.
 */
#include "engine/filters/QNMultiPassSupport.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "platform/gl/GLProgram.h"

namespace multipass {

void ensureFbo(std::unique_ptr<QNGLFbo>& fbo, CGSize size) {
    // Width and height are compared separately, so going from 1280 by 720 to 720 by 1280 makes a
    // new framebuffer.
    if (fbo && fbo->size().width == size.width && fbo->size().height == size.height) return;
    fbo = std::make_unique<QNGLFbo>(size);
}

void drawQuad(const GLProgram& program, const GLfloat* positions, const GLfloat* textureCoordinates) {
    PPOpenGLHandler::setupVertexAttribArray("position", positions, program);
    PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate", textureCoordinates, program);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void drawFullQuad(const GLProgram& program, GLuint texture, GLuint unit, const char* samplerName) {
    PPOpenGLHandler::bindTexture(texture, unit);
    glUniform1i(program.uniformIndex(samplerName), static_cast<GLint>(unit));
    drawQuad(program, PPOpenGLHandler::positionQuad(),
             PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
}

}  // namespace multipass
