#pragma once
// What several benchmarks share: a private work folder (with its own home and
// library), clips made once by the ffmpeg command, timing of a shell command,
// peak memory and CPU time, and a real-time run of a player item through the sound device that counts
// presented and dropped frames; binding a filter to the source it draws; a
// wrapper that draws a look through its shader even where a cube would serve.
// Header-only; each benchmark is its own program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/export/QNSessionVideoExporter.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"

namespace bench {

// A temporary folder for this run; its home, caches and library are the
// app's while the benchmark runs.
inline const std::filesystem::path& workFolder(const std::string& tag) {
    static const std::filesystem::path folder = [&] {
        auto path = std::filesystem::temp_directory_path() / ("quillon-" + tag + "-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "home");
        std::filesystem::create_directories(path / "library");
        setenv("QUILLON_HOME", (path / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
        setenv("QUILLON_LIBRARY", (path / "library").c_str(), 1);
        return path;
    }();
    return folder;
}

// `ffmpeg <arguments> file`, once: a partial file is renamed into place only
// when ffmpeg succeeds.
inline std::filesystem::path ffmpegClip(const std::filesystem::path& file, const std::string& arguments) {
    if (std::filesystem::exists(file)) return file;
    const std::string partial = file.string() + ".part" + file.extension().string();
    const std::string command = "ffmpeg -y -v error " + arguments + " '" + partial + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    std::filesystem::rename(partial, file);
    return file;
}

// 10 s of testsrc2 at 30 fps with a 440 Hz tone (AAC 44.1 kHz stereo).
// With QUILLON_BENCH_BT709=1 in the environment the picture is coded with the
// BT.709 matrix and tagged so, as cameras code HD.
inline std::filesystem::path toneClip(const std::filesystem::path& folder, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const char* bt709 = std::getenv("QUILLON_BENCH_BT709");
    const bool tagged = bt709 && std::string(bt709) == "1";
    return ffmpegClip(folder / ("tone-" + size + "p30-10s" + (tagged ? "-bt709" : "") + ".mp4"),
                      "-f lavfi -i testsrc2=size=" + size + ":rate=30:duration=10 "
                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 " +
                          std::string(tagged ? "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 "
                                               "-color_primaries bt709 -color_trc bt709 "
                                             : "") +
                          "-c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

// The x264 and AAC settings of the highest-quality export preset, as ffmpeg arguments.
inline const char* kPresetEncoding =
    "-c:v libx264 -preset veryfast -crf 18 -profile:v high -pix_fmt yuv420p -c:a aac -b:a 192k -ar 44100 -ac 2";

// Runs a shell command once per iteration; fails the benchmark when it fails.
inline void timeCommand(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
}

inline double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// User and system CPU seconds of `who` (RUSAGE_SELF: every thread, llvmpipe's
// included; RUSAGE_CHILDREN: waited-for children): on a busy machine a
// steadier measure of the work than the wall clock.
inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The median of the values (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds each live thread of this process has spent ready to run but
// waiting for a processor (Linux schedstat), by thread id. Its growth while
// playing tells frames late for want of a core from frames late for our own
// work.
inline std::map<std::string, double> runQueueWaitSeconds() {
    std::map<std::string, double> waits;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double runningNs = 0, waitingNs = 0;
        if (stat >> runningNs >> waitingNs) waits[task.path().filename().string()] = waitingNs * 1e-9;
    }
    return waits;
}

// The wait added since `before`, over the threads alive now.
inline double runQueueWaitSince(const std::map<std::string, double>& before) {
    double added = 0;
    for (const auto& [thread, seconds] : runQueueWaitSeconds()) {
        const auto found = before.find(thread);
        added += seconds - (found == before.end() ? 0 : found->second);
    }
    return added;
}

// Exports the composition into `out` through the tools' session exporter,
// turning the main run loop meanwhile; false when it failed or ran past the timeout.
inline bool sessionExport(const std::shared_ptr<AVAsset>& composition,
                          const std::shared_ptr<AVMutableVideoComposition>& videoComposition, const std::string& out,
                          double timeoutSeconds) {
    auto exporter = std::make_shared<QNSessionVideoExporter>();
    bool finished = false, failed = false;
    exporter->setSuccessExportCallback([&] { finished = true; });
    exporter->setFailExportCallback([&](NSErrorPtr) { finished = failed = true; });
    exporter->configWithAsset(composition, videoComposition, nullptr, out);
    exporter->exportVideo();
    NSRunLoop::mainRunLoop().runUntil([&] { return finished; }, timeoutSeconds);
    return finished && !failed;
}

struct RealTimeRun {
    double presented = 0, dropped = 0, underruns = 0, firstFrameMs = 0, playSeconds = 0;
    // How far the frame on show was from the sound's time, at worst (sampled every 20 ms).
    double worstLagMs = 0;
    // The process's CPU time (every thread) while playing, per frame of the item:
    // what a quiet machine must find per frame, steadier than drops on a busy one.
    double cpuMsPerFrame = 0;
    // Seconds the process's threads waited for a processor while playing.
    double runQueueSeconds = 0;
};

// Plays the item from its start to its end in real time, sound routed to the
// SDL device (the dummy driver paces it without a sound card). A display size
// (device pixels) shows the player in a view of that size, as its layer would.
inline RealTimeRun playInRealTime(const std::shared_ptr<AVPlayerItem>& item, CGSize displayPixels = CGSizeZero) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    RealTimeRun run;
    auto player = AVPlayer::playerWithPlayerItem(item);
    player->setVideoDisplaySize(displayPixels);
    player->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
    auto& loop = NSRunLoop::mainRunLoop();
    loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
    // The paused first frame, then play.
    loop.runUntil([&] { return player->videoOutput()->presentedFrameCount() > 0; }, 30);
    bool ended = false;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
    const int64_t shownBefore = player->videoOutput()->presentedFrameCount();
    auto lagObserver = player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 50), nullptr, [&](CMTime) {
        CMTime shownAt = kCMTimeInvalid;
        if (ended || !player->videoOutput()->copyPixelBuffer(&shownAt)) return;
        const double lag = std::fabs(CMTimeGetSeconds(player->currentTime()) - CMTimeGetSeconds(shownAt)) * 1000;
        run.worstLagMs = std::max(run.worstLagMs, lag);
    });
    const auto waitsBefore = runQueueWaitSeconds();
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    player->play();
    while (player->videoOutput()->presentedFrameCount() == shownBefore) loop.runOnce(0.0005);
    run.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    loop.runUntil([&] { return ended; }, 60);
    run.playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuPlaying = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.runQueueSeconds = runQueueWaitSince(waitsBefore);
    NSNotificationCenter::defaultCenter().removeObserver(token);
    player->removeTimeObserver(lagObserver);
    run.presented = double(player->videoOutput()->presentedFrameCount() - shownBefore);
    run.dropped = double(player->videoOutput()->droppedFrameCount());
    run.underruns = double(player->audioUnderrunCount());
    if (run.presented + run.dropped > 0) run.cpuMsPerFrame = 1000 * cpuPlaying / (run.presented + run.dropped);
    player->pause();
    AVAudioSession::sharedInstance().setActive(false);
    return run;
}

inline void reportRealTimeRun(benchmark::State& state, const RealTimeRun& run) {
    state.counters["presented"] = run.presented;
    state.counters["dropped"] = run.dropped;
    state.counters["underruns"] = run.underruns;
    state.counters["first_frame_ms"] = run.firstFrameMs;
    state.counters["play_s"] = run.playSeconds;
    state.counters["worst_lag_ms"] = run.worstLagMs;
    state.counters["cpu_ms_per_frame"] = run.cpuMsPerFrame;
    state.counters["runqueue_s"] = run.runQueueSeconds;
}

// Binds a catalogue filter to the source as the effect tools do: its turn,
// display size and duration.
inline void bindFilterToSource(const std::shared_ptr<QNBaseFilter>& filter, const std::shared_ptr<AVAsset>& source) {
    const QNRotationMode mode = PPVideoUtils::getRotationModeForAsset(source);
    const CGSize size = PPVideoUtils::getSizeOfAsset(source);
    const float seconds = static_cast<float>(CMTimeGetSeconds(source->duration()));
    if (auto multiPass = std::dynamic_pointer_cast<KKGLBaseFilter>(filter))
        multiPass->configByRotationMode(mode, size, seconds);
    else
        filter->setRotationMode(mode, size, seconds);
}

// Draws through the wrapped filter without claiming it is pointwise: the
// compositor then runs the filter's own drawing code on every frame, the
// yardstick a colour cube is measured against in the same run.
class ShaderOnlyFilter : public QNBaseFilter {
public:
    explicit ShaderOnlyFilter(std::shared_ptr<QNBaseFilter> inner) : inner_(std::move(inner)) {}
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override {
        if (!inner_->drawPixelBuffer(destination, source)) reportDrawFailure();
    }
    void setRotationMode(QNRotationMode mode, CGSize size, float seconds) override {
        QNBaseFilter::setRotationMode(mode, size, seconds);
        inner_->setRotationMode(mode, size, seconds);
    }

private:
    std::shared_ptr<QNBaseFilter> inner_;
};

}  // namespace bench
