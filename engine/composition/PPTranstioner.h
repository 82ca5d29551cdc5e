#pragma once
// A GL transition: one fragment shader that mixes a from-frame and a to-frame
// by a progress value, drawn on the renderer GL context of PPGenericRenderer
// under the same lock as the one-pass filters.
//
// - progress = (transCurrTime - transStartTime) / transDuration, not clamped.
//   The join view writes transCurrTime on the main thread at every player
//   tick while frames read it on a rendering queue: the times, the rotation
//   quads and the resolution are atomics, so a frame sees either the old or
//   the new value of each, never a torn one.
// - The current-transitioner slot (QNSharedSlot) hands a reader a whole
//   transitioner for its frame while the main thread swaps the slot.
// - A shader that does not link leaves no program (its three logs printed);
//   frames of such a transitioner clear the destination to opaque black and
//   draw nothing.
// - Samplers "from" (unit 0) and "to" (unit 1), float "progress", vec2
//   "resolution"; attributes "position", "fromInputTexCoord", "toInputTexCoord".
#include <atomic>
#include <memory>
#include <string>

#include "engine/gl/QNRotationMode.h"
#include "engine/gl/QNSharedSlot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/graphics/CGGeometry.h"

class AVAsset;
class EAGLContext;
class GLProgram;

extern const char* const kPPTranstionerVertexShaderString;

class PPTranstioner {
public:
    explicit PPTranstioner(const std::string& fragmentShaderString);
    PPTranstioner(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    virtual ~PPTranstioner();
    PPTranstioner(const PPTranstioner&) = delete;
    PPTranstioner& operator=(const PPTranstioner&) = delete;

    static void setCurrTranstioner(std::shared_ptr<PPTranstioner> transtioner);
    static std::shared_ptr<PPTranstioner> getCurrTranstioner();

    // Destination, from-frame, to-frame.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                           const CVPixelBufferRef& to);

    // The rotation quads of the two clips, by code or from their assets.
    void setFromRotationMode(QNRotationMode rotationMode);
    void setToRotationMode(QNRotationMode rotationMode);
    void setFromRotationMode(const std::shared_ptr<AVAsset>& asset);
    void setToRotationMode(const std::shared_ptr<AVAsset>& asset);

    float transStartTime() const { return transStartTime_.load(); }
    void setTransStartTime(float seconds) { transStartTime_.store(seconds); }
    float transDuration() const { return transDuration_.load(); }
    void setTransDuration(float seconds) { transDuration_.store(seconds); }
    float transCurrTime() const { return transCurrTime_.load(); }
    void setTransCurrTime(float seconds) { transCurrTime_.store(seconds); }
    CGSize resolution() const { return CGSizeMake(resolutionWidth_.load(), resolutionHeight_.load()); }
    void setResolution(CGSize resolution);

    // Empty when the program failed to link.
    const std::shared_ptr<GLProgram>& glProgram() const { return glProgram_; }
    const dispatch_queue_t& contextQueue() const { return contextQueue_; }
    const GLfloat* fromQuadTextureData() const { return fromQuadTextureData_.load(); }
    const GLfloat* toQuadTextureData() const { return toQuadTextureData_.load(); }
    GLuint offscreenBufferHandle() const { return offscreenBufferHandle_; }
    const std::shared_ptr<EAGLContext>& eaglContext() const { return eaglContext_; }

protected:
    // Runs under the renderer context's lock with the program current, before
    // the draw: sets "resolution" and "progress". Subclasses chain to it.
    virtual void addOtherUniforms(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                                  const CVPixelBufferRef& to);

private:
    CVOpenGLESTextureRef textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer);
    void releaseAll();

    std::shared_ptr<GLProgram> glProgram_;
    CVOpenGLESTextureRef fromTexture_;
    CVOpenGLESTextureRef toTexture_;
    CVOpenGLESTextureRef destTexture_;
    std::atomic<float> transStartTime_{0};
    std::atomic<float> transDuration_{0};
    std::atomic<float> transCurrTime_{0};
    GLuint offscreenBufferHandle_ = 0;
    dispatch_queue_t contextQueue_;
    std::atomic<const GLfloat*> fromQuadTextureData_{nullptr};
    std::atomic<const GLfloat*> toQuadTextureData_{nullptr};
    std::shared_ptr<EAGLContext> eaglContext_;
    CVOpenGLESTextureCacheRef textureCache_;
    std::atomic<double> resolutionWidth_{0};
    std::atomic<double> resolutionHeight_{0};

    static QNSharedSlot<PPTranstioner> currentTranstioner_;
};
