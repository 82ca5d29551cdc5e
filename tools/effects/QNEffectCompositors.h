#pragma once
// The compositors of the Distortion and Reflection tools, registered by class
// name ("QNDistortVideoCompositor", "QNMirrorVideoCompositor") for the video
// compositions that name them. Each frame is the background frame drawn
// through the current filter; like the filter tool's compositor they never
// hand back an undrawn buffer: a range marked needTransform, any frame while
// no filter is installed and any frame the filter cannot draw is the source
// copied upright through the instruction's transform, and a request without
// a source frame is opaque black.
//
// A multi-pass filter bound to its source (configByRotationMode) is drawn as
// bound: its rotation turns the stored frame upright, so a distortion centre
// or a mirror side acts on the picture as the user sees it. Any other filter,
// or one never bound, is drawn as the filter tool's compositor draws it.
// Where the render context accepts video-range frames (an export) and the
// bound filter can draw its look between them (QNVideoRangeDrawing), the
// compositor takes its sources as decoded and hands back NV12 drawn straight
// from them; any frame it cannot draw so goes the BGRA way.
#include "engine/composition/PPFilterVideoCompositor.h"

class QNMultiPassFilterVideoCompositor : public PPFilterVideoCompositor {
public:
    // BGRA, and video-range NV12 while the current filter draws its look between such frames.
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;

protected:
    bool renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                             const CVPixelBufferRef& source) override;
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                     const CVPixelBufferRef& source) override;
};

class QNDistortVideoCompositor : public QNMultiPassFilterVideoCompositor {};

class QNMirrorVideoCompositor : public QNMultiPassFilterVideoCompositor {};

// Registers both classes by name; safe to call more than once.
void QNRegisterEffectCompositorClasses();
