#pragma once
// Core Media sample buffers: one video frame (an image buffer) or a run of
// audio frames (interleaved 32-bit float linear PCM), with its presentation
// time and duration. Immutable once made and shared by std::shared_ptr, so a
// buffer passes from a reader output to a writer input without a copy.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class CMSampleBuffer {
public:
    static std::shared_ptr<CMSampleBuffer> videoSampleBuffer(CVPixelBufferRef imageBuffer, CMTime presentationTime,
                                                             CMTime duration);
    // `samples` holds frameCount x channelCount interleaved floats.
    static std::shared_ptr<CMSampleBuffer> audioSampleBuffer(std::vector<float> samples, int sampleRate,
                                                             int channelCount, CMTime presentationTime);

    const CVPixelBufferRef& imageBuffer() const { return imageBuffer_; }
    CMTime presentationTimeStamp() const { return presentationTime_; }
    CMTime duration() const { return duration_; }

    bool isAudio() const { return channelCount_ > 0; }
    const std::vector<float>& audioSamples() const { return samples_; }
    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    // Audio frames (one sample per channel); 1 for a video frame.
    int64_t numSamples() const;

private:
    CVPixelBufferRef imageBuffer_;
    CMTime presentationTime_ = kCMTimeInvalid;
    CMTime duration_ = kCMTimeInvalid;
    std::vector<float> samples_;
    int sampleRate_ = 0;
    int channelCount_ = 0;
};

using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

inline CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->imageBuffer() : nullptr;
}
inline CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->presentationTimeStamp() : kCMTimeInvalid;
}
inline CMTime CMSampleBufferGetOutputPresentationTimeStamp(const CMSampleBufferRef& buffer) {
    return CMSampleBufferGetPresentationTimeStamp(buffer);
}
inline CMTime CMSampleBufferGetDuration(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->duration() : kCMTimeInvalid;
}
inline int64_t CMSampleBufferGetNumSamples(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->numSamples() : 0;
}
