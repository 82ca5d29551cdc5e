// The tool screens' export road against its bare parts, one run each:
//   BM_BareSessionExporter / BM_WholeFlow: a 10 s 1080p30 clip with sound,
//     exported by a QNSessionVideoExporter alone, then through a tool screen's
//     done (folder clean-up, naming, HUD progress, blocks hopping to the main
//     queue, counter, result screen pushed). Goal: flow / bare <= 1.03.
//   BM_CpCommand / BM_SaveToAppAlbum: a 200 MB result copied by `cp`, then
//     saved into the app's album by the result screen's save. Goal <= 1.2.
//     BM_CpAndSyncCommand is `cp` plus `sync` of the copy, as the save
//     writes its copy to disk before renaming it into the album.
//   BM_SuccessToFirstFrame: from the exporter's success block to the result
//     screen's player showing its first frame. Goal < 200 ms.
// Run headless with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen
//   SDL_AUDIODRIVER=dummy set for bench_ToolExportFlow.
// It works in a temporary home and library of its own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/share/QNShareVC.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() { return bench::workFolder("flow"); }

fs::path ffmpegClip(const std::string& name, const std::string& arguments) {
    return bench::ffmpegClip(workFolder() / name, arguments);
}

const fs::path& clip1080() {
    static const fs::path path = ffmpegClip(
        "clip1080.mp4",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 10 "
        "-c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2");
    return path;
}

// About 200 MB: lossless noise compresses badly.
const fs::path& bigResult() {
    static const fs::path path = ffmpegClip(
        "big.mp4", "-f lavfi -i 'nullsrc=size=1280x720:rate=30,geq=random(1)*255:128:128' -t 5 "
                   "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p");
    return path;
}

std::shared_ptr<AVMutableComposition> compositionOf(const std::shared_ptr<AVAsset>& asset) {
    auto composition = AVMutableComposition::composition();
    PPVideoUtils::addVideoAsset(asset, composition);
    PPVideoUtils::addAudioAsset(asset, composition);
    return composition;
}

class BenchTool : public QNActionBaseVC {};

// A window with [tool] on a navigation stack, as the app has it.
struct Screen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<BenchTool> tool = std::make_shared<BenchTool>();
    std::shared_ptr<UINavigationController> navigation;

    explicit Screen(const std::shared_ptr<AVAsset>& source, const std::string& path) {
        tool->initWithAsset(source);
        tool->setFilePath(path);
        tool->setActionType(2);
        navigation = UINavigationController::create(tool);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.advance(0.1);
    }
    std::shared_ptr<QNShareVC> result() const {
        return std::dynamic_pointer_cast<QNShareVC>(navigation->topViewController());
    }
    void back() {
        navigation->popToRootViewControllerAnimated(false);
        driver.advance(0.05);
    }
};

void BM_BareSessionExporter(benchmark::State& state) {
    workFolder();
    auto source = AVURLAsset::URLAssetWithURL(clip1080().string());
    const fs::path out = workFolder() / "bare.mp4";
    for (auto _ : state) {
        fs::remove(out);
        auto exporter = std::make_shared<QNSessionVideoExporter>();
        bool finished = false;
        bool failed = false;
        exporter->setSuccessExportCallback([&] { finished = true; });
        exporter->setFailExportCallback([&](NSErrorPtr) { finished = failed = true; });
        exporter->setOldMetadata(source->metadata());
        exporter->configWithAsset(compositionOf(source), nullptr, nullptr, out.string());
        exporter->exportVideo();
        NSRunLoop::mainRunLoop().runUntil([&] { return finished; }, 600);
        if (failed) state.SkipWithError("the export failed");
    }
}

void BM_WholeFlow(benchmark::State& state) {
    workFolder();
    auto source = AVURLAsset::URLAssetWithURL(clip1080().string());
    Screen screen(source, clip1080().string());
    for (auto _ : state) {
        screen.tool->startExportWithAsset(compositionOf(source), nullptr);
        screen.driver.runUntil([&] { return screen.result() != nullptr; }, 600);
        if (!screen.result()) state.SkipWithError("no result screen");
        state.PauseTiming();
        screen.back();
        state.ResumeTiming();
    }
}

void BM_CpCommand(benchmark::State& state) {
    const fs::path big = bigResult();
    state.counters["MB"] = double(fs::file_size(big)) / 1e6;
    const fs::path out = workFolder() / "cp-copy.mp4";
    for (auto _ : state) {
        const std::string command = "cp '" + big.string() + "' '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    fs::remove(out);
}

// The save writes its copy to disk before renaming it into the album (so a
// crash never leaves half a video there): `cp` followed by `sync` of the copy
// is the like-for-like command.
void BM_CpAndSyncCommand(benchmark::State& state) {
    const fs::path big = bigResult();
    const fs::path out = workFolder() / "cp-sync-copy.mp4";
    for (auto _ : state) {
        const std::string command = "cp '" + big.string() + "' '" + out.string() + "' && sync '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    fs::remove(out);
}

void BM_SaveToAppAlbum(benchmark::State& state) {
    const fs::path big = bigResult();
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);
    auto source = AVURLAsset::URLAssetWithURL(clip1080().string());
    Screen screen(source, clip1080().string());
    auto result = std::make_shared<QNShareVC>();
    result->setVideoURL(big.string());
    screen.navigation->pushViewController(result, false);
    screen.driver.advance(0.1);
    for (auto _ : state) {
        bool saved = false;
        result->saveToAppAlbum(big.string(), [&](bool success) { saved = success; });
        screen.driver.runUntil([&] { return saved; }, 600);
        if (!saved) state.SkipWithError("the save failed");
    }
}

// An exporter that has its file already: it reports success at once, from
// another thread, as the session's completion does.
class ReadyExporter : public QNBaseVideoExporter {
public:
    fs::path ready;
    std::chrono::steady_clock::time_point reportedAt;
    void exportVideo() override {
        fs::copy_file(ready, outFilePath(), fs::copy_options::overwrite_existing);
        reportedAt = std::chrono::steady_clock::now();
        if (successExportCallback()) successExportCallback()();
    }
};

void BM_SuccessToFirstFrame(benchmark::State& state) {
    workFolder();
    auto source = AVURLAsset::URLAssetWithURL(clip1080().string());
    const fs::path ready = workFolder() / "ready.mp4";
    if (!fs::exists(ready)) fs::copy_file(clip1080(), ready);
    Screen screen(source, clip1080().string());
    auto exporter = std::make_shared<ReadyExporter>();
    exporter->ready = ready;
    screen.tool->setVideoExporter(exporter);
    double totalMs = 0;
    for (auto _ : state) {
        screen.tool->startExportWithAsset(compositionOf(source), nullptr);
        std::shared_ptr<QNShareVC> result;
        screen.driver.runUntil(
            [&] {
                result = screen.result();
                return result && result->playerView() && result->playerView()->playerLayer()->isReadyForDisplay();
            },
            10);
        const auto shown = std::chrono::steady_clock::now();
        if (!result) state.SkipWithError("no result screen");
        const double ms = std::chrono::duration<double, std::milli>(shown - exporter->reportedAt).count();
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
        state.PauseTiming();
        screen.back();
        state.ResumeTiming();
    }
    state.counters["ms"] = totalMs / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_BareSessionExporter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholeFlow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CpCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CpAndSyncCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveToAppAlbum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SuccessToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
