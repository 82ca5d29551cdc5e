// Compress, Info and Splice exports against the ffmpeg command doing the same
// job, in one run; each tool is the real screen, set through its controls,
// with done tapped until the result screen is up.
//   Compress "50%", "24", "1024" of a 10 s 1080p30 clip with sound
//     vs -vf scale=960:540,fps=24 -c:v libx264 -preset veryfast -b:v 1024k
//        -c:a aac -b:a 128k
//     counters: size_MB, video_kbps, psnr_dB (against the source scaled and
//     resampled alike). Goals: video_kbps within 10 % of 1024, size within
//     5 % and PSNR within 1 dB of ffmpeg's; the time is reported as it is.
//   Info (title set) vs ffmpeg's re-encode with -map_metadata 0 and the tag.
//   Splice of three 5 s clips (1080p, portrait 1080x1920, 720p) into 1080p
//     vs scale=...:force_original_aspect_ratio=decrease,pad=...,concat.
//   BM_SplicePreview720p: a 720p splice of three clips played in real time
//     through both joins; "dropped" must be 0.
// Each export also gives cpu_s, its processor seconds (the tool's threads, or
// the ffmpeg command's), steadier than its time on a shared machine; a tool's
// includes the tenth of a second its screen runs between exports.
// Run headless, on all cores and on two (`taskset -c 0,1`), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen
//   SDL_AUDIODRIVER=dummy set for bench_ConversionToolsExport.
#include "bench/BenchSupport.h"
#include "bench/ToolScreenBench.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "tools/timeline/compress/QNCompressionVC.h"
#include "tools/timeline/compress/QNPickerView.h"
#include "tools/timeline/info/QNExifVC.h"
#include "tools/timeline/splice/QNJoinVC.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("conversion-tools"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }

