#pragma once
// Multi-pass GL filters: bound to a source, drawing through framebuffer
// objects on the image-processing context of QNGLContext.
//
// Subclasses build their programs in initPrograms (from the context's cache
// through setupProgramWithVsh), their framebuffer objects in
// initTextureBuffers, and draw in render(destination, source): wrap both
// buffers as textures through textureCache(), undo the rotation with
// preHandler into an object, run their passes, draw the last object into the
// destination with renderFbo, release the textures and clearTextureCache.
//
// The generic renderPixelBuffer holds the image-processing context's section
// for the whole frame. Tool compositors that call render directly hold one
// themselves (QNGLContext::useImageProcessingContext()), since a section's
// end releases the context to other threads; drawAsBound does that for a
// plain render.
#include <memory>

#include "engine/gl/QNBaseFilter.h"
#include "platform/gl/CVOpenGLESTextureCache.h"

class GLProgram;
class QNGLFbo;

extern const char* const kKKGLBaseFilterPassThroughFragmentShaderString;

class KKGLBaseFilter : public QNBaseFilter {
public:
    KKGLBaseFilter();
    ~KKGLBaseFilter() override;

    // Binds the source, sets the rotation quad, then runs initPrograms and
    // initTextureBuffers. Call it after construction.
    void configByRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds);
    void configQuadTextureByRotationMode(QNRotationMode rotationMode);

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    virtual void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // render in a section of the image-processing context of its own, keeping
    // the filter's binding (renderPixelBuffer would rebind it to the frame);
    // false when the context could not be made current or a failure was
    // reported while it drew.
    bool drawAsBound(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);

    std::shared_ptr<GLProgram> setupCommonProgram();
    // A linked program from the context's cache, or empty (the logs printed).
    std::shared_ptr<GLProgram> setupProgramWithVsh(const std::string& vertexShaderString,
                                                   const std::string& fragmentShaderString);

    // The size a frame into the destination works at: the bound size, or the
    // destination's own while drawing scaled (QNBaseFilter::drawAtScale).
    CGSize frameSizeFor(const CVPixelBufferRef& destination) const;
    // Draws the object's texture into the destination texture with the
    // common program, unrotated, at the object's size.
    void renderFbo(const QNGLFbo& fbo, const CVOpenGLESTextureRef& destination);
    // Draws the source into the object through the rotation quad.
    void preHandler(const CVOpenGLESTextureRef& source, QNGLFbo& destination);
    // The upright frame at the object's size as a texture: the source's own
    // where the quad would copy it unchanged (no turn, same size), else the
    // source drawn into the object by preHandler.
    GLuint uprightTexture(const CVOpenGLESTextureRef& source, QNGLFbo& swap);
    // Points the filter's framebuffer at the texture (marked for read-back
    // into its buffer) and sets the viewport; clears to opaque black on request.
    void beginRenderTexture(const CVOpenGLESTextureRef& texture, double width, double height, bool clear);
    // beginRenderTexture for a frame of `size` that the caller draws over
    // whole: cleared to opaque black only where the texture is larger.
    void beginWholeFrameTarget(const CVOpenGLESTextureRef& texture, CGSize size);
    void clearTextureCache();
    void destroyOffScreenframeBuffer();

    const CVOpenGLESTextureCacheRef& textureCache() const { return textureCache_; }
    GLuint offScreenframeBuffer() const { return offScreenframeBuffer_; }
    const std::shared_ptr<GLProgram>& commonProgram() const { return commonProgram_; }
    void setCommonProgram(std::shared_ptr<GLProgram> program) { commonProgram_ = std::move(program); }
    double aspectRatio() const { return aspectRatio_; }
    const GLfloat* quadTextureData() const { return quadTextureData_; }
    // Whether the quad draws the stored frame as it stands (no turn, no flip).
    bool quadIsUpright() const;

protected:
    virtual void initPrograms() {}
    virtual void initTextureBuffers() {}

private:
    void drawQuad(const GLProgram& program, const GLfloat* textureCoordinates);
    // The rotation quad puts each texel of the source on one pixel of `size`.
    bool drawsSourceTexelForPixel(const CVOpenGLESTextureRef& source, CGSize size) const;

    GLuint offScreenframeBuffer_ = 0;
    CVOpenGLESTextureCacheRef textureCache_;
    std::shared_ptr<GLProgram> commonProgram_;
    double aspectRatio_ = 0;
    const GLfloat* quadTextureData_ = nullptr;
};
