// The Collage tool's costs, on its own screen in a phone-sized window, tiles
// laid out as a user would (side by side, the pictures zoomed a little):
//   BM_CompositorPerFrame/<tiles>/<height>: the built-in compositor's time per
//     output frame (decoding excluded), walked through the composition driver,
//     and the process's CPU time per frame (decoding included);
//   BM_PreviewRealTime/<tiles>/<height>/<seen>: the preview page's composition
//     played in real time (presented and dropped frames, CPU per frame), at the
//     full render size (seen 0) or at the size the preview page shows it
//     (seen 1: its player view, 10 points narrower than the screen, at the
//     screen's scale);
//   BM_Export/<tiles>/<background>: 10 s 1080p30 with sound through done, with
//     and without the background picture over the tiles;
//   BM_FfmpegSameCollage/<tiles>: ffmpeg doing the same crops, scales, places
//     over the background picture, volumes and mix.
// Run under `taskset -c 0,1` for the two-core figures.
#include "bench/BenchSupport.h"

#include <chrono>
#include <fstream>
#include <cstdio>
#include <mutex>

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/VideoCompositionDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "tools/overlay/collage/QNAssetGadgetView.h"
#include "tools/overlay/collage/QNCollageVC.h"
#include "tools/overlay/collage/QNVideoPreviewView.h"
#include "widgets/panels/PPTopToolbar.h"

namespace {

// Times every frame the built-in compositor draws.
class TimedCompositor : public AVBuiltInVideoCompositor {
public:
    static inline std::mutex mutex;
    static inline double seconds = 0;
    static inline int frames = 0;
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        const auto start = std::chrono::steady_clock::now();
        NSErrorPtr error;
        CVPixelBufferRef frame = compose(*request, &error);
        {
            std::lock_guard<std::mutex> lock(mutex);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
        }
        if (frame) request->finishWithComposedVideoFrame(std::move(frame));
        else request->finishWithError(std::move(error));
    }
};

struct CollageScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<QNCollageVC> screen;
    std::shared_ptr<UINavigationController> navigation;

    CollageScreen(const std::filesystem::path& path, int tiles) {
        registerToolScreens();
        auto source = AVURLAsset::URLAssetWithURL(path.string());
        screen = std::dynamic_pointer_cast<QNCollageVC>(
            makeToolScreen("QNCollageVC", {source, 0, path.string(), path.filename().string(), "Collage"}));
        navigation = UINavigationController::create(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.advance(0.2);
        auto gradient = std::make_shared<BackgroundImageInfo>();
        gradient->imageType = 0;
        gradient->bgColor = UIColor::colorWithRed(0.9, 0.4, 0.2, 1);
        screen->didSelectBackground(gradient);
        for (int i = 1; i < tiles; ++i) screen->addAsset(source);
        // A grid of tiles, two rows, each picture zoomed by a fifth.
        const CGSize canvas = screen->myPlayerView()->bounds().size;
        const int columns = (tiles + 1) / 2;
        const double w = canvas.width / columns, h = canvas.height / 2;
        for (int i = 0; i < tiles; ++i) {
            auto& tile = *screen->allGadgetViews()[size_t(i)];
            tile.setFrame(CGRectMake((i % columns) * w + 2, (i / columns) * h + 2, w - 4, h - 4));
            tile.setPictureFrame(CGRectMake(-0.1 * w, -0.1 * h, 1.2 * w, 1.2 * w * 9 / 16));
        }
    }
};

std::filesystem::path clip(int height) {
    const auto folder = bench::workFolder("collage");
    return bench::toneClip(folder, height * 16 / 9, height);
}

