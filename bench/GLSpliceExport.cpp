// The GL splice's own export of two 5 s 720p clips joined by a 2 s
// crossfade, against ffmpeg's xfade of the same clips with libx264
// veryfast. The target: at most 1.5 times ffmpeg's time. Run under
// `taskset -c 0,1` (and LP_NUM_THREADS=2) for the two-core figures.
#include "bench/BenchSupport.h"

#include "platform/media/AVAsset.h"
#include "tools/timeline/glsplice/QNGLSpliceVC.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

namespace {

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

void BM_GLSpliceExport(benchmark::State& state) {
    const std::vector clips{videoClip(clip("a.mp4", "testsrc2")), videoClip(clip("b.mp4", "smptehdbars"))};
    auto joint = std::make_shared<QNTransSectionInfo>();
    joint->transInfo = QNTranstionUtils::transInfoOf((*QNTranstionUtils::getAllTranstionGLSL())[1]);
    const std::vector joints{joint};
    const double total = QNSpliceTimeline::layout(clips, joints, 600, QNGLSpliceVC::kTimelineRules);
    auto player = std::make_shared<QNGLTransVideoPlayer>(CGRectMake(0, 0, 390, 500), CGSizeMake(1280, 720));
    player->updatePlayerView(total, clips, joints);
    const auto out = bench::workFolder("glsplice") / "out.mp4";
    const auto& view = player->gLVideoView();
    view->exportPath = out.string();
    bool ended = false, written = false;
    view->didWrittenBlock = [&](const std::string&) { ended = written = true; };
    view->didFailedBlock = [&](const NSErrorPtr&) { ended = true; };
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        ended = written = false;
        NSErrorPtr error;
        if (!player->exportTransVideo(&error)) {
            state.SkipWithError("the writer did not start");
            break;
        }
        NSRunLoop::mainRunLoop().runUntil([&] { return ended; }, 600);
        if (!written) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    state.counters["frames"] = std::floor(total * 25) + 1;
}

void BM_FfmpegXfade(benchmark::State& state) {
    const auto a = clip("a.mp4", "testsrc2"), b = clip("b.mp4", "smptehdbars");
    const auto out = bench::workFolder("glsplice") / "xfade.mp4";
    bench::timeCommand(state, "ffmpeg -y -v error -i '" + a.string() + "' -i '" + b.string() +
                                  "' -filter_complex \"[0:v][1:v]xfade=transition=fade:duration=2:offset=3[v]\" "
                                  "-map \"[v]\" -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + out.string() + "'");
}

}  // namespace

BENCHMARK(BM_GLSpliceExport)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegXfade)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
