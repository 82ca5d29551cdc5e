#pragma once
// Mixes a foreground frame over a background frame by a luminance threshold:
// where the foreground's red, green and blue are all below the threshold
// (lumaDegree, or 0.21 while it is 0) the background shows through.
//
// Draws on the renderer GL context inside a section, so its frames take the
// same lock as the one-pass filters and never overlap theirs. Given no
// foreground or no background frame it leaves the destination untouched.
#include <memory>

#include "engine/composition/PPGenericRenderer.h"
#include "platform/gl/CVOpenGLESTextureCache.h"

class GLProgram;

class PPOpenGLRenderer : public PPGenericRenderer {
public:
    PPOpenGLRenderer();
    ~PPOpenGLRenderer() override;

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& foreground,
                           const CVPixelBufferRef& background);

    // Empty when the program failed to link.
    const std::shared_ptr<GLProgram>& program() const { return program_; }

private:
    std::shared_ptr<GLProgram> program_;
    CVOpenGLESTextureCacheRef videoTextureCache_;
    GLuint offscreenBufferHandle_ = 0;
};
