/*
 * Processes audio pulled from upstream, block by block, as a pitch shift or through a LADSPA
 * chain. The time-pitch unit feeds fixed-size blocks to a stretcher and queues the result until a
 * request is covered; the effect units pull into the output buffer and work on it in place.
 * prepare sizes the buffers that render relies on. New chains reach the render thread through a
 * slot guarded by a mutex.
 */
#include "platform/audio/AVAudioUnitEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/audio/AudioEffectPresets.h"
#include "platform/audio/AudioTimeStretcher.h"

namespace {
constexpr AVAudioFrameCount kStretchBlock = 1024;
// 1200 cents double the frequency: 1200 gives 2.0, -1200 gives 0.5, and the clamp keeps the scale
// within 0.25 to 4.
double pitchScaleForCents(float cents) { return std::pow(2.0, std::clamp(cents, -2400.0f, 2400.0f) / 1200.0); }
}  // namespace

// --- Time-pitch -----------------------------------------------------------------

AVAudioUnitTimePitch::AVAudioUnitTimePitch() = default;
// Defined here because the header only declares AudioTimeStretcher, and unique_ptr needs the full
// type to delete it.
AVAudioUnitTimePitch::~AVAudioUnitTimePitch() = default;

void AVAudioUnitTimePitch::prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) {
    AVAudioNode::prepare(format, maxFrames, offline);
    const size_t channels = format.channelCount;
    stretcher_ = std::make_unique<AudioTimeStretcher>(int(format.sampleRate), int(channels), 1.0, INT64_MAX,
                                                      pitchScaleForCents(pitch_.load()));
    scratch_.assign(size_t(kStretchBlock) * channels, 0.0f);
    fifo_.clear();
    // Room for a block asked, plus what one stretch step can give beyond it.
    fifo_.reserve((size_t(maxFrames) + 8 * kStretchBlock) * channels);
    bypass_ = true;
    restartNeeded_ = true;
    seenDiscontinuity_ = discontinuityCount();
}

void AVAudioUnitTimePitch::resetState() {
    fifo_.clear();
    restartNeeded_ = true;
}

void AVAudioUnitTimePitch::render(float* out, AVAudioFrameCount frames) {
    const size_t channels = format_.channelCount;
    if (const uint64_t jump = discontinuityCount(); jump != seenDiscontinuity_) {
        seenDiscontinuity_ = jump;
        fifo_.clear();
        restartNeeded_ = true;
    }
    const float cents = pitch_.load();
    if (!stretcher_ || cents == 0.0f || !std::isfinite(cents)) {
        // Drops shifted samples still queued, which would otherwise surface when the pitch next
        // leaves zero.
        if (!bypass_) fifo_.clear();
        bypass_ = true;
        pullInput(out, frames);
        return;
    }
    if (bypass_ || restartNeeded_) {
        // After a bypass or a jump the stretcher's history does not join up with the coming input,
        // so it starts afresh. A plain pitch change below keeps that history and the queue.
        stretcher_->restart(pitchScaleForCents(cents));
        fifo_.clear();
        bypass_ = false;
        restartNeeded_ = false;
        appliedCents_ = cents;
    } else if (cents != appliedCents_) {
        stretcher_->setPitchScale(pitchScaleForCents(cents));
        appliedCents_ = cents;
    }
    // Sizes count samples, not frames: 512 stereo frames need 1024 in the queue. A step may give
    // less than it took, hence the loop; any surplus waits for the next call.
    while (fifo_.size() < size_t(frames) * channels) {
        pullInput(scratch_.data(), kStretchBlock);
        stretcher_->process(scratch_.data(), kStretchBlock, false, fifo_);
    }
    const size_t take = size_t(frames) * channels;
    std::copy(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(take), out);
    fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(take));
}

// --- LADSPA units -------------------------------------------------------------------

AVAudioUnitLadspaEffect::~AVAudioUnitLadspaEffect() = default;

void AVAudioUnitLadspaEffect::prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) {
    AVAudioNode::prepare(format, maxFrames, offline);
    dry_.assign(size_t(maxFrames) * format.channelCount, 0.0f);
    // Touched without slotMutex_, so render must not run during prepare.
    active_.reset();
    loadStages(preset_, std::vector<LadspaStage>(stages_));
}

void AVAudioUnitLadspaEffect::loadStages(long preset, const std::vector<LadspaStage>& stages) {
    preset_ = preset;
    stages_ = stages;
    lastError_.reset();
    if (!format_.isValid()) return;  // built when the engine prepares the unit
    std::unique_ptr<LadspaChain> chain;
    if (!stages.empty()) {
        NSErrorPtr error;
        chain = LadspaChain::make(stages, format_.sampleRate, int(format_.channelCount), maxFrames_, &error);
        if (!chain) {
            lastError_ = error;
            std::fprintf(stderr, "Fail to load the effect preset %ld: %s\n", preset,
                         error ? error->localizedFailureReason().c_str() : "");
        }
    }
    // A null chain is handed over too, so empty stages or a failed load replace the running chain
    // and leave the unit dry.
    handOver(std::move(chain));
}

void AVAudioUnitLadspaEffect::handOver(std::unique_ptr<LadspaChain> chain) {
    std::lock_guard<std::mutex> lock(slotMutex_);
    // The chain the render thread dropped last time is freed here, off its thread.
    retired_.reset();
    pending_ = std::move(chain);
    hasPending_ = true;
}

void AVAudioUnitLadspaEffect::render(float* out, AVAudioFrameCount frames) {
    pullInput(out, frames);
    {
        // The render thread never waits here: if a setter holds the lock, this block keeps the old
        // chain and a later one makes the swap.
        std::unique_lock<std::mutex> lock(slotMutex_, std::try_to_lock);
        if (lock.owns_lock() && hasPending_) {
            // retired_ is empty at this point, because handOver clears it before setting
            // hasPending_; the move therefore frees no chain on the render thread.
            retired_ = std::move(active_);
            active_ = std::move(pending_);
            hasPending_ = false;
        }
    }
    const float mix = std::clamp(wetDryMix_.load(), 0.0f, 100.0f) / 100.0f;
    // Written as a negated test so that a NaN mix, which passes through the clamp, also leaves the
    // sound dry.
    if (!active_ || !(mix > 0.0f)) return;
    const size_t count = size_t(frames) * format_.channelCount;
    // run overwrites out, so the dry signal is saved first; a wetDryMix of 25 gives 0.75 dry +
    // 0.25 wet. dry_ holds maxFrames frames, the limit for a block.
    if (mix < 1.0f) std::copy(out, out + count, dry_.begin());
    active_->run(out, frames);
    if (mix < 1.0f)
        for (size_t i = 0; i < count; ++i) out[i] = (1.0f - mix) * dry_[i] + mix * out[i];
}

void AVAudioUnitDistortion::loadFactoryPreset(long preset) { loadStages(preset, distortionPresetStages(preset)); }

void AVAudioUnitReverb::loadFactoryPreset(long preset) { loadStages(preset, reverbPresetStages(preset)); }
