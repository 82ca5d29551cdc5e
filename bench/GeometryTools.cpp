// The geometry tools (Crop, Rotate, Zoom), report only.
//
//   BM_CropFramePan*: main-queue time of one pan event of the crop frame over
//     a 1080p picture on the Crop screen (the corner free or locked to 16:9,
//     or the whole rectangle): the frame's step, the delegate's pixel mapping
//     and label, and the grid layer drawn again at 3x. The window's composite
//     and read-back, shared by every screen, is bench_ui_redraw's
//     BM_EmptyWindow3x. Goal: under 16 ms each.
//   BM_CropFrameSnap: the 0.2 s snap to a new ratio run in real time;
//     "draws_per_tick" is the grid's redraws over the loop's display ticks
//     (goal 1: it draws on every tick).
//   BM_Preview*: the preview of Rotate (clockwise and mirrored) and Zoom (half
//     width) played through the player in real time at 720p30 and 1080p30;
//     both preview the source itself under a view transform, so the item
//     played is the screen's own. Goal at 720p: "dropped" 0.
//   BM_Export* vs BM_FFmpeg*: 10 s 1080p30 with sound at the export preset's
//     settings: Crop 1280x720 at (320, 180) vs crop=1280:720:320:180; Rotate
//     clockwise vs transpose=1; clockwise then horizontal flip vs
//     transpose=1,hflip; Zoom 960x540 and 2880x1620 vs scale=W:H:flags=bilinear.
//   BM_LayerDraw* vs BM_DecodeOnly: every frame of the clip decoded, and
//     decoded and drawn through the tool's layer transform (per-frame cost).
//
// Run headless, on all cores and on two (`taskset -c 0,1`, LP_NUM_THREADS=2), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
#include "bench/BenchSupport.h"
#include "bench/ToolScreenBench.h"

#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "tools/timeline/crop/CLGridLayer.h"
#include "tools/timeline/crop/PPClippingPanel.h"
#include "tools/timeline/crop/QNCropVC.h"
#include "tools/timeline/rotate/QNRotateVC.h"
#include "tools/timeline/zoom/PPVideoZoomView.h"
#include "tools/timeline/zoom/QNZoomVC.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("geometry-tools"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }
fs::path clip720() { return bench::toneClip(folder(), 1280, 720); }

std::string ffmpegEdit(const std::string& filter, const std::string& out) {
    return "ffmpeg -y -v error -i '" + clip1080().string() + "' -vf " + filter + " " + bench::kPresetEncoding + " '" +
           (folder() / out).string() + "'";
}

// A tool screen on a window, as the workspace opens it, seen as its own class.
template <class Tool>
struct Screen : bench::ToolScreen {
    std::shared_ptr<Tool> tool;

    Screen(const std::string& vcClassName, const fs::path& path)
        : bench::ToolScreen(vcClassName, 0, path), tool(as<Tool>()) {}

    void exportThroughDone(benchmark::State& state) {
        bench::ToolScreen::exportThroughDone(state, tool->topToolbar()->rightBtn());
    }
};

enum class Pan { FreeCorner, LockedCorner, WholeRectangle };

void cropFramePan(benchmark::State& state, Pan pan) {
    Screen<QNCropVC> screen("QNCropVC", clip1080());
    auto& panel = *screen.tool->gridView();
    if (pan == Pan::LockedCorner) screen.tool->didSelectActionType("16:9");
    screen.driver.advance(0.3);
    const CGSize size = panel.bounds().size;
    if (pan == Pan::WholeRectangle) {
        panel.setClippingRect(CGRectMake(0, 0, size.width / 2, size.height / 2));
        panel.dragGrid(UIGestureRecognizerStateBegan, {size.width / 4, size.height / 4}, {0, 0});
    }
    screen.window->snapshot(3);
    long i = 0;
    for (auto _ : state) {
        // A finger moving back and forth across the picture, a point or two per event.
        const double f = double(i++ % 120) / 120;
        const double t = f < 0.5 ? f * 2 : 2 - f * 2;
        if (pan == Pan::WholeRectangle) {
            panel.dragGrid(UIGestureRecognizerStateChanged, {}, {t * size.width / 2, t * size.height / 2});
        } else {
            const CGPoint finger{size.width * (1 - 0.6 * t), size.height * (1 - 0.6 * t)};
            panel.moveCorner(PPClippingPanel::kBottomRight, finger, {finger.x - size.width, finger.y - size.height});
        }
        // The frame's own redraw: its grid layer rasterised at 3x, as the window asks of it.
        UIGraphicsBeginImageContextWithOptions(size, false, 3);
        panel.gridLayer()->rasterizeContent(*UIGraphicsGetCurrentContext(), panel.gridLayer()->modelState(), false);
        UIGraphicsEndImageContext();
    }
    state.counters["crop_width_px"] = screen.tool->croppedPixelWidth();
}

