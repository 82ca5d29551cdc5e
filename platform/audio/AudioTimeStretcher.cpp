#include "platform/audio/AudioTimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

namespace {
constexpr size_t kBlockFrames = 1024;
constexpr double kFadeSeconds = 0.003;
}  // namespace

AudioTimeStretcher::AudioTimeStretcher(int sampleRate, int channelCount, double timeRatio, int64_t outputFrames)
    : sampleRate_(std::max(1, sampleRate)),
      channelCount_(std::max(1, channelCount)),
      outputFrames_(std::max<int64_t>(0, outputFrames)),
      planes_(size_t(std::max(1, channelCount))) {
    using RB = RubberBand::RubberBandStretcher;
    const double ratio = std::clamp(timeRatio, 0.2, 10.0);
    engine_ = std::make_unique<RB>(size_t(sampleRate_), size_t(channelCount_),
                                   RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighConsistency,
                                   ratio, 1.0);
    engine_->setMaxProcessSize(kBlockFrames);
    fadeFrames_ = size_t(kFadeSeconds * sampleRate_);
    // The engine wants silence before the first frame and gives its latency back
    // as leading output, which is dropped.
    const size_t pad = engine_->getPreferredStartPad();
    latencyToDrop_ = engine_->getStartDelay();
    std::vector<float> silence(std::min(pad, kBlockFrames) * size_t(channelCount_), 0.0f);
    for (size_t left = pad; left > 0;) {
        const size_t n = std::min(left, kBlockFrames);
        feed(silence.data(), n, false);
        left -= n;
    }
}

AudioTimeStretcher::~AudioTimeStretcher() = default;

void AudioTimeStretcher::feed(const float* interleaved, size_t frames, bool final) {
    const size_t channels = size_t(channelCount_);
    for (auto& plane : planes_) plane.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) planes_[c][i] = interleaved[i * channels + c];
    std::vector<const float*> in(channels);
    for (size_t c = 0; c < channels; ++c) in[c] = planes_[c].data();
    engine_->process(in.data(), frames, final);
}

void AudioTimeStretcher::process(const float* interleaved, size_t frames, bool final, std::vector<float>& out) {
    if (flushed_) return;
    const size_t channels = size_t(channelCount_);
    size_t offset = 0;
    while (offset < frames) {
        const size_t n = std::min(kBlockFrames, frames - offset);
        const bool last = final && offset + n == frames;
        feed(interleaved + offset * channels, n, last);
        offset += n;
        drain(out);
    }
    if (final) {
        if (frames == 0) feed(nullptr, 0, true);
        flushed_ = true;
        drain(out);
        // Whatever the engine gave short of the length is silence; the fade-out
        // of the last real frames was already applied by deliver().
        const int64_t missing = outputFrames_ - delivered_;
        if (missing > 0) {
            out.insert(out.end(), size_t(missing) * channels, 0.0f);
            delivered_ = outputFrames_;
        }
    }
}

void AudioTimeStretcher::drain(std::vector<float>& out) {
    const size_t channels = size_t(channelCount_);
    std::vector<std::vector<float>> got(channels);
    std::vector<float*> ptrs(channels);
    for (int available = engine_->available(); available > 0; available = engine_->available()) {
        const size_t n = std::min(size_t(available), kBlockFrames);
        for (size_t c = 0; c < channels; ++c) {
            got[c].resize(n);
            ptrs[c] = got[c].data();
        }
        const size_t retrieved = engine_->retrieve(ptrs.data(), n);
        if (retrieved == 0) break;
        size_t skip = std::min(latencyToDrop_, retrieved);
        latencyToDrop_ -= skip;
        if (skip == retrieved) continue;
        std::vector<const float*> planes(channels);
        for (size_t c = 0; c < channels; ++c) planes[c] = got[c].data() + skip;
        deliver(planes.data(), retrieved - skip, out);
    }
}

void AudioTimeStretcher::deliver(const float* const* planes, size_t frames, std::vector<float>& out) {
    const size_t channels = size_t(channelCount_);
    const size_t n = size_t(std::min<int64_t>(int64_t(frames), outputFrames_ - delivered_));
    for (size_t i = 0; i < n; ++i) {
        const int64_t at = delivered_ + int64_t(i);
        float gain = 1.0f;
        if (fadeFrames_ > 0) {
            if (at < int64_t(fadeFrames_)) gain = float(at) / float(fadeFrames_);
            const int64_t fromEnd = outputFrames_ - 1 - at;
            if (fromEnd < int64_t(fadeFrames_)) gain = std::min(gain, float(fromEnd) / float(fadeFrames_));
        }
        for (size_t c = 0; c < channels; ++c) out.push_back(planes[c][i] * gain);
    }
    delivered_ += int64_t(n);
}
