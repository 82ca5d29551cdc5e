#pragma once
// Changes the duration of one run of audio by a fixed ratio while keeping its
// pitch (Rubber Band, real-time engine so that memory stays bounded however
// long the run is).
//
// Made for an exact output length: feed interleaved float input in blocks of
// any size with process(), and the stretcher appends what it has ready to
// `out`; the call with final = true flushes the rest. Across all calls the run
// yields exactly outputFrames frames (the engine's start latency is removed,
// a short tail is padded with silence, an overlong one cut), so picture and
// sound of a scaled range stay in step however many ranges follow. The first
// and last few milliseconds are faded in and out so neighbouring runs join
// without a click. timeRatio = output length / input length, 0.2 to 10 (held there). One
// thread at a time.
//
// The pitch can be scaled as well (pitchScale, a frequency ratio, 0.25 to 4):
// setPitchScale changes it between blocks, and restart drops what the engine
// holds and starts a new run there (pad fed again, start delay dropped again),
// so output frame n of a run stays on its input frame n. Neither allocates:
// both may be called on a real-time thread, as process may once `out` has room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

class AudioTimeStretcher {
public:
    AudioTimeStretcher(int sampleRate, int channelCount, double timeRatio, int64_t outputFrames,
                       double pitchScale = 1.0);
    ~AudioTimeStretcher();
    AudioTimeStretcher(const AudioTimeStretcher&) = delete;
    AudioTimeStretcher& operator=(const AudioTimeStretcher&) = delete;

    void process(const float* interleaved, size_t frames, bool final, std::vector<float>& out);

    void setPitchScale(double pitchScale);
    void restart(double pitchScale);

    int64_t outputFrames() const { return outputFrames_; }
    int64_t framesDelivered() const { return delivered_; }
    bool isFinished() const { return delivered_ >= outputFrames_; }

private:
    void start();
    void feed(const float* interleaved, size_t frames, bool final);
    void drain(std::vector<float>& out);
    void deliver(const float* const* planes, size_t frames, std::vector<float>& out);

    int sampleRate_;
    int channelCount_;
    int64_t outputFrames_;
    int64_t delivered_ = 0;
    size_t latencyToDrop_ = 0;
    size_t fadeFrames_ = 0;
    bool flushed_ = false;
    std::unique_ptr<RubberBand::RubberBandStretcher> engine_;
    std::vector<std::vector<float>> planes_;
    std::vector<std::vector<float>> retrieved_;
    std::vector<const float*> inPointers_;
    std::vector<float*> outPointers_;
    std::vector<float> silence_;
};
