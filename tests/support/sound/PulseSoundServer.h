#pragma once
// A private PulseAudio server for one test program: its own runtime folder
// under the test's home, no autospawn, one null sink ("quillon") at 48 kHz
// float stereo, and a recording of that sink's monitor. start() points this
// process's SDL at it (SDL_AUDIODRIVER=pulseaudio, PULSE_SERVER, PULSE_SINK),
// so what the app plays lands in the sink and nowhere else; tests run in
// parallel each have their own server. Where `pulseaudio` is missing or will
// not start, start() gives none and says why, and the test skips.
//
// The recording runs on its own thread from startRecording() until
// stopRecording() or the server's end; it is the sound server's clock, so a
// test waits for recorded frames, never for wall time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "tests/support/media/AudioSignals.h"
#include "tests/support/sound/HeardSound.h"

namespace quillon::test {

class PulseSoundServer {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    // A running server with its sink, or none with the reason in whyNot.
    static std::unique_ptr<PulseSoundServer> start(std::string* whyNot);
    ~PulseSoundServer();

    // Stops the server as a desktop's sound server goes away (SIGTERM, waited for).
    void stop();
    // Starts it again at the same address.
    bool restart(std::string* whyNot);

    // Records the sink's monitor anew; false when the server does not answer.
    bool startRecording();
    void stopRecording();
    size_t recordedFrames() const;
    // How much of the recording is sound (playedSound's length): what a test
    // waits for where a starved server may still be catching up.
    size_t playedFrames() const;
    audio::Sound recorded() const;
    // Frames recorded from `fromFrame` on (a copy).
    audio::Sound recordedSince(size_t fromFrame) const;
    // When the sink played frame `frame` of the recording, on the steady
    // clock (benchmarks): the sink plays at its rate from the moment the
    // least delayed chunk of the recording shows. (The stream's own latency
    // report is no help: its first is a guess of hundreds of milliseconds.)
    std::chrono::steady_clock::time_point playedAt(size_t frame) const;

private:
    PulseSoundServer() = default;
    bool launch(std::string* whyNot);
    void record(void* stream);

    std::filesystem::path folder_;
    std::string address_;
    pid_t pid_ = -1;
    std::thread recorder_;
    std::atomic<bool> stopRecording_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    size_t playedFrames_ = 0, silentRun_ = 0;
    // The earliest estimate of when frame 0 played, in steady-clock nanoseconds.
    int64_t firstFramePlayedNanoseconds_ = INT64_MAX;
};

}  // namespace quillon::test
