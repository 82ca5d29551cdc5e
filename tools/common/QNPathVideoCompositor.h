#pragma once
// The base of the compositors whose effect follows a recorded path
// (Magnifier, Pixelate+): inside the effect range each frame is drawn by the
// subclass with the frame's composition time, which it looks the recorded
// sample up by.
//
// It never hands back an undrawn buffer: a range marked needTransform and a
// frame the subclass did not draw (no filter of its kind installed, or the
// filter failed) are the source upright through the instruction's
// transform; a request without a source frame is opaque black.
//
// While the subclass drawsVideoRangeFrames, sources come as decoded, in
// video-range NV12, and a render context that accepts such frames (an
// export) gets them: effect frames drawn by renderVideoRangePixelBuffer,
// upright frames outside the effect copied as they are. Any other frame of
// such a source is converted to BGRA first and drawn as above.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNPathVideoCompositor : public PPCommonVideoCompositor {
public:
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
    // Draws the effect frame; false when nothing was drawn. Rendering queue.
    virtual bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time) = 0;
    // The base draws no video-range frames.
    virtual bool drawsVideoRangeFrames() const { return false; }
    // The effect frame from a video-range NV12 source into a video-range NV12
    // destination of its size; false when it could not. Rendering queue.
    virtual bool renderVideoRangePixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&, CMTime) { return false; }

private:
    // The frame as a video-range NV12 frame of the render context, or empty.
    CVPixelBufferRef newVideoRangeFrame(const AVAsynchronousVideoCompositionRequest& request,
                                        const CVPixelBufferRef& source, bool effect);
};
