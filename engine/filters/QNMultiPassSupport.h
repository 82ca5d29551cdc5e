#pragma once
// What the distortion and mirror families share on the image-processing
// context: a framebuffer object that is kept while the frame size stays the
// same, the full-quad draw, and the frame size they work at.
#include <memory>

#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNGLFbo.h"

namespace multipass {

// Makes `fbo` anew only when it is missing or of another size. The
// framebuffers hold nothing between frames, so reusing them changes no pixel.
void ensureFbo(std::unique_ptr<QNGLFbo>& fbo, CGSize size);

// Binds `texture` on `unit`, sets `samplerName` and draws the full quad with
// the unrotated texture coordinates; the program is current.
void drawFullQuad(const GLProgram& program, GLuint texture, GLuint unit, const char* samplerName);

// Draws positions and texture coordinates of the four strip vertices.
void drawQuad(const GLProgram& program, const GLfloat* positions, const GLfloat* textureCoordinates);

}  // namespace multipass
