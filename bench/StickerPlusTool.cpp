// Costs of the Sticker+ tool (animated stickers over the video), on its own
// screen in a phone-sized window, set up as a user would.
//
// Export, 10 s 1080p30 with sound at the export preset's settings, each case
// run side by side with the plain export of the same clip and the ffmpeg
// command doing the same (see SideBySideExport.h; each side's own peak memory):
//   OneSticker432: one shipped sticker where the tool puts it (432 pixels at
//     the centre) vs `-ignore_loop 0 -i sticker.gif` scaled and overlaid with
//     shortest=1, the GIF written from the sticker's own frames;
//   TenStickers: ten shipped stickers spread over the picture vs ten chained
//     overlays;
//   Gif10MB: a GIF of exactly 10,000,000 bytes (the library's limit), made by
//     ffmpeg from a noisy clip and padded by a comment block, vs its overlay.
// Every sticker plays at 25 frames a second, which a GIF's delays can hold.
// Goal: the Gif10MB export's peak at most 2x the export without it (printed
// against the plain export and against OneSticker432's).
//
// Preview, 720p30:
//   BM_PreviewTenStickers: the screen's own player plays the clip with ten
//     stickers in real time (display loop as in ToolScreenBench.h). Goals:
//     "dropped" 0, main-queue work per 0.04 s tick ("tick_max_ms",
//     "tick_mean_ms": the screen's work for one tick of the player's checker;
//     "tick_cpu_*" the main thread's CPU time for it) under 10 ms.
// Frame store:
//   BM_PanelOpening/<cold>/<all>: the panel opened on the screen until every
//     cell in sight plays and the window is drawn; cold: the sticker cache
//     emptied first; all: scrolled to its end as well, so all 16 stickers are
//     split. Goals: cold under 1 s on 2 cores, warm under 100 ms.
//   BM_Recolour16Frames320: a 16-frame 320-pixel sticker recoloured (filter
//     made beforehand; "first_ms" is the first recolouring, filter included).
//     Goal: under 300 ms.
//   BM_SplitGif10MB: the 10,000,000-byte GIF split into frames from nothing.
//
// Run headless, on all cores and on two (`taskset -c 0,1`, LP_NUM_THREADS=2), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
#include "bench/SideBySideExport.h"
#include "bench/ToolScreenBench.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNDynStickerCell.h"
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long kStickerRate = 25;
constexpr size_t kGifBytes = 10'000'000;

const fs::path& folder() { return bench::workFolder("stickerplus"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }
fs::path clip720() { return bench::toneClip(folder(), 1280, 720); }

bench::SideBySideExports& sides() {
    static bench::SideBySideExports exports(folder());
    return exports;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The screen with the time of its work for each tick of the player's checker.
// The screen with the time of its work for each tick of the player's checker:
// wall time, and the main thread's CPU time (steadier on a busy machine).
class TimedStickerScreen : public QNDynamicStickerVC {
public:
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        QNDynamicStickerVC::monitorPlayProgress(player);
        tickMs.push_back(millisecondsSince(start));
        tickCpuMs.push_back(threadCpuMs() - cpuStart);
    }
    std::vector<double> tickMs, tickCpuMs;

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
    }
};

// The largest and the mean of the times, under `<name>_max_ms` and `<name>_mean_ms`.
void reportTimes(benchmark::State& state, const std::string& name, const std::vector<double>& ms) {
    double sum = 0, worst = 0;
    for (double t : ms) sum += t, worst = std::max(worst, t);
    state.counters[name + "_max_ms"] = worst;
    state.counters[name + "_mean_ms"] = ms.empty() ? 0 : sum / double(ms.size());
}

using Screen = bench::TypedToolScreen<QNDynamicStickerVC>;

// --- Stickers ------------------------------------------------------------------------

std::vector<std::string> shippedStickers() {
    return PPFileUtils::getAllFilePathInFolder(NSBundle::mainBundle().pathForResource("qn_d_stickers", "bundle"));
}

std::shared_ptr<QNDynamicStickerView> addFromFolder(QNDynamicStickerVC& tool, const std::string& dir) {
    auto sticker = tool.addStickerView(QNStickerHandler::getCoverImageFromImageDir(dir), dir);
    if (sticker) sticker->setFramePerSecond(kStickerRate);
    return sticker;
}

// Shipped stickers as the panel gives them: one at the tool's own place, more spread over the picture.
std::vector<std::shared_ptr<QNDynamicStickerView>> addShippedStickers(QNDynamicStickerVC& tool, size_t count) {
    const auto files = shippedStickers();
    std::vector<std::shared_ptr<QNDynamicStickerView>> items;
    for (size_t i = 0; i < count && !files.empty(); ++i) {
        auto item = addFromFolder(tool, QNStickerHandler::parseImagesFromDynStickerFileOfApp(files[i % files.size()]));
        if (!item) return {};
        if (count > 1) item->setCenter(bench::spreadCentre(i, tool.coverView()->bounds().size));
        items.push_back(item);
    }
    return items;
}