void BM_CropFramePanFreeCorner(benchmark::State& state) { cropFramePan(state, Pan::FreeCorner); }
void BM_CropFramePanLockedCorner(benchmark::State& state) { cropFramePan(state, Pan::LockedCorner); }
void BM_CropFramePanWholeRectangle(benchmark::State& state) { cropFramePan(state, Pan::WholeRectangle); }

void BM_CropFrameSnap(benchmark::State& state) {
    Screen<QNCropVC> screen("QNCropVC", clip1080());
    auto& panel = *screen.tool->gridView();
    double draws = 0, ticks = 0;
    const char* ratios[] = {"16:9", "9:16", "1:1", "0:0"};
    long i = 0;
    for (auto _ : state) {
        const long before = panel.gridLayer()->drawCount();
        screen.tool->didSelectActionType(ratios[i++ % 4]);
        // The display loop: a turn and a window draw every 1/60 s until the snap ends.
        while (panel.gridLayer()->isAnimating()) {
            NSRunLoop::mainRunLoop().runOnce(1.0 / 60);
            screen.window->snapshot(3);
            ++ticks;
        }
        draws += double(panel.gridLayer()->drawCount() - before);
    }
    state.counters["draws_per_tick"] = ticks > 0 ? draws / ticks : 0;
}

void preview(benchmark::State& state, const fs::path& clip, bool rotate) {
    std::shared_ptr<AVPlayerItem> shown;
    if (rotate) {
        Screen<QNRotateVC> screen("QNRotateVC", clip);
        screen.tool->clockwise90(*screen.tool->toolButtons()[0]);
        screen.tool->hFlip(*screen.tool->toolButtons()[3]);
        shown = screen.tool->playerView()->playerItem();
        screen.tool->stopSomething();
    } else {
        Screen<QNZoomVC> screen("QNZoomVC", clip);
        screen.tool->actionView()->updateWidth(screen.tool->videoSize().width / 2);
        shown = screen.tool->playerView()->playerItem();
        screen.tool->stopSomething();
    }
    bench::RealTimeRun run;
    for (auto _ : state) {
        auto item = AVPlayerItem::playerItemWithAsset(shown->asset());
        item->setVideoComposition(shown->videoComposition());
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
    }
    bench::reportRealTimeRun(state, run);
}

void BM_PreviewRotatedMirrored720p(benchmark::State& state) { preview(state, clip720(), true); }
void BM_PreviewRotatedMirrored1080p(benchmark::State& state) { preview(state, clip1080(), true); }
void BM_PreviewZoomHalfWidth720p(benchmark::State& state) { preview(state, clip720(), false); }
void BM_PreviewZoomHalfWidth1080p(benchmark::State& state) { preview(state, clip1080(), false); }

void BM_FFmpegCrop(benchmark::State& state) { bench::timeCommand(state, ffmpegEdit("crop=1280:720:320:180", "crop.mp4")); }

void BM_ExportCrop(benchmark::State& state) {
    Screen<QNCropVC> screen("QNCropVC", clip1080());
    auto& panel = *screen.tool->gridView();
    // (320, 180, 1280, 720) of 1920 x 1080 in the frame's points.
    const CGSize p = panel.bounds().size;
    panel.setClippingRect(CGRectMake(p.width / 6, p.height / 6, p.width * 2 / 3, p.height * 2 / 3));
    state.counters["width"] = screen.tool->croppedPixelWidth();
    screen.exportThroughDone(state);
}

