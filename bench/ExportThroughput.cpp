// Wall time of exporting a 10 s 1080p30 clip with sound, side by side with
// the ffmpeg command in one run:
//   BM_FFmpegCommand: ffmpeg -i clip -vf eq=saturation=1.3 -c:v libx264
//     -preset veryfast -crf 18 -c:a aac (the bar for the filter export);
//   BM_ExportSession: AVAssetExportSession at the highest-quality preset
//     (libx264 veryfast, CRF 18, AAC) through PPFilterVideoCompositor with a
//     one-pass saturation filter as the current filter;
//   BM_FFmpegCommandPlain / BM_ExportSessionPlain: the same without a filter
//     and without a video composition.
//   BM_FFmpegCommand4K / BM_ExportSession4K: the same filter on a 2 s 4K60
//     HEVC portrait clip (3840 x 2160 turned by its display matrix, as phones
//     record, made with libx265), exported upright as the filter tool does.
// Goals: filter export <= 1.0x the command on 8 cores (1.1x on 2), plain
// export <= 1.0x, the filter export's peak resident memory <= 1.15x the
// command's, and at 4K no more than the command's. The ratios are printed at
// the end. Peak memory of the session is the process's (the 1080p filter
// export runs first, so it is that export's; the 4K export, run last, is far
// larger than any before it); the command's is its own process's, measured
// by /usr/bin/time.
//
// QUILLON_EXPORT_BENCH_CLIP names a source clip to reuse (x264's output
// depends on the thread count, so keep one clip per machine size).
// QUILLON_EXPORT_BENCH_REFERENCE names a folder holding session.mp4 and
// plain.mp4 exported earlier from that same clip: each export is then read
// back and compared frame by frame (mean absolute difference per frame, 0-255,
// goal <= 1). QUILLON_EXPORT_BENCH_KEEP names a folder the exports are copied
// into (to make such a reference). Run with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 bench_ExportThroughput
// and under `taskset -c 0,1` for the two-core figure.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrameCount = 300;

