#pragma once
// A compositor that draws each frame through the current filter only when
// that filter is of its tool's kind: Rotate+ and the scrambler name one each.
//
// Like every filter compositor it never hands back an undrawn buffer: a
// request without a source frame is opaque black (the base's rule); a filter
// of another kind, none at all, or a draw that reports a failure gives the
// source copied upright through the instruction's transform. The filter's
// frame runs in one section of the image-processing context.
#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/gl/QNBaseFilter.h"

template <class Filter>
class QNFilterOfKindVideoCompositor : public PPFilterVideoCompositor {
protected:
    bool renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                             const CVPixelBufferRef& source) override {
        const auto ofKind = std::dynamic_pointer_cast<Filter>(filter);
        return ofKind && ofKind->drawAsBound(destination, source);
    }
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>&,
                                                     const CVPixelBufferRef&) override {
        return nullptr;
    }
};
