// The GL splice's own export of two 5 s 720p clips joined by a 2 s
// crossfade, against ffmpeg's xfade of the same clips with libx264
// veryfast. The target: at most 1.5 times ffmpeg's time. Splice+ joins the
// same clips on its screen with the crossfade, whose overlap it keeps to
// 1.5 s, exported through the tools' session exporter, against xfade with
// that overlap. Run under `taskset -c 0,1` (and LP_NUM_THREADS=2) for the
// two-core figures.
#include "bench/BenchSupport.h"
#include "bench/ToolScreenBench.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "tools/timeline/glsplice/QNGLSpliceVC.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/splice_plus/QNSpliceVC.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

namespace {

// Callers pair a.mp4 with testsrc2 and b.mp4 with smptehdbars throughout, so our exports and
// ffmpeg's runs read the same pictures. The 5 s length set here is repeated as a literal in
// xfade's offset.
std::filesystem::path clip(const std::string& name, const std::string& source) {
    return bench::ffmpegClip(bench::workFolder("glsplice") / name,
                             "-f lavfi -i " + source + "=size=1280x720:rate=25:duration=5 -c:v libx264 -preset veryfast "
                             "-crf 20 -pix_fmt yuv420p");
}

std::shared_ptr<QNAssetSectionInfo> videoClip(const std::filesystem::path& path) {
    auto section = std::make_shared<QNAssetSectionInfo>();
    section->video = AVURLAsset::URLAssetWithURL(path.string());
    section->durationCMTime = section->video->duration();
    return section;
}

// Layout and player are set up once, outside the timed loop; each iteration then exports again
// through the same player and overwrites the flags its blocks set.
void BM_GLSpliceExport(benchmark::State& state) {
    const std::vector clips{videoClip(clip("a.mp4", "testsrc2")), videoClip(clip("b.mp4", "smptehdbars"))};
    auto joint = std::make_shared<QNTransSectionInfo>();
    // Entry 1 of the transition list is the crossfade. BM_SplicePlusExport picks the same index,
    // so both must follow if the list's order changes.
    joint->transInfo = QNTranstionUtils::transInfoOf((*QNTranstionUtils::getAllTranstionGLSL())[1]);
    const std::vector joints{joint};
    const double total = QNSpliceTimeline::layout(clips, joints, 600, QNGLSpliceVC::kTimelineRules);
    auto player = std::make_shared<QNGLTransVideoPlayer>(CGRectMake(0, 0, 390, 500), CGSizeMake(1280, 720));
    player->updatePlayerView(total, clips, joints);
    const auto out = bench::workFolder("glsplice") / "out.mp4";
    const auto& view = player->gLVideoView();
    view->exportPath = out.string();
    bool ended = false, written = false;
    // Both blocks set ended, which releases the wait below, but only this one sets written, which
    // tells a finished file from a failure.
    view->didWrittenBlock = [&](const std::string&) { ended = written = true; };
    view->didFailedBlock = [&](const NSErrorPtr&) { ended = true; };
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        // Without this reset the second iteration would find ended still true and stop waiting at
        // once.
        ended = written = false;
        NSErrorPtr error;
        if (!player->exportTransVideo(&error)) {
            state.SkipWithError("the writer did not start");
            break;
        }
        // The wait turns the main run loop while the export runs. If the 600 s run out, written is
        // still false, so a timeout is reported as a failed export.
        NSRunLoop::mainRunLoop().runUntil([&] { return ended; }, 600);
        if (!written) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    // Worked out from the timeline, not counted in the file: 8 s at 25 fps gives 200 + 1 = 201.
    state.counters["frames"] = std::floor(total * 25) + 1;
}

// The fade starts at 5 - duration so that it ends with the first clip: 2 s gives offset 3 and an 8
// s result, 1.5 s gives offset 3.5 and 8.5 s.
void xfade(benchmark::State& state, double duration, const std::string& name) {
    const auto a = clip("a.mp4", "testsrc2"), b = clip("b.mp4", "smptehdbars");
    const auto out = bench::workFolder("glsplice") / name;
    // Read after the clips are requested, so encoding them is not charged to the xfade runs.
    // RUSAGE_CHILDREN counts only children that have ended and been waited for.
    const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
    bench::timeCommand(state, "ffmpeg -y -v error -i '" + a.string() + "' -i '" + b.string() +
                                  "' -filter_complex \"[0:v][1:v]xfade=transition=fade:duration=" + std::to_string(duration) +
                                  ":offset=" + std::to_string(5 - duration) + "[v]\" "
                                  "-map \"[v]\" -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + out.string() + "'");
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / double(state.iterations());
}

void BM_FfmpegXfade(benchmark::State& state) { xfade(state, 2, "xfade.mp4"); }

// The composition is built once before the loop, so the timed part is the session export alone.
void BM_SplicePlusExport(benchmark::State& state) {
    bench::ToolScreen screen("QNSpliceVC", 0, clip("a.mp4", "testsrc2"));
    const auto tool = screen.as<QNSpliceVC>();
    tool->addVideo(AVURLAsset::URLAssetWithURL(clip("b.mp4", "smptehdbars").string()));
    tool->updateTransInfo(QNTranstionUtils::transInfoOf((*QNTranstionUtils::getAllTranstionGLSL())[1]));
    screen.driver.advance(0.2);
    tool->stopSomething();
    tool->buildComposition();
    const auto out = bench::workFolder("glsplice") / "splice-plus.mp4";
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        // Removing a file that does not exist is no error, so the first round passes here too.
        std::filesystem::remove(out);
        if (!bench::sessionExport(tool->composition(), tool->videoComposition(), out.string(), 900)) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    // The current filter is set through a static call rather than on the screen, so it is cleared
    // here before the next benchmark runs.
    QNBaseFilter::setCurrFilter(nullptr);
}

void BM_FfmpegXfadeSplicePlus(benchmark::State& state) { xfade(state, 1.5, "xfade-1.5.mp4"); }

}  // namespace

// Real time is used because the ffmpeg work runs in a child process, which this process's own CPU
// time would miss.
BENCHMARK(BM_GLSpliceExport)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegXfade)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SplicePlusExport)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegXfadeSplicePlus)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
