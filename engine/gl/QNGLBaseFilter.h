#pragma once
// One-pass GL filters: one program, one draw of the source into the
// destination, on the renderer GL context of PPGenericRenderer.
//
// - The program is compiled and linked on the constructing thread, with the
//   attribute names of the filter's family. A program that does not link is
//   dropped after its three logs are printed; every frame of such a filter
//   then clears the destination to opaque black and draws nothing.
// - Every frame runs inside a section on the renderer context, whose lock all
//   one-pass filters share, so frames from any number of compositor queues
//   never overlap. The destination's pixels are in its buffer when
//   renderPixelBuffer returns.
// - Subclasses give a fragment shader and set their uniforms (and extra
//   textures) in renderInner, which runs under the lock with the program
//   current, the source bound on unit 1 and both attributes set.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/gl/QNBaseFilter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/gl/CVOpenGLESTextureCache.h"

class EAGLContext;
class GLProgram;

extern const char* const kQNGLBaseFilterVertexShaderString;
extern const char* const kQNTwoInputFilterVertexShaderString;
extern const char* const kQNThreeInputFilterVertexShaderString;

class QNGLBaseFilter : public QNBaseFilter {
public:
    explicit QNGLBaseFilter(const std::string& fragmentShaderString);
    QNGLBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    ~QNGLBaseFilter() override;

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // A pointwise one-pass filter reads its source at each destination
    // pixel alone, so any destination size draws it right.
    bool drawsScaled() const override { return isPointwise(); }
    // The three-buffer frame of filters with a second video: the foreground
    // is wrapped as foregroundTexture_ for renderInner, like the source. A
    // foreground that cannot be wrapped is reported as a failure.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& background,
                           const CVPixelBufferRef& foreground);
    void setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) override;
    // Only the texture-coordinate quad.
    void setRotationMode(QNRotationMode rotationMode);
    // A point in 0..1 of the upright frame, in the stored frame's coordinates.
    static CGPoint rotatedPoint(CGPoint point, QNRotationMode rotationMode);

    // Empty when the program failed to link.
    const std::shared_ptr<GLProgram>& getFilterProgram() const { return filterProgram_; }
    const dispatch_queue_t& contextQueue() const { return contextQueue_; }
    // The upright quad while drawing unturned on this thread.
    const GLfloat* quadTextureData() const;
    const CVOpenGLESTextureCacheRef& videoTextureCache() const { return videoTextureCache_; }
    GLuint offscreenBufferHandle() const { return offscreenBufferHandle_; }
    const std::shared_ptr<EAGLContext>& eaglContext() const { return eaglContext_; }

protected:
    // For the families: their vertex shader and the attribute names bound
    // before linking, in order.
    QNGLBaseFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString,
                   std::vector<std::string> attributeNames);

    // Runs under the renderer context's lock, before the draw.
    virtual void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // Textures through the filter's own cache (flushed first); frame-local.
    CVOpenGLESTextureRef textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer);
    void releaseAll();

    CVOpenGLESTextureRef backgroundTexture_;
    CVOpenGLESTextureRef foregroundTexture_;
    CVOpenGLESTextureRef destTexture_;

private:
    void drawFrame(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                   const CVPixelBufferRef& foreground);
    void setupOffscreenRenderContext();
    void buildProgram(const std::string& vertexShaderString, const std::string& fragmentShaderString);

    std::vector<std::string> attributeNames_;
    std::shared_ptr<GLProgram> filterProgram_;
    GLint filterPositionAttribute_ = -1;
    GLint filterTextureCoordinateAttribute_ = -1;
    GLint filterInputTextureUniform_ = -1;
    bool readsSourceAtOwnCoordinateOnly_ = false;
    GLuint offscreenBufferHandle_ = 0;
    dispatch_queue_t contextQueue_;
    std::atomic<const GLfloat*> quadTextureData_{nullptr};
    CVOpenGLESTextureCacheRef videoTextureCache_;
    std::shared_ptr<EAGLContext> eaglContext_;
};