// A 5 s testsrc2 clip with a tone.
fs::path fiveSeconds(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return bench::ffmpegClip(folder() / ("five-" + size + ".mp4"),
                             "-f lavfi -i testsrc2=size=" + size + ":rate=30:duration=5 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -c:v libx264 -preset veryfast "
                             "-crf 20 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Size, video bit rate and PSNR against the source at 960x540, 24 fps. The
// source's frames are picked for the reference as the export picks them:
// ffmpeg's fps filter takes the nearest frame, a video composition the frame
// showing at the output frame's time, which is what the fps filter gives when
// it rounds the input times up (round=down takes the frame after it: a 30 fps
// stamped clip at 24 fps gives 0 1 2 3 5 with up, 1 2 3 4 6 with down).
void reportCompressed(benchmark::State& state, const fs::path& file, const std::string& pick) {
    state.counters["size_MB"] = double(fs::file_size(file)) / 1e6;
    state.counters["video_kbps"] =
        std::atof(output("ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 '" +
                         file.string() + "'").c_str()) / 1000;
    const std::string log = output("ffmpeg -v info -i '" + file.string() + "' -i '" + clip1080().string() +
                                   "' -lavfi '[1:v]scale=960:540,fps=24:round=" + pick + "[ref];[0:v][ref]psnr' -f null - 2>&1");
    const size_t at = log.find("average:");
    state.counters["psnr_dB"] = at == std::string::npos ? 0 : std::atof(log.c_str() + at + 8);
}

using bench::ToolScreen;

// Runs the benchmark's loop and reports the processor seconds of each export:
// `who` is RUSAGE_SELF for the tools, RUSAGE_CHILDREN for the ffmpeg commands.
template <class Loop>
void countingProcessorTime(benchmark::State& state, int who, Loop loop) {
    const double before = bench::cpuSeconds(who);
    loop();
    if (state.iterations() > 0) state.counters["cpu_s"] = (bench::cpuSeconds(who) - before) / double(state.iterations());
}

void exportCounted(benchmark::State& state, ToolScreen& screen, const std::shared_ptr<UIButton>& done) {
    countingProcessorTime(state, RUSAGE_SELF, [&] { screen.exportThroughDone(state, done); });
}

void commandCounted(benchmark::State& state, const std::string& command) {
    countingProcessorTime(state, RUSAGE_CHILDREN, [&] { bench::timeCommand(state, command); });
}

void choose(ToolScreen& screen, QNCompressionVC& compress, int column, long row) {
    screen.driver.tap(*compress.columnButtons().at(column));
    auto& panel = *compress.pickerView();
    panel.pickerViewDidSelectRow(*panel.pickerView(), row, 0);
    screen.driver.tap(*panel.okButton());
}

void BM_FFmpegCompress(benchmark::State& state) {
    const fs::path out = folder() / "ffmpeg-compress.mp4";
    commandCounted(state, "ffmpeg -y -v error -i '" + clip1080().string() +
                              "' -vf scale=960:540,fps=24 -c:v libx264 -preset veryfast -b:v 1024k -c:a aac -b:a 128k '" +
                              out.string() + "'");
    reportCompressed(state, out, "near");
}

void BM_CompressTool(benchmark::State& state) {
    ToolScreen screen("QNCompressionVC", 4, clip1080());
    auto compress = screen.as<QNCompressionVC>();
    choose(screen, *compress, 0, 3);  // "50%"
    choose(screen, *compress, 1, 4);  // "24"
    choose(screen, *compress, 2, 6);  // "1024"
    exportCounted(state, screen, compress->doneButton());
    if (!screen.lastResult.empty()) reportCompressed(state, screen.lastResult, "up");
}

void BM_FFmpegInfoRetag(benchmark::State& state) {
    commandCounted(state, "ffmpeg -y -v error -i '" + clip1080().string() +
                              "' -map_metadata 0 -movflags use_metadata_tags "
                              "-metadata com.apple.quicktime.title=Harbour " + bench::kPresetEncoding + " '" +
                              (folder() / "ffmpeg-info.mov").string() + "'");
}

void BM_InfoTool(benchmark::State& state) {
    ToolScreen screen("QNExifVC", 39, clip1080());
    auto info = screen.as<QNExifVC>();
    exportCounted(state, screen, info->doneButton());
}

void BM_FFmpegSplice(benchmark::State& state) {
    const std::string fit = "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30";
    commandCounted(
        state, "ffmpeg -y -v error -i '" + fiveSeconds(1920, 1080).string() + "' -i '" + fiveSeconds(1080, 1920).string() +
                   "' -i '" + fiveSeconds(1280, 720).string() + "' -filter_complex '[0:v]" + fit + "[v0];[1:v]" + fit +
                   "[v1];[2:v]" + fit + "[v2];[v0][0:a][v1][1:a][v2][2:a]concat=n=3:v=1:a=1[v][a]' -map '[v]' -map '[a]' " +
                   bench::kPresetEncoding + " '" + (folder() / "ffmpeg-splice.mp4").string() + "'");
}

void BM_SpliceTool(benchmark::State& state) {
    ToolScreen screen("QNJoinVC", 15, fiveSeconds(1920, 1080));
    auto join = screen.as<QNJoinVC>();
    join->addVideo(AVURLAsset::URLAssetWithURL(fiveSeconds(1080, 1920).string()));
    join->addVideo(AVURLAsset::URLAssetWithURL(fiveSeconds(1280, 720).string()));
    screen.driver.advance(0.2);
    exportCounted(state, screen, join->doneButton());
}

void BM_SplicePreview720p(benchmark::State& state) {
    ToolScreen screen("QNJoinVC", 15, fiveSeconds(1280, 720));
    auto join = screen.as<QNJoinVC>();
    join->addVideo(AVURLAsset::URLAssetWithURL(fiveSeconds(1080, 1920).string()));
    join->addVideo(AVURLAsset::URLAssetWithURL(fiveSeconds(1280, 720).string()));
    screen.driver.advance(0.5);
    join->playerView()->stopAll();
    bench::RealTimeRun run;
    for (auto _ : state) {
        auto item = AVPlayerItem::playerItemWithAsset(join->composition());
        item->setVideoComposition(join->videoComposition());
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
    }
    bench::reportRealTimeRun(state, run);
}

}  // namespace

BENCHMARK(BM_FFmpegCompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CompressTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegInfoRetag)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InfoTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FFmpegSplice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SpliceTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SplicePreview720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