void BM_FFmpegRotateClockwise(benchmark::State& state) {
    bench::timeCommand(state, ffmpegEdit("transpose=1", "transpose.mp4"));
}

void BM_ExportRotateClockwise(benchmark::State& state) {
    Screen<QNRotateVC> screen("QNRotateVC", clip1080());
    screen.tool->clockwise90(*screen.tool->toolButtons()[0]);
    screen.exportThroughDone(state);
}

void BM_FFmpegRotateClockwiseMirrored(benchmark::State& state) {
    bench::timeCommand(state, ffmpegEdit("transpose=1,hflip", "transpose-hflip.mp4"));
}

void BM_ExportRotateClockwiseMirrored(benchmark::State& state) {
    Screen<QNRotateVC> screen("QNRotateVC", clip1080());
    screen.tool->clockwise90(*screen.tool->toolButtons()[0]);
    screen.tool->hFlip(*screen.tool->toolButtons()[3]);
    screen.exportThroughDone(state);
}

void BM_FFmpegScale(benchmark::State& state) {
    const std::string w = std::to_string(state.range(0)), h = std::to_string(state.range(1));
    bench::timeCommand(state, ffmpegEdit("scale=" + w + ":" + h + ":flags=bilinear", "scale-" + w + ".mp4"));
}

void BM_ExportZoom(benchmark::State& state) {
    Screen<QNZoomVC> screen("QNZoomVC", clip1080());
    screen.tool->actionView()->updateWidth(double(state.range(0)));
    screen.tool->actionView()->updateHeight(double(state.range(1)));
    screen.exportThroughDone(state);
}

// Every frame of the 1080p clip read: decoded only, or decoded and drawn through a layer transform.
void readFrames(benchmark::State& state, const std::shared_ptr<AVMutableVideoComposition>& composition) {
    auto asset = AVURLAsset::URLAssetWithURL(clip1080().string());
    auto track = PPVideoUtils::firstVideoTrack(asset);
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
        std::shared_ptr<AVAssetReaderOutput> output;
        if (composition) {
            auto composed = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks({track}, nullptr);
            composed->setVideoComposition(composition);
            output = composed;
        } else {
            output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(track, nullptr);
        }
        reader->addOutput(output);
        reader->startReading();
        frames = 0;
        while (output->copyNextSampleBuffer()) ++frames;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames"] = frames;
    state.counters["ms_per_frame"] = frames > 0 ? 1000 * seconds / (frames * double(state.iterations())) : 0;
}

void BM_DecodeOnly(benchmark::State& state) { readFrames(state, nullptr); }

void BM_LayerDrawCrop(benchmark::State& state) {
    Screen<QNCropVC> screen("QNCropVC", clip1080());
    auto& panel = *screen.tool->gridView();
    const CGSize p = panel.bounds().size;
    panel.setClippingRect(CGRectMake(p.width / 6, p.height / 6, p.width * 2 / 3, p.height * 2 / 3));
    readFrames(state, screen.tool->buildCropComposition());
}

void BM_LayerDrawRotate(benchmark::State& state) {
    Screen<QNRotateVC> screen("QNRotateVC", clip1080());
    screen.tool->clockwise90(*screen.tool->toolButtons()[0]);
    screen.tool->buildComposition();
    readFrames(state, screen.tool->videoComposition());
}

}  // namespace

BENCHMARK(BM_CropFramePanFreeCorner)->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(BM_CropFramePanLockedCorner)->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(BM_CropFramePanWholeRectangle)->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(BM_CropFrameSnap)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_PreviewRotatedMirrored720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewRotatedMirrored1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewZoomHalfWidth720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewZoomHalfWidth1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FFmpegCrop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportCrop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FFmpegRotateClockwise)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportRotateClockwise)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FFmpegRotateClockwiseMirrored)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportRotateClockwiseMirrored)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FFmpegScale)->Args({960, 540})->Args({2880, 1620})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportZoom)->Args({960, 540})->Args({2880, 1620})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_LayerDrawCrop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_LayerDrawRotate)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
