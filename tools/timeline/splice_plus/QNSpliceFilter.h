#pragma once
// The Splice+ filter: draws a clip's frame upright over the whole output
// (stretched to it), or runs two clips' frames through a transition effect.
//
// - Bound to the tool's source (initWithAsset): its input size, the source's
//   display size, is the composition's render size. Its four framebuffers
//   (from, to, temporary, final) are made once, at binding.
// - An overlap turns each frame upright into the temporary framebuffer,
//   flips it into the from or to framebuffer (so that the effect sees the
//   picture y-up, as gl_FragCoord does), runs the effect with
//   progress = (t - transStartTime) / transDuration (not clamped), flips the
//   result into the final framebuffer and copies that into the output.
// - An effect that does not link plays as a cut at the overlap's middle (its
//   logs printed once); an overlap missing one frame shows the other as its
//   own part; nothing to draw leaves the output opaque black.
// - Runs on the calling compositor's rendering queue inside one section of
//   the image-processing context (the caller holds it for the whole frame).
#include "engine/gl/KKGLBaseFilter.h"

#include <memory>
#include <set>
#include <string>

class AVAsset;
class QNAssetSectionInfo;
class QNGLFbo;
class QNTransSectionInfo;

class QNSpliceFilter : public KKGLBaseFilter {
public:
    QNSpliceFilter();
    ~QNSpliceFilter() override;
    static std::shared_ptr<QNSpliceFilter> initWithAsset(const std::shared_ptr<AVAsset>& asset);
    using KKGLBaseFilter::renderPixelBuffer;

    // A clip's own part.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           const QNAssetSectionInfo& assetSectionInfo);
    // An overlap at composition time `seconds`.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                           const CVPixelBufferRef& to, const QNTransSectionInfo& transSectionInfo, float seconds);

    // The progress an overlap frame is drawn at.
    static float progressAt(float seconds, double transStartTime, double transDuration);
    // The linked effect program for the fragment shader, or empty (logged).
    std::shared_ptr<GLProgram> initTransProgramWithFragShaderString(const std::string& fragmentShaderString);

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

private:
    void drawUpright(const CVOpenGLESTextureRef& source, QNRotationMode rotationMode,
                     const CVOpenGLESTextureRef& destination);
    void preHandleTex(const CVOpenGLESTextureRef& source, QNRotationMode rotationMode, QNGLFbo& destination);
    void flipTex(GLuint texture, QNGLFbo& destination);

    std::unique_ptr<QNGLFbo> fromFbo_;
    std::unique_ptr<QNGLFbo> toFbo_;
    std::unique_ptr<QNGLFbo> tempFbo_;
    std::unique_ptr<QNGLFbo> finalFbo_;
    // Shaders that failed to link, so that their logs print once.
    std::set<std::string> unlinkedShaders_;
};
