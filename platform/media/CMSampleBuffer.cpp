/*
 * Builds video and audio sample buffers through two factories; a positive channel count is what
 * marks a buffer as audio.
 */
#include "platform/media/CMSampleBuffer.h"

std::shared_ptr<CMSampleBuffer> CMSampleBuffer::videoSampleBuffer(CVPixelBufferRef imageBuffer,
                                                                  CMTime presentationTime, CMTime duration) {
    auto buffer = std::make_shared<CMSampleBuffer>();
    buffer->imageBuffer_ = std::move(imageBuffer);
    buffer->presentationTime_ = presentationTime;
    buffer->duration_ = duration;
    return buffer;
}

std::shared_ptr<CMSampleBuffer> CMSampleBuffer::audioSampleBuffer(std::vector<float> samples, int sampleRate,
                                                                  int channelCount, CMTime presentationTime) {
    auto buffer = std::make_shared<CMSampleBuffer>();
    buffer->samples_ = std::move(samples);
    buffer->sampleRate_ = sampleRate;
    // At least 1, because isAudio() tests for a positive count and numSamples() divides by it.
    buffer->channelCount_ = channelCount > 0 ? channelCount : 1;
    buffer->presentationTime_ = presentationTime;
    // numSamples() needs samples_ and channelCount_ set first: 2048 stereo floats at 48000 Hz last
    // 1024/48000.
    buffer->duration_ = CMTimeMake(buffer->numSamples(), sampleRate > 0 ? sampleRate : 1);
    return buffer;
}

int64_t CMSampleBuffer::numSamples() const {
    if (!isAudio()) return 1;
    return int64_t(samples_.size()) / channelCount_;
}
