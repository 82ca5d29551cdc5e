// Wall time of exporting a 10 s 1080p30 clip with sound, two ways in one run:
//   BM_FFmpegCommand: ffmpeg -i clip -vf eq=saturation=1.3 -c:v libx264
//     -preset veryfast -crf 18 -c:a aac (the bar);
//   BM_ExportSession: AVAssetExportSession at the highest-quality preset
//     (libx264 veryfast, CRF 18, AAC) through PPFilterVideoCompositor with a
//     one-pass saturation filter as the current filter.
// Goal: the session within 1.1x the command. Peak resident memory is reported
// as counters (the command's is its child process's). Run with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 bench_ExportThroughput
// and under `taskset -c 0,1` for the two-core figure.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("quillon-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

const fs::path& clip() {
    static const fs::path path = [] {
        fs::path file = workFolder() / "clip1080.mp4";
        const std::string command =
            "ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t 10 -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "
            "-c:a aac -ac 2 '" + file.string() + "'";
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

void BM_FFmpegCommand(benchmark::State& state) {
    const fs::path source = clip();
    const fs::path out = workFolder() / "ffmpeg.mp4";
    for (auto _ : state) {
        const std::string command = "ffmpeg -y -loglevel error -i '" + source.string() +
                                    "' -vf eq=saturation=1.3 -c:v libx264 -preset veryfast -crf 18 -c:a aac '" +
                                    out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.counters["peak_MB"] = peakMegabytes(RUSAGE_CHILDREN);
    state.counters["fps"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportSession(benchmark::State& state) {
    PPRegisterVideoCompositorClasses();
    auto filter = std::make_shared<QNSaturationFilter>();
    filter->setValue("saturation", 1.3);
    QNBaseFilter::setCurrFilter(filter);

    auto asset = AVURLAsset::URLAssetWithURL(clip().string());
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
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(CGSizeMake(1920, 1080));
    videoComposition->setFrameDuration(CMTimeMake(1, 30));
    videoComposition->setInstructions({instruction});
    videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");

    const fs::path out = workFolder() / "session.mp4";
    for (auto _ : state) {
        fs::remove(out);
        auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetHighestQuality);
        session->setOutputURL(out.string());
        session->setOutputFileType(AVFileTypeMPEG4);
        session->setVideoComposition(videoComposition);
        std::promise<void> done;
        session->exportAsynchronouslyWithCompletionHandler([&] { done.set_value(); });
        done.get_future().wait();
        if (session->status() != AVAssetExportSessionStatus::Completed) {
            state.SkipWithError(session->error() ? session->error()->localizedFailureReason().c_str() : "failed");
            break;
        }
    }
    QNBaseFilter::setCurrFilter(nullptr);
    state.counters["peak_MB"] = peakMegabytes(RUSAGE_SELF);
    state.counters["fps"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same export without a video composition: decode, the built-in
// compositor's pass-through and encode only.
void BM_ExportSessionPlain(benchmark::State& state) {
    auto asset = AVURLAsset::URLAssetWithURL(clip().string());
    const fs::path out = workFolder() / "plain.mp4";
    for (auto _ : state) {
        fs::remove(out);
        auto session = AVAssetExportSession::exportSessionWithAsset(asset, AVAssetExportPresetHighestQuality);
        session->setOutputURL(out.string());
        session->setOutputFileType(AVFileTypeMPEG4);
        std::promise<void> done;
        session->exportAsynchronouslyWithCompletionHandler([&] { done.set_value(); });
        done.get_future().wait();
        if (session->status() != AVAssetExportSessionStatus::Completed) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FFmpegCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportSessionPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