// `noisy-<frames>.gif`: testsrc2 with grain that changes every frame, so
// each frame is about as large as its pixels.
fs::path noisyGif(int frames) {
    return bench::ffmpegClip(folder() / ("noisy-" + std::to_string(frames) + ".gif"),
                             "-f lavfi -i testsrc2=size=480x360:rate=25,noise=alls=40:allf=t+u -frames:v " +
                                 std::to_string(frames));
}

// A comment extension of exactly `bytes` bytes (at least 5): introducer,
// label, sub-blocks of at most 255, terminator.
std::string commentBlock(size_t bytes) {
    std::string block = "\x21\xFE";
    size_t left = bytes - 3;
    while (left > 0) {
        size_t length = std::min<size_t>(255, left - 1);
        if (left - 1 - length == 1) --length;  // a sub-block of one byte would hold no data
        block += static_cast<char>(length);
        block.append(length, 'q');
        left -= length + 1;
    }
    return block + '\0';
}

// A GIF of exactly 10,000,000 bytes: as many whole frames as fit, then a
// comment block before the trailer.
const fs::path& gif10MB() {
    static const fs::path path = [] {
        const fs::path target = folder() / "noisy-10000000.gif";
        if (fs::exists(target)) return target;
        const double perFrame = double(fs::file_size(noisyGif(10))) / 10;
        int frames = int(double(kGifBytes) / perFrame);
        fs::path made = noisyGif(frames);
        while (fs::file_size(made) + 5 > kGifBytes) made = noisyGif(--frames);
        std::ifstream in(made, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty() || bytes.back() != '\x3B') std::abort();
        bytes.insert(bytes.size() - 1, commentBlock(kGifBytes - bytes.size()));
        if (bytes.size() != kGifBytes) std::abort();
        std::ofstream(target, std::ios::binary) << bytes;
        return target;
    }();
    return path;
}

// The sticker's own frames as a looping GIF at its rate, for ffmpeg.
fs::path framesAsGif(const QNDynamicStickerView& sticker, const std::string& name) {
    const fs::path gif = folder() / (name + ".gif");
    if (!fs::exists(gif))
        PPImageUtils::createGif(gif, sticker.allTarImagesPath(), 1.0 / double(sticker.framePerSecond()), 0);
    return gif;
}

// --- Export ----------------------------------------------------------------------------

// The stickers of a case on a screen over the 1080p clip.
std::vector<std::shared_ptr<QNDynamicStickerView>> stickersOfCase(Screen& screen, const std::string& name) {
    if (name == "OneSticker432") return addShippedStickers(*screen.tool, 1);
    if (name == "TenStickers") return addShippedStickers(*screen.tool, 10);
    screen.tool->addStickerFromUserPhoto(gif10MB().string());
    screen.driver.runUntil([&] { return !screen.tool->isSplittingGif(); }, 600);
    auto gif = screen.tool->activeSticker();
    if (!gif) return {};
    gif->setFramePerSecond(kStickerRate);
    return {gif};
}

void BM_Plain(benchmark::State& state, std::string name) { sides().plainExport(state, name, clip1080()); }

void BM_Tool(benchmark::State& state, std::string name) {
    Screen screen("QNDynamicStickerVC", clip1080());
    const auto items = stickersOfCase(screen, name);
    if (items.empty()) {
        state.SkipWithError("the stickers could not be added");
        return;
    }
    state.counters["items"] = double(items.size());
    state.counters["frames"] = double(items.front()->allTarImagesPath().size());
    screen.tool->buildComposition();
    sides().exportScreen(state, name, *screen.tool);
}

void BM_FFmpeg(benchmark::State& state, std::string name) {
    Screen screen("QNDynamicStickerVC", clip1080());
    const auto items = stickersOfCase(screen, name);
    if (items.empty()) {
        state.SkipWithError("the stickers could not be added");
        return;
    }
    std::vector<bench::OverlayPicture> pictures;
    for (size_t i = 0; i < items.size(); ++i) {
        const fs::path gif = name == "Gif10MB" ? gif10MB() : framesAsGif(*items[i], fs::path(items[i]->imagesDir()).filename().string());
        pictures.push_back(bench::overlayPictureOf(*screen.tool, *items[i], gif, "-ignore_loop 0"));
    }
    state.counters["side_px"] = pictures.front().width;
    state.counters["x"] = pictures.front().x;
    state.counters["y"] = pictures.front().y;
    sides().command(state, name, bench::chainedOverlays(clip1080(), pictures, ":shortest=1"));
}

// --- Preview ---------------------------------------------------------------------------

void BM_PreviewTenStickers(benchmark::State& state) {
    registerToolScreen<TimedStickerScreen>("TimedStickerScreen");
    bench::TypedToolScreen<TimedStickerScreen> screen("TimedStickerScreen", clip720());
    if (addShippedStickers(*screen.tool, 10).size() != 10) {
        state.SkipWithError("the stickers could not be added");
        return;
    }
    bench::ScreenPreviewRun preview;
    for (auto _ : state) {
        screen.tool->tickMs.clear();
        screen.tool->tickCpuMs.clear();
        preview = bench::playScreenInRealTime(screen);
        state.SetIterationTime(preview.run.playSeconds);
    }
    bench::reportScreenPreview(state, preview);
    state.counters["ticks"] = double(screen.tool->tickMs.size());
    reportTimes(state, "tick", screen.tool->tickMs);
    reportTimes(state, "tick_cpu", screen.tool->tickCpuMs);
}