void BM_CompositorPerFrame(benchmark::State& state) {
    CollageScreen collage(clip(int(state.range(1))), int(state.range(0)));
    AVVideoCompositingRegistry::registerClass("TimedCollageCompositor",
                                              [] { return std::make_shared<TimedCompositor>(); });
    for (auto _ : state) {
        collage.screen->buildComposition(true);
        auto videoComposition = collage.screen->videoComposition();
        videoComposition->setCustomVideoCompositorClass("TimedCollageCompositor");
        CMTimeRange range = CMTimeRangeMake(kCMTimeZero, CMTimeMake(90, 30));
        NSErrorPtr error;
        auto walker = VideoCompositionDriver::create(collage.screen->composition(), videoComposition, &error);
        if (!walker) {
            state.SkipWithError("no driver");
            break;
        }
        walker->setAcceptsVideoRangeFrames(true);
        walker->setTimeRange(range);
        {
            std::lock_guard<std::mutex> lock(TimedCompositor::mutex);
            TimedCompositor::seconds = 0;
            TimedCompositor::frames = 0;
        }
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        int frames = 0;
        while (auto frame = walker->nextFrame()) {
            benchmark::DoNotOptimize(frame->pixelBuffer);
            ++frames;
        }
        // Decoding and drawing together, on every thread: what a quiet machine must find per frame.
        state.counters["cpu_ms_per_frame"] = frames ? 1000 * (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / frames : 0;
        std::lock_guard<std::mutex> lock(TimedCompositor::mutex);
        state.counters["compositor_ms_per_frame"] =
            TimedCompositor::frames ? 1000 * TimedCompositor::seconds / TimedCompositor::frames : 0;
    }
}
BENCHMARK(BM_CompositorPerFrame)->Args({4, 1080})->Args({6, 1080})->Args({4, 720})->Args({6, 720})->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PreviewRealTime(benchmark::State& state) {
    CollageScreen collage(clip(int(state.range(1))), int(state.range(0)));
    for (auto _ : state) {
        collage.screen->buildComposition(true);
        auto item = AVPlayerItem::playerItemWithAsset(collage.screen->composition());
        item->setVideoComposition(collage.screen->videoComposition());
        item->setAudioMix(collage.screen->audioMix());
        CGSize seen = CGSizeZero;
        if (state.range(2) != 0) {
            const CGSize render = collage.screen->videoComposition()->renderSize();
            const double scale = UIScreen::mainScreen()->scale();
            const double width = (UIScreen::mainScreen()->bounds().size.width - 10) * scale;
            seen = CGSizeMake(width, width * render.height / render.width);
        }
        bench::reportRealTimeRun(state, bench::playInRealTime(item, seen));
    }
}
BENCHMARK(BM_PreviewRealTime)->Args({4, 720, 0})->Args({4, 720, 1})->Args({6, 720, 0})->Args({4, 1080, 0})
    ->Args({4, 1080, 1})->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export(benchmark::State& state) {
    CollageScreen collage(clip(1080), int(state.range(0)));
    const bool background = state.range(1) != 0;
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        if (!background) {
            // The same layout without the picture: the composition alone.
            collage.screen->buildComposition(true);
            collage.screen->exportComposition(collage.screen->audioMix());
        } else {
            collage.driver.tap(*collage.screen->topToolbar()->rightBtn());
        }
        collage.driver.runUntil(
            [&] { return std::dynamic_pointer_cast<QNShareVC>(collage.navigation->topViewController()) != nullptr; },
            900);
        if (!std::dynamic_pointer_cast<QNShareVC>(collage.navigation->topViewController())) {
            state.SkipWithError("no result screen");
            break;
        }
        state.PauseTiming();
        collage.navigation->popToRootViewControllerAnimated(false);
        collage.driver.advance(0.1);
        state.ResumeTiming();
    }
    // Every thread of the process, the result screen's opening included: for
    // the ratio to the command's CPU time, steadier than wall time on a shared machine.
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_Export)->Args({4, 0})->Args({4, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegSameCollage(benchmark::State& state) {
    const int tiles = int(state.range(0));
    const auto source = clip(1080);
    const auto folder = bench::workFolder("collage");
    // The background picture as the app makes it: a colour with the tiles cut out.
    CollageScreen collage(source, tiles);
    collage.screen->buildComposition(true);
    const auto background = folder / "background.png";
    auto picture = collage.screen->hollowoutBgImage();
    const std::string png = picture ? UIImagePNGRepresentation(picture) : std::string();
    if (png.empty() || !(std::ofstream(background, std::ios::binary) << png)) {
        state.SkipWithError("no background picture");
        return;
    }
    const CGSize canvas = collage.screen->myPlayerView()->bounds().size;
    const double k = 1920 / canvas.width;
    std::string inputs, graph, mix;
    std::string last = "[bg]";
    graph += "color=c=black:s=1920x1080:r=30:d=10[bg];";
    for (int i = 0; i < tiles; ++i) {
        inputs += " -i '" + source.string() + "'";
        const auto& tile = *collage.screen->allGadgetViews()[size_t(i)];
        const CGRect p = tile.videoPreviewView()->frame();
        const int pw = int(p.size.width * k) & ~1, ph = int(p.size.height * k) & ~1;
        const int cx = int(-p.origin.x * k), cy = int(-p.origin.y * k);
        const int cw = int(tile.width() * k) & ~1, ch = int(tile.height() * k) & ~1;
        const std::string n = std::to_string(i);
        graph += "[" + n + ":v]scale=" + std::to_string(pw) + ":" + std::to_string(ph) + ",crop=" + std::to_string(cw) +
                 ":" + std::to_string(ch) + ":" + std::to_string(cx) + ":" + std::to_string(cy) + "[t" + n + "];";
        graph += last + "[t" + n + "]overlay=" + std::to_string(int(tile.left() * k)) + ":" +
                 std::to_string(int(tile.top() * k)) + "[o" + n + "];";
        last = "[o" + n + "]";
        graph += "[" + n + ":a]volume=" + std::to_string(tile.volume()) + "[a" + n + "];";
        mix += "[a" + n + "]";
    }
    const std::string picInput = std::to_string(tiles);
    graph += last + "[" + picInput + ":v]overlay=0:0[v];";
    graph += mix + "amix=inputs=" + std::to_string(tiles) + ":normalize=0[a]";
    const std::string command = "ffmpeg -v error -y" + inputs + " -loop 1 -i '" + background.string() +
                                "' -filter_complex '" + graph + "' -map '[v]' -map '[a]' -t 10 " +
                                bench::kPresetEncoding + " '" + (folder / "ffmpeg-collage.mp4").string() + "'";
    const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
    bench::timeCommand(state, command);
    state.counters["cpu_s"] = (bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_FfmpegSameCollage)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