const fs::path& workFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("quillon-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// A test pattern with a 440 Hz tone made by ffmpeg into the work folder:
// `size` at `rate` for `seconds`, then `encoding` (codec options).
fs::path madeClip(const std::string& name, const std::string& size, int rate, int seconds,
                  const std::string& encoding) {
    fs::path file = workFolder() / name;
    const std::string command = "ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=" + size +
                                ":rate=" + std::to_string(rate) +
                                " -f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                                " " + encoding + " -pix_fmt yuv420p -c:a aac -ac 2 '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return file;
}

const fs::path& clip() {
    static const fs::path path = [] {
        if (const char* given = std::getenv("QUILLON_EXPORT_BENCH_CLIP"); given && fs::exists(given)) {
            return fs::path(given);
        }
        return madeClip("clip1080.mp4", "1920x1080", 30, 10, "-c:v libx264 -preset veryfast -crf 20");
    }();
    return path;
}

// 2 s of 4K60 HEVC with sound, coded landscape and shown portrait. (The
// display matrix is only kept when the stream is copied, not encoded.)
const fs::path& portraitClip4K() {
    static const fs::path path = [] {
        const fs::path landscape = madeClip("landscape4k.mp4", "3840x2160", 60, 2,
                                            "-c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1");
        const fs::path file = workFolder() / "portrait4k.mp4";
        const std::string command = "ffmpeg -y -loglevel error -i '" + landscape.string() +
                                    "' -c copy -metadata:s:v:0 rotate=90 '" + file.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return file;
    }();
    return path;
}

double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Seconds per iteration and peak memory of each benchmark, for the ratios.
std::map<std::string, double> secondsPerRun;
std::map<std::string, double> peakMB;

void runCommand(benchmark::State& state, const std::string& name, const std::string& videoOptions) {
    const fs::path source = clip();
    const fs::path out = workFolder() / (name + ".mp4");
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::string command = "ffmpeg -y -loglevel error -i '" + source.string() + "' " + videoOptions +
                                    " -c:v libx264 -preset veryfast -crf 18 -c:a aac '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    secondsPerRun[name] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / double(state.iterations());
    // A child inherits the parent's peak at fork: only the first command,
    // run before any export, gives the command's own peak.
    if (peakMB.empty()) {
        peakMB[name] = peakMegabytes(RUSAGE_CHILDREN);
        state.counters["peak_MB"] = peakMB[name];
    }
    state.counters["fps"] = benchmark::Counter(kFrameCount * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FFmpegCommand(benchmark::State& state) { runCommand(state, "ffmpeg", "-vf eq=saturation=1.3"); }
void BM_FFmpegCommandPlain(benchmark::State& state) { runCommand(state, "ffmpeg-plain", ""); }

// The command on the 4K clip, its own peak read by /usr/bin/time (a child of
// this process would inherit this process's peak at fork).
void BM_FFmpegCommand4K(benchmark::State& state) {
    const fs::path source = portraitClip4K();
    const fs::path out = workFolder() / "ffmpeg4k.mp4";
    const fs::path peakFile = workFolder() / "ffmpeg4k-peak.txt";
    const auto begin = std::chrono::steady_clock::now();
    double peak = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/time -f %M -o '" + peakFile.string() +
                                    "' ffmpeg -y -loglevel error -i '" + source.string() +
                                    "' -vf eq=saturation=1.3 -c:v libx264 -preset veryfast -crf 18 -c:a aac '" +
                                    out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        if (FILE* file = std::fopen(peakFile.c_str(), "r")) {
            double kilobytes = 0;
            if (std::fscanf(file, "%lf", &kilobytes) == 1) peak = std::max(peak, kilobytes / 1024.0);
            std::fclose(file);
        }
    }
    secondsPerRun["ffmpeg4k"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / double(state.iterations());
    peakMB["ffmpeg4k"] = peak;
    state.counters["peak_MB"] = peak;
}

void exportOnce(benchmark::State& state, const std::shared_ptr<AVAsset>& asset,
                const std::shared_ptr<AVMutableVideoComposition>& videoComposition, const fs::path& out) {
    fs::remove(out);
    auto session = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetHighestQuality);
    session->setOutputURL(out.string());
    session->setOutputFileType(AVFileTypeMPEG4);
    if (videoComposition) session->setVideoComposition(videoComposition);
    std::promise<void> done;
    session->exportAsynchronouslyWithCompletionHandler([&] { done.set_value(); });
    done.get_future().wait();
    if (session->status() != AVAssetExportSessionStatus::Completed) {
        state.SkipWithError(session->error() ? session->error()->localizedFailureReason().c_str() : "failed");
    }
}

// The filter tool's export of a clip: its video track drawn through a
// one-pass saturation filter by PPFilterVideoCompositor, upright at the size
// it is shown at.
void exportThroughFilter(benchmark::State& state, const fs::path& clipFile, const std::string& name) {
    PPRegisterVideoCompositorClasses();
    auto asset = AVURLAsset::URLAssetWithURL(clipFile.string());
    const CGSize shown = PPVideoUtils::getSizeOfAsset(asset);
    auto filter = std::make_shared<QNSaturationFilter>();
    filter->setValue("saturation", 1.3);
    filter->setRotationMode(PPVideoUtils::getRotationModeForAsset(asset), shown,
                            float(CMTimeGetSeconds(asset->duration())));
    QNBaseFilter::setCurrFilter(filter);

    auto composition = AVMutableComposition::composition();
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, asset->duration());
    CMPersistentTrackID videoTrackID = 0;
    for (const auto& track : asset->tracks()) {
        auto added = composition->addMutableTrackWithMediaType(track->mediaType(), kCMPersistentTrackID_Invalid);
        added->insertTimeRange(whole, track, kCMTimeZero, nullptr);
        if (track->mediaType() == AVMediaTypeVideo) videoTrackID = added->trackID();
    }
    auto instruction = PPVideoCompositionInstruction::initTrackID(kCMPersistentTrackID_Invalid, {videoTrackID},
                                                                  CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundTrackID(videoTrackID);
    instruction->setTransform(PPVideoUtils::getTransformForLB(PPVideoUtils::firstVideoTrack(asset)));
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(shown);
    videoComposition->setFrameDuration(PPVideoUtils::firstVideoTrack(asset)->minFrameDuration());
    videoComposition->setInstructions({instruction});
    videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");

    const fs::path out = workFolder() / (name + ".mp4");
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        exportOnce(state, composition, videoComposition, out);
    }
    secondsPerRun[name] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / double(state.iterations());
    QNBaseFilter::setCurrFilter(nullptr);
    peakMB[name] = peakMegabytes(RUSAGE_SELF);
    state.counters["peak_MB"] = peakMB[name];
}

void BM_ExportSession(benchmark::State& state) {
    exportThroughFilter(state, clip(), "session");
    state.counters["fps"] = benchmark::Counter(kFrameCount * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportSession4K(benchmark::State& state) { exportThroughFilter(state, portraitClip4K(), "session4k"); }

// The same export without a video composition: decode, the built-in
// compositor's pass-through and encode only.
void BM_ExportSessionPlain(benchmark::State& state) {
    auto asset = AVURLAsset::URLAssetWithURL(clip().string());
    const fs::path out = workFolder() / "plain.mp4";
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        exportOnce(state, asset, nullptr, out);
    }
    secondsPerRun["plain"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(kFrameCount * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Decoded RGB frames of a movie, one at a time, through the ffmpeg command.
class FrameReader {
public:
    explicit FrameReader(const fs::path& file) {
        const std::string command =
            "ffmpeg -loglevel error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -";
        pipe_ = ::popen(command.c_str(), "r");
    }
    ~FrameReader() {
        if (pipe_) ::pclose(pipe_);
    }
    bool next(std::vector<uint8_t>& frame) {
        return pipe_ && std::fread(frame.data(), 1, frame.size(), pipe_) == frame.size();
    }

private:
    FILE* pipe_ = nullptr;
};

// Per-frame mean absolute difference of two 1080p movies; prints the worst
// frame and the frame counts.
void compareFrames(const std::string& name, const fs::path& made, const fs::path& reference) {
    FrameReader a(made), b(reference);
    std::vector<uint8_t> frameA(size_t(1920) * 1080 * 3), frameB(frameA.size());
    int countA = 0, countB = 0, worstFrame = -1;
    double worst = 0, sum = 0;
    for (;;) {
        const bool hasA = a.next(frameA);
        const bool hasB = b.next(frameB);
        countA += hasA;
        countB += hasB;
        if (!hasA || !hasB) {
            while (hasA && a.next(frameA)) ++countA;
            while (hasB && b.next(frameB)) ++countB;
            break;
        }
        uint64_t total = 0;
        for (size_t i = 0; i < frameA.size(); ++i) total += uint64_t(std::abs(int(frameA[i]) - int(frameB[i])));
        const double difference = double(total) / double(frameA.size());
        sum += difference;
        if (difference > worst) {
            worst = difference;
            worstFrame = countA - 1;
        }
    }
    std::printf("frame compare %-23s: %d frames (reference %d), worst mean abs difference %.3f (frame %d), average "
                "%.3f -> %s\n",
                name.c_str(), countA, countB, worst, worstFrame, countA ? sum / countA : 0.0,
                countA == countB && worst <= 1.0 ? "ok" : "CHANGED");
}

void printRatios() {
    auto ratio = [](const std::string& ours, const std::string& peer) {
        const double a = secondsPerRun.count(ours) ? secondsPerRun[ours] : 0;
        const double b = secondsPerRun.count(peer) ? secondsPerRun[peer] : 0;
        return b > 0 ? a / b : 0.0;
    };
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("\nratios on %d cores:\n", cores);
    std::printf("  filter export time / ffmpeg (eq)        %.2fx  (goal <= 1.0 on 8 cores, 1.1 on 2)\n",
                ratio("session", "ffmpeg"));
    std::printf("  plain export time  / ffmpeg (no filter) %.2fx  (goal <= 1.0)\n", ratio("plain", "ffmpeg-plain"));
    if (peakMB.count("session") && peakMB.count("ffmpeg") && peakMB["ffmpeg"] > 0) {
        std::printf("  filter export peak RSS / ffmpeg's       %.2fx  (%.0f MB / %.0f MB, goal <= 1.15)\n",
                    peakMB["session"] / peakMB["ffmpeg"], peakMB["session"], peakMB["ffmpeg"]);
    }
    if (peakMB.count("session4k") && peakMB.count("ffmpeg4k") && peakMB["ffmpeg4k"] > 0) {
        std::printf("  4K60 HEVC portrait filter export time / ffmpeg %.2fx\n", ratio("session4k", "ffmpeg4k"));
        std::printf("  4K60 HEVC portrait peak RSS / ffmpeg's  %.2fx  (%.0f MB / %.0f MB, goal <= 1.0)\n",
                    peakMB["session4k"] / peakMB["ffmpeg4k"], peakMB["session4k"], peakMB["ffmpeg4k"]);
    }
    if (const char* keep = std::getenv("QUILLON_EXPORT_BENCH_KEEP")) {
        fs::create_directories(keep);
        for (const char* file : {"session.mp4", "plain.mp4"}) {
            std::error_code ignored;
            fs::copy_file(workFolder() / file, fs::path(keep) / file, fs::copy_options::overwrite_existing, ignored);
        }
    }
    if (const char* reference = std::getenv("QUILLON_EXPORT_BENCH_REFERENCE")) {
        for (const char* name : {"session", "plain"}) {
            const fs::path made = workFolder() / (std::string(name) + ".mp4");
            const fs::path earlier = fs::path(reference) / (std::string(name) + ".mp4");
            if (fs::exists(made) && fs::exists(earlier)) compareFrames(name, made, earlier);
        }
        // How far each plain export is from the source itself.
        const fs::path earlier = fs::path(reference) / "plain.mp4";
        if (fs::exists(earlier)) compareFrames("earlier plain vs source", earlier, clip());
        if (fs::exists(workFolder() / "plain.mp4")) compareFrames("plain vs source", workFolder() / "plain.mp4", clip());
    }
}

}  // namespace

BENCHMARK(BM_FFmpegCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegCommandPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportSessionPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegCommand4K)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportSession4K)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    std::error_code ignored;
    fs::remove_all(workFolder(), ignored);
    return 0;
}
