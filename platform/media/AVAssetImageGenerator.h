#pragma once
// Still frames of an asset's first video track.
//
// With zero tolerances (the default) copyPixelBufferAtTime returns the exact
// frame displayed at the time; with tolerances it may return the key frame or
// the frame already decoded nearest within them, which is cheaper. The result is
// a BGRA pixel buffer the caller owns, turned upright by the track's preferred
// transform when appliesPreferredTrackTransform is set, and scaled to fit within
// maximumSize (aspect kept, never enlarged) when that is not zero.
// The generator keeps its decoder between calls, so successive times decode
// forward; it is used by one thread at a time.
#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAsset;
class VideoTrackDecoder;

class AVAssetImageGenerator {
public:
    static std::shared_ptr<AVAssetImageGenerator> assetImageGeneratorWithAsset(std::shared_ptr<AVAsset> asset);
    explicit AVAssetImageGenerator(std::shared_ptr<AVAsset> asset);
    ~AVAssetImageGenerator();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }

    CMTime requestedTimeToleranceBefore() const { return toleranceBefore_; }
    void setRequestedTimeToleranceBefore(CMTime tolerance) { toleranceBefore_ = tolerance; }
    CMTime requestedTimeToleranceAfter() const { return toleranceAfter_; }
    void setRequestedTimeToleranceAfter(CMTime tolerance) { toleranceAfter_ = tolerance; }
    bool appliesPreferredTrackTransform() const { return appliesPreferredTrackTransform_; }
    void setAppliesPreferredTrackTransform(bool applies) { appliesPreferredTrackTransform_ = applies; }
    CGSize maximumSize() const { return maximumSize_; }
    void setMaximumSize(CGSize size) { maximumSize_ = size; }

    // The frame at requestedTime, or empty with an error (no video track, time
    // not numeric, the file cannot be decoded). actualTime, when given, receives
    // the presentation time of the returned frame.
    CVPixelBufferRef copyPixelBufferAtTime(CMTime requestedTime, CMTime* actualTime, NSErrorPtr* error);

    // A new BGRA buffer holding a BGRA frame turned by a transform whose
    // rotation part is a quarter turn or flip (0/±1 entries); its translation
    // is ignored. Empty when the buffer cannot be made. The buffer comes from
    // the pool when the pool's buffers have the turned frame's size.
    static CVPixelBufferRef copyTurnedPixelBuffer(const CVPixelBufferRef& bgraFrame, CGAffineTransform transform,
                                                  const CVPixelBufferPoolRef& pool = nullptr);

private:
    std::shared_ptr<AVAsset> asset_;
    CMTime toleranceBefore_ = kCMTimeZero;
    CMTime toleranceAfter_ = kCMTimeZero;
    bool appliesPreferredTrackTransform_ = false;
    CGSize maximumSize_ = CGSizeZero;
    std::unique_ptr<VideoTrackDecoder> decoder_;
};
