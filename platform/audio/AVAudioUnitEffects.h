#pragma once
// The engine's effect units: time-pitch, distortion and reverb.
//
// - AVAudioUnitTimePitch shifts the pitch by `pitch` cents (-2400 to 2400;
//   the rate stays 1) through AudioTimeStretcher, whose output frame n stays
//   on input frame n. At 0 cents the samples pass untouched. A change of pitch
//   is taken at the next block; a jump upstream (seek, stop) restarts it.
// - AVAudioUnitDistortion and AVAudioUnitReverb load a factory preset
//   (AudioEffectPresets.h) as a chain of LADSPA plugins and mix it with the
//   dry sound: (1 - m) x dry + m x wet with m = wetDryMix / 100. With m = 0,
//   or preset -1 (none), the samples pass untouched. loadFactoryPreset builds
//   the chain on the calling thread (never the device's) and hands it to the
//   render thread at the next block; a preset that cannot be loaded leaves the
//   unit dry and says why through lastError.
// Setters: main thread (or the offline caller); render: the render thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AVAudioNode.h"
#include "platform/audio/LadspaHost.h"
#include "platform/foundation/NSError.h"

class AudioTimeStretcher;

class AVAudioUnitTimePitch : public AVAudioNode {
public:
    AVAudioUnitTimePitch();
    ~AVAudioUnitTimePitch() override;

    float pitch() const { return pitch_.load(); }
    void setPitch(float cents) { pitch_.store(cents); }
    float rate() const { return 1.0f; }

    void prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) override;
    void render(float* out, AVAudioFrameCount frames) override;
    void resetState() override;

private:
    std::atomic<float> pitch_{0.0f};
    std::unique_ptr<AudioTimeStretcher> stretcher_;
    std::vector<float> scratch_;
    std::vector<float> fifo_;
    bool bypass_ = true;
    bool restartNeeded_ = true;
    float appliedCents_ = 0;
    uint64_t seenDiscontinuity_ = 0;
};

class AVAudioUnitLadspaEffect : public AVAudioNode {
public:
    ~AVAudioUnitLadspaEffect() override;

    float wetDryMix() const { return wetDryMix_.load(); }
    void setWetDryMix(float percent) { wetDryMix_.store(percent); }
    long loadedPreset() const { return preset_; }
    NSErrorPtr lastError() const { return lastError_; }

    void prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) override;
    void render(float* out, AVAudioFrameCount frames) override;

protected:
    void loadStages(long preset, const std::vector<LadspaStage>& stages);

private:
    void handOver(std::unique_ptr<LadspaChain> chain);

    std::atomic<float> wetDryMix_{0.0f};
    long preset_ = -1;
    std::vector<LadspaStage> stages_;
    NSErrorPtr lastError_;
    std::mutex slotMutex_;
    bool hasPending_ = false;
    std::unique_ptr<LadspaChain> pending_;
    std::unique_ptr<LadspaChain> retired_;
    std::unique_ptr<LadspaChain> active_;  // render thread
    std::vector<float> dry_;
};

class AVAudioUnitDistortion : public AVAudioUnitLadspaEffect {
public:
    void loadFactoryPreset(long preset);
};

class AVAudioUnitReverb : public AVAudioUnitLadspaEffect {
public:
    void loadFactoryPreset(long preset);
};
