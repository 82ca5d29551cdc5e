// The range tools' exports against the ffmpeg command doing the same edit, in
// one run, on a 10 s 1080p30 clip with a 440 Hz tone, both at the export
// preset's x264 (veryfast, CRF 18, high) and AAC (192 kb/s) settings:
//   Trim keep [2, 8]      vs ffmpeg -ss 2 -to 8 -i clip (re-encoded)
//   Rate x2, whole clip   vs -vf setpts=PTS/2 -af rubberband=tempo=2, and vs atempo=2
//   Replay [2, 4] x3      vs trim / atrim / concat
// Each tool is the real screen: the edit is set on its controls and done is
// tapped; an iteration ends when the result screen is up. Report only.
//
//   BM_PreviewRateX2At720p: the Rate tool's preview of a 720p30 clip with
//     [2, 6] at x2 played through the player in real time; "dropped" must be 0.
//
// Run headless, on all cores and on two (`taskset -c 0,1`), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen
//   SDL_AUDIODRIVER=dummy set for bench_RangeToolExport.
#include "bench/BenchSupport.h"

#include "platform/media/AVAsset.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("range-tools"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }
fs::path clip720() { return bench::toneClip(folder(), 1280, 720); }

std::string ffmpegEdit(const std::string& before, const std::string& after, const std::string& out) {
    return "ffmpeg -y -v error " + before + " -i '" + clip1080().string() + "' " + after + " " +
           bench::kPresetEncoding + " '" + (folder() / out).string() + "'";
}

void releaseAt(UISlider& slider, float value) {
    slider.sendActionsForControlEvents(UIControlEventTouchDown);
    slider.setValue(value);
    slider.sendActionsForControlEvents(UIControlEventValueChanged);
    slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
}

// A tool screen on a window, as the workspace opens it.
struct ToolScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<QNActionBaseVC> tool;
    std::shared_ptr<UINavigationController> navigation;

    ToolScreen(const std::string& vcClassName, long actionType, const fs::path& path) {
        registerToolScreens();
        auto source = AVURLAsset::URLAssetWithURL(path.string());
        tool = makeToolScreen(vcClassName, {source, actionType, path.string(), path.filename().string(), "Tool"});
        navigation = UINavigationController::create(tool);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.runUntil([&] { return tool->playerView() && tool->playerView()->playerItem() &&
                                     tool->playerView()->playerItem()->status() != AVPlayerItemStatusUnknown; },
                        30);
        driver.advance(0.2);
    }
    template <class T>
    std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(tool); }

    // Done, then the result screen; back to the tool for the next iteration.
    void exportThroughDone(benchmark::State& state, const std::shared_ptr<UIButton>& done) {
        bench::exportThroughDone(state, driver, *navigation, done);
    }
};

void BM_FFmpegTrimKeep2To8(benchmark::State& state) {
    bench::timeCommand(state, ffmpegEdit("-ss 2 -to 8", "", "ffmpeg-trim.mp4"));
}

void BM_TrimToolKeep2To8(benchmark::State& state) {
    ToolScreen screen("QNTrimVC", 2, clip1080());
    auto trim = screen.as<QNTrimVC>();
    auto& trimmer = *trim->trimmerView();
    trimmer.setTrimmedStartTime(2);
    trimmer.setTrimmedEndTime(8);
    trimmer.buildTrimComposition();
    trim->trimmerViewDidEndEditing(trimmer);
    screen.exportThroughDone(state, trim->doneButton());
}

void BM_FFmpegRateX2Rubberband(benchmark::State& state) {
    bench::timeCommand(state, ffmpegEdit("", "-vf setpts=PTS/2 -af rubberband=tempo=2", "ffmpeg-rubberband.mp4"));
}

void BM_FFmpegRateX2Atempo(benchmark::State& state) {
    bench::timeCommand(state, ffmpegEdit("", "-vf setpts=PTS/2 -af atempo=2", "ffmpeg-atempo.mp4"));
}

void BM_RateToolWholeClipX2(benchmark::State& state) {
    ToolScreen screen("QNAdjustRateVC", 8, clip1080());
    auto rate = screen.as<QNAdjustRateVC>();
    releaseAt(*rate->actionView()->rateSlider(), 2.0f);
    screen.driver.advance(0.1);
    screen.exportThroughDone(state, rate->doneButton());
}

void BM_FFmpegReplay2To4Thrice(benchmark::State& state) {
    std::string graph = "[0:v]split=5[v0][v1][v2][v3][v4];[0:a]asplit=5[a0][a1][a2][a3][a4];";
    const char* ranges[] = {"0:2", "2:4", "2:4", "2:4", "4:10"};
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        graph += "[v" + n + "]trim=" + ranges[i] + ",setpts=PTS-STARTPTS[w" + n + "];";
        graph += "[a" + n + "]atrim=" + ranges[i] + ",asetpts=PTS-STARTPTS[b" + n + "];";
    }
    for (int i = 0; i < 5; ++i) graph += "[w" + std::to_string(i) + "][b" + std::to_string(i) + "]";
    graph += "concat=n=5:v=1:a=1[v][a]";
    bench::timeCommand(state, ffmpegEdit("", "-filter_complex '" + graph + "' -map '[v]' -map '[a]'", "ffmpeg-replay.mp4"));
}

void BM_ReplayTool2To4Thrice(benchmark::State& state) {
    ToolScreen screen("QNReplayVC", 32, clip1080());
    auto replay = screen.as<QNReplayVC>();
    replay->timeSectionView()->setSectionStartTime(2);
    replay->timeSectionView()->setSectionEndTime(4);
    replay->didEndEditingTime();
    releaseAt(*replay->playCountSlider(), 3);
    screen.driver.advance(0.1);
    screen.exportThroughDone(state, replay->doneButton());
}

void BM_PreviewRateX2At720p(benchmark::State& state) {
    ToolScreen screen("QNAdjustRateVC", 8, clip720());
    auto rate = screen.as<QNAdjustRateVC>();
    rate->actionView()->setTrimmedStartTime(2);
    rate->actionView()->setTrimmedEndTime(6);
    releaseAt(*rate->actionView()->rateSlider(), 2.0f);
    // As a user plays it: after the strip's thumbnails came in.
    screen.driver.advance(3.0);
    const auto& shown = rate->playerView()->playerItem();
    rate->playerView()->stopAll();
    bench::RealTimeRun run;
    for (auto _ : state) {
        // The preview's item as the tool builds it, played once through.
        auto item = AVPlayerItem::playerItemWithAsset(shown->asset());
        item->setVideoComposition(shown->videoComposition());
        item->setAudioMix(shown->audioMix());
        item->setAudioTimePitchAlgorithm(shown->audioTimePitchAlgorithm());
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
    }
    bench::reportRealTimeRun(state, run);
}

}  // namespace

BENCHMARK(BM_FFmpegTrimKeep2To8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TrimToolKeep2To8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegRateX2Rubberband)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegRateX2Atempo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RateToolWholeClipX2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegReplay2To4Thrice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReplayTool2To4Thrice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PreviewRateX2At720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