// --- Frame store -----------------------------------------------------------------------

bool cellsInSightPlay(const QNDynStickerPickerView& panel) {
    const auto cells = panel.myCollectionView()->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto sticker = std::dynamic_pointer_cast<QNDynStickerCell>(cell);
        if (!sticker || !sticker->imageView()->layer()->animationForKey("shiftImages")) return false;
    }
    return true;
}

void BM_PanelOpening(benchmark::State& state) {
    const bool cold = state.range(0) != 0, all = state.range(1) != 0;
    Screen screen("QNDynamicStickerVC", clip720());
    const std::string cache = QNAppCommon::getImagesDirForStickersFromApp();
    if (!cold) {
        screen.tool->openStickerPicker();
        auto& collection = *screen.tool->dynStickerPickerView()->myCollectionView();
        collection.layoutIfNeeded();
        collection.setContentOffset({collection.contentSize().width - collection.width(), 0});
        collection.layoutIfNeeded();
        screen.driver.runUntil([&] { return cellsInSightPlay(*screen.tool->dynStickerPickerView()); }, 60);
    }
    for (auto _ : state) {
        state.PauseTiming();
        screen.tool->viewDidDisappear(false);
        if (cold) fs::remove_all(cache);
        screen.driver.step();
        state.ResumeTiming();
        screen.tool->openStickerPicker();
        const auto panel = screen.tool->dynStickerPickerView();
        auto& collection = *panel->myCollectionView();
        collection.layoutIfNeeded();
        if (all) {
            collection.setContentOffset({collection.contentSize().width - collection.width(), 0});
            collection.layoutIfNeeded();
        }
        if (!screen.driver.runUntil([&] { return cellsInSightPlay(*panel); }, 60)) {
            state.SkipWithError("the panel's cells did not play");
            return;
        }
        screen.window->snapshot(1);
    }
    size_t split = 0;
    for (const auto& entry : fs::directory_iterator(cache))
        if (entry.is_directory() && entry.path().filename().string().front() != '.') ++split;
    state.counters["folders_split"] = double(split);
}

void BM_Recolour16Frames320(benchmark::State& state) {
    Screen screen("QNDynamicStickerVC", clip720());
    const fs::path gif = bench::ffmpegClip(folder() / "recolour-16x320.gif",
                                           "-f lavfi -i testsrc2=size=320x320:rate=10 -frames:v 16");
    auto sticker = addFromFolder(*screen.tool, QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string()));
    if (!sticker) {
        state.SkipWithError("the sticker could not be added");
        return;
    }
    screen.tool->setCurrActiveStickerView(sticker);
    const auto first = std::chrono::steady_clock::now();
    screen.tool->updateColorOfSticker(UIColor::blueColor());
    state.counters["first_ms"] = millisecondsSince(first);
    const UIColorPtr colours[] = {UIColor::redColor(), UIColor::blueColor()};
    size_t turn = 0;
    for (auto _ : state) screen.tool->updateColorOfSticker(colours[turn++ % 2]);
    state.counters["frames"] = double(sticker->allTarImagesPath().size());
}

void BM_SplitGif10MB(benchmark::State& state) {
    const std::string path = gif10MB().string();
    const std::string parent = QNAppCommon::getImagesDirForStickersFromUserPhoto();
    std::string dir;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(parent);
        state.ResumeTiming();
        dir = QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(path);
    }
    state.counters["bytes"] = double(fs::file_size(path));
    state.counters["frames"] = double(PPFileUtils::getAllFilePathInFolder(dir).size());
}

const std::vector<std::string> kCases = {"OneSticker432", "TenStickers", "Gif10MB"};

}  // namespace

BENCHMARK(BM_PreviewTenStickers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PanelOpening)
    ->ArgNames({"cold", "all"})
    ->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Recolour16Frames320)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitGif10MB)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    const int status = bench::runSideBySide(argc, argv, sides(), kCases, BM_Plain, BM_Tool, BM_FFmpeg);
    const auto gif = sides().figureOf("tool", "Gif10MB");
    const auto plain = sides().figureOf("plain", "Gif10MB"), one = sides().figureOf("tool", "OneSticker432");
    if (gif.peakMB > 0 && plain.peakMB > 0 && one.peakMB > 0)
        std::printf("\nGif10MB export peak %.0f MB: %.2fx the plain export's (%.0f MB), %.2fx OneSticker432's "
                    "(%.0f MB); goal at most 2x\n",
                    gif.peakMB, gif.peakMB / plain.peakMB, plain.peakMB, gif.peakMB / one.peakMB, one.peakMB);
    return status;
}
