#pragma once
// The base of the filters that mix a second picture into a rectangle of each
// frame (blend, chroma key): the second source's kind (0 none, 1 still
// image, 2 video), its placement in the region, an optional full-frame mask,
// the framebuffers, the final pass and the per-frame dispatch. A subclass
// gives only the effect pass.
//
// - Setters run on the main thread and store plain values under the filter's
//   mutex; a frame reads them once as it starts. All GL work happens in
//   frames, inside the image-processing context's section the frame holds
//   throughout, so a setting never changes under a frame being drawn. The
//   still image is placed once per change of image or region, not per frame.
// - A frame that cannot show the effect (kind 0, kind 1 without an image,
//   kind 2 without its second-video frame, a pass without a program) is
//   reported as not drawn; the compositor then shows the source upright.
// - renderOnProcessor draws a frame without GL where the subclass can
//   (drawOnProcessor) and the second picture lies upright, unscaled, on whole
//   pixels (a still is placed through GL once per change and read back); it
//   takes BGRA or video-range NV12 buffers. Every other frame goes through
//   render, with BGRA.
// - Bind it to its source with configByRotationMode before the first frame.
#include <memory>
#include <mutex>

#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNGLFbo.h"

class QNSecondSourceFilter : public KKGLBaseFilter {
public:
    QNSecondSourceFilter();
    ~QNSecondSourceFilter() override;

    // Per frame, from the compositor's queue inside its own section.
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    void render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                const CVPixelBufferRef& secondVideoFrame);

    // False, drawing nothing, where the frame cannot be drawn so; the
    // destination BGRA or video-range NV12 of the bound size. Takes the
    // image-processing context only to place a new still.
    bool renderOnProcessor(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           const CVPixelBufferRef& secondVideoFrame);
    // Whether the compositor may hand frames over as video-range NV12 (they
    // reach render converted to BGRA).
    virtual bool takesVideoRangeSources() const { return false; }

    void setBlendAssetType(long kind);
    long blendAssetType() const;
    // The still image as a BGRA buffer (empty for none).
    void setBlendImage(CVPixelBufferRef image);
    CVPixelBufferRef blendImage() const;
    // A full-frame mask of the display size; empty means no mask.
    void setMaskImage(CVPixelBufferRef mask);
    CVPixelBufferRef maskImage() const;
    // The second video's rotation, which turns its frames upright.
    void configQuadTextureOfBlendVideo(QNRotationMode rotationMode);
    // In pixels of the upright frame, from its top-left; parts outside are
    // clipped, an empty region leaves the second picture transparent.
    void updateBlendRegion(CGRect region);
    CGRect blendRegion() const;

    // The region as a triangle strip in clip coordinates.
    static void regionQuad(CGRect region, CGSize frameSize, GLfloat quad[8]);

protected:
    void initPrograms() override;
    void initTextureBuffers() override;

    // Draws the effect of the upright source and the placed second picture
    // (transparent black outside its region) into the target, the mask's
    // texture 0 for none. False when it cannot (no program). Runs in the
    // frame's section with the target cleared and active.
    virtual bool effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) = 0;
    // The effect of the upright source and the second picture laid with its
    // top-left pixel at origin, drawn without GL; false where the subclass
    // cannot for its present settings.
    virtual bool drawOnProcessor(const CVPixelBufferRef&, const CVPixelBufferRef&, const CVPixelBufferRef&, int,
                                 int) {
        return false;
    }

private:
    void placeSecondPicture(const CVOpenGLESTextureRef& texture, const GLfloat* textureCoordinates,
                            const GLfloat* positions);

    // The still as placed in its region (BGRA, transparent outside), read
    // back once per change; empty when it cannot be had.
    CVPixelBufferRef placedStillPixels(const CVPixelBufferRef& image, CGRect region);
    void ensureFramebuffers(CGSize size);

    mutable std::mutex settingsMutex_;
    long blendAssetType_ = 0;
    CVPixelBufferRef blendImage_;
    CVPixelBufferRef maskImage_;
    const GLfloat* quadTextureDataOfBlendVideo_;
    CGRect region_ = CGRectZero;
    bool regionSet_ = false;

    // Touched only by frames, in their section.
    std::unique_ptr<QNGLFbo> swapBuffer_, swapBuffer2_, fgBuffer_;
    CVPixelBufferRef placedImage_;
    CGRect placedRegion_ = CGRectZero;
    CVPixelBufferRef maskTextureImage_;
    CVOpenGLESTextureRef maskImageTexture_;

    std::mutex placedStillMutex_;
    CVPixelBufferRef placedStillImage_, placedStillPixels_;
    CGRect placedStillRegion_ = CGRectZero;
};
