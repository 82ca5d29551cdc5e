/*
 * Turns interleaved float input into a time-stretched run of fixed length through a Rubber Band
 * engine. process() cuts the input into blocks and alternates feed(), which splits the channels
 * and hands them to the engine, with drain(), which pulls out what is ready and removes the start
 * latency. deliver() then applies the fades and the length limit. delivered_ is the position in
 * the run on which fades, cut and final padding all depend. After a final call further input is
 * ignored until restart().
 */
#include "platform/audio/AudioTimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

namespace {
constexpr size_t kBlockFrames = 1024;
constexpr double kFadeSeconds = 0.003;
}  // namespace

AudioTimeStretcher::AudioTimeStretcher(int sampleRate, int channelCount, double timeRatio, int64_t outputFrames,
                                       double pitchScale)
    : sampleRate_(std::max(1, sampleRate)),
      channelCount_(std::max(1, channelCount)),
      outputFrames_(std::max<int64_t>(0, outputFrames)),
      planes_(size_t(std::max(1, channelCount)), std::vector<float>(kBlockFrames)),
      retrieved_(size_t(std::max(1, channelCount)), std::vector<float>(kBlockFrames)),
      inPointers_(size_t(std::max(1, channelCount))),
      outPointers_(size_t(std::max(1, channelCount))),
      silence_(kBlockFrames * size_t(std::max(1, channelCount)), 0.0f) {
    using RB = RubberBand::RubberBandStretcher;
    const double ratio = std::clamp(timeRatio, 0.2, 10.0);
    engine_ = std::make_unique<RB>(size_t(sampleRate_), size_t(channelCount_),
                                   RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighConsistency,
                                   ratio, std::clamp(pitchScale, 0.25, 4.0));
    // feed() is called with at most kBlockFrames frames, which is also the length of each plane,
    // so the engine need not prepare for more.
    engine_->setMaxProcessSize(kBlockFrames);
    // Truncated to whole frames: 44100 Hz gives 132. Below 334 Hz the result is 0, and deliver()
    // then skips the fades.
    fadeFrames_ = size_t(kFadeSeconds * sampleRate_);
    start();
}

void AudioTimeStretcher::start() {
    // The engine wants silence before the first frame and gives its latency back
    // as leading output, which is dropped.
    const size_t pad = engine_->getPreferredStartPad();
    latencyToDrop_ = engine_->getStartDelay();
    // A pad of 2500 goes in as 1024, 1024 and 452 frames. Nothing is drained here; the output
    // waits for the next process() call.
    for (size_t left = pad; left > 0;) {
        const size_t n = std::min(left, kBlockFrames);
        feed(silence_.data(), n, false);
        left -= n;
    }
}

void AudioTimeStretcher::setPitchScale(double pitchScale) { engine_->setPitchScale(std::clamp(pitchScale, 0.25, 4.0)); }

void AudioTimeStretcher::restart(double pitchScale) {
    engine_->reset();
    engine_->setPitchScale(std::clamp(pitchScale, 0.25, 4.0));
    delivered_ = 0;
    // Left set, this would make process() return at once.
    flushed_ = false;
    start();
}

AudioTimeStretcher::~AudioTimeStretcher() = default;

// frames must not exceed kBlockFrames, the fixed length of planes_. With zero frames the input is
// not read, so it may be null.
void AudioTimeStretcher::feed(const float* interleaved, size_t frames, bool final) {
    const size_t channels = size_t(channelCount_);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) planes_[c][i] = interleaved[i * channels + c];
    for (size_t c = 0; c < channels; ++c) inPointers_[c] = planes_[c].data();
    engine_->process(inPointers_.data(), frames, final);
}

void AudioTimeStretcher::process(const float* interleaved, size_t frames, bool final, std::vector<float>& out) {
    if (flushed_) return;
    const size_t channels = size_t(channelCount_);
    size_t offset = 0;
    while (offset < frames) {
        const size_t n = std::min(kBlockFrames, frames - offset);
        // Only the block that reaches the end of the input carries the flag: of 2500 frames, the
        // third block, which holds 452.
        const bool last = final && offset + n == frames;
        feed(interleaved + offset * channels, n, last);
        offset += n;
        drain(out);
    }
    if (final) {
        // The loop above never ran, so an empty block tells the engine that the input is over.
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
    for (int available = engine_->available(); available > 0; available = engine_->available()) {
        const size_t n = std::min(size_t(available), kBlockFrames);
        for (size_t c = 0; c < channels; ++c) outPointers_[c] = retrieved_[c].data();
        const size_t retrieved = engine_->retrieve(outPointers_.data(), n);
        if (retrieved == 0) break;
        // The latency may span several blocks: with 1500 to drop and 1024 retrieved twice, the
        // first block goes entirely and the second loses 476 frames.
        size_t skip = std::min(latencyToDrop_, retrieved);
        latencyToDrop_ -= skip;
        if (skip == retrieved) continue;
        for (size_t c = 0; c < channels; ++c) inPointers_[c] = retrieved_[c].data() + skip;
        deliver(inPointers_.data(), retrieved - skip, out);
    }
}

void AudioTimeStretcher::deliver(const float* const* planes, size_t frames, std::vector<float>& out) {
    const size_t channels = size_t(channelCount_);
    // Becomes 0 once the run is full, so surplus output is discarded.
    const size_t n = size_t(std::min<int64_t>(int64_t(frames), outputFrames_ - delivered_));
    for (size_t i = 0; i < n; ++i) {
        const int64_t at = delivered_ + int64_t(i);
        float gain = 1.0f;
        if (fadeFrames_ > 0) {
            if (at < int64_t(fadeFrames_)) gain = float(at) / float(fadeFrames_);
            const int64_t fromEnd = outputFrames_ - 1 - at;
            // The smaller ramp wins where the fades of a short run overlap. The first and last
            // frames get gain 0.
            if (fromEnd < int64_t(fadeFrames_)) gain = std::min(gain, float(fromEnd) / float(fadeFrames_));
        }
        for (size_t c = 0; c < channels; ++c) out.push_back(planes[c][i] * gain);
    }
    delivered_ += int64_t(n);
}
