#pragma once
// Writer inputs: one track of the file an AVAssetWriter makes, fed with sample
// buffers (video frames are encoded with libx264, audio with FFmpeg's AAC).
//
// - Settings are read when the writer starts writing. A video input encodes
//   at encodedSizeForSize(width x height): the integer parts, each rounded
//   down to an even number (4:2:0 needs even sizes). A frame of the settings'
//   size loses its odd last row or column; nothing is scaled, so the layout
//   stays as drawn. Frames of any other size are scaled to the encoded size.
// - Accepted frames: 32-bit BGRA or ARGB, and '420f'. Audio: interleaved
//   float PCM at any rate and channel count (resampled as needed).
// - Each input encodes on a thread of its own; appends queue a few buffers
//   ahead of the encoder and isReadyForMoreMediaData turns false while the
//   queue is full, so producers, the encoder and the muxer overlap.
// - requestMediaDataWhenReadyOnQueue calls the block on the queue whenever
//   the input is ready, until it is marked finished or the writer stops.
// - Appending after markAsFinished, before startWriting or after the writer
//   stopped returns false.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/CMSampleBuffer.h"

class AVAssetWriter;
struct AVAssetWriterInputState;

class AVAssetWriterInput {
public:
    static std::shared_ptr<AVAssetWriterInput> assetWriterInputWithMediaType(
        const std::string& mediaType, AVOutputSettings outputSettings,
        CMFormatDescriptionRef sourceFormatHint = nullptr);
    AVAssetWriterInput(const std::string& mediaType, AVOutputSettings outputSettings,
                       CMFormatDescriptionRef sourceFormatHint);
    ~AVAssetWriterInput();
    AVAssetWriterInput(const AVAssetWriterInput&) = delete;
    AVAssetWriterInput& operator=(const AVAssetWriterInput&) = delete;

    const std::string& mediaType() const { return mediaType_; }
    const AVOutputSettings& outputSettings() const { return *outputSettings_; }
    const CMFormatDescriptionRef& sourceFormatHint() const { return sourceFormatHint_; }

    bool expectsMediaDataInRealTime() const { return expectsMediaDataInRealTime_; }
    void setExpectsMediaDataInRealTime(bool realTime) { expectsMediaDataInRealTime_ = realTime; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform transform) { transform_ = transform; }

    bool isReadyForMoreMediaData() const;
    // Blocks until the input is ready; false, at once, when it never will be
    // again (marked finished, writer stopped) or the writer is not writing.
    // A producer that waits here before making its next buffer holds no
    // buffer while the queue is full.
    bool waitUntilReadyForMoreMediaData() const;
    bool appendSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    void markAsFinished();
    void requestMediaDataWhenReadyOnQueue(const dispatch_queue_t& queue, std::function<void()> block);

    // The size a video input encodes for the given settings size.
    static CGSize encodedSizeForSize(CGSize size);

    // The writer's side (internal to platform/media).
    const std::shared_ptr<AVAssetWriterInputState>& state() const { return state_; }

private:
    std::string mediaType_;
    std::shared_ptr<const AVOutputSettings> outputSettings_;
    CMFormatDescriptionRef sourceFormatHint_;
    bool expectsMediaDataInRealTime_ = false;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    std::shared_ptr<AVAssetWriterInputState> state_;
};

using AVAssetWriterInputPtr = std::shared_ptr<AVAssetWriterInput>;

// Appends pixel buffers with their presentation times to a video input. The
// pool gives buffers of the input's size in the attributes' pixel format
// (BGRA when none is given); it exists once the writer is writing.
class AVAssetWriterInputPixelBufferAdaptor {
public:
    static std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        AVAssetWriterInputPtr input);
    static std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        AVAssetWriterInputPtr input, AVOutputSettings sourcePixelBufferAttributes);

    const AVAssetWriterInputPtr& assetWriterInput() const { return input_; }
    const AVOutputSettings& sourcePixelBufferAttributes() const { return *attributes_; }
    CVPixelBufferPoolRef pixelBufferPool();
    bool appendPixelBuffer(const CVPixelBufferRef& pixelBuffer, CMTime presentationTime);

private:
    AVAssetWriterInputPtr input_;
    std::shared_ptr<const AVOutputSettings> attributes_;
    CVPixelBufferPoolRef pool_;
};
