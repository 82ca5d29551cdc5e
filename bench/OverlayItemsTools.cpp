// Costs of the tools that burn a layer tree into the video (Sticker, Paint,
// Border), each on its own screen in a phone-sized window, set up as a user
// would.
//
// Export, 10 s 1080p30 with sound at the export preset's settings, each case
// run side by side with the plain export of the same clip and the ffmpeg
// command doing the same, so a change in the machine's load touches all three:
//   BM_Plain/<case>: the clip's composition (video upright, sound) through the
//     tools' session exporter, without an overlay;
//   BM_Tool/<case>: the tool's own composition, exported the same way;
//   BM_FFmpeg/<case>: ffmpeg with the same pictures as PNG files:
//     ThreeStillStickers: three shipped stickers vs scale and overlay;
//     Drawing2To5s: a drawing shown over [2, 5] vs overlay=enable=between(t,2,5);
//     StillLabel: one label with a stroke, over the whole clip, vs overlay of
//       the screen's overlay drawn once by the layer renderer, cut to its ink;
//     BorderSquare: a square shape (1080x1080) vs scale, crop, pad, overlay;
//     TenAnimatedStickers: entrance, whole-span and exit animations (no peer).
// Peak memory is each side's own: this process's resident high-water mark is
// reset before each export (/proc/self/clear_refs), the command's is measured
// by /usr/bin/time. The cases run in 5 rounds (`--rounds=N` to change), the
// sides of a case interleaved within each; the ratios (wall and CPU, tool /
// plain and tool / ffmpeg, taken within a round) are printed at the end as
// median and range. Goal: a still overlay costs at most 1.10x the plain
// export. The tool side's "overlay_draws" and "sprite_frames" tell the route
// the overlay took (a still one: drawn once, then only blended).
//
// BM_Compose/<case>: the case's overlay alone, laid over one 1080p frame at
//   300 frame times: "cpu_ms" per frame, the overlay's own cost.
//
// Preview, 720p30:
//   BM_PreviewTenAnimatedStickers: the Sticker screen's own player plays the
//     clip in real time while a display loop draws the window at 60 Hz as the
//     app's does (scale 1, only when something changed); ten stickers with
//     whole-span animations. Goal: "dropped" 0. "worst_draw_ms" is the
//     longest window draw on the main thread.
//   BM_PaintDragStep/<scale>: one move of a finger drawing on a canvas that
//     holds 200 strokes: the pan event and the window drawn again, 100 steps.
//     "p50_ms" and "p95_ms" are of the steps' wall times, "cpu_ms" the process's
//     processor time per step (every thread), "drawn_share" the part of the
//     window drawn again per step. Goal: p95 under 16 ms at 3x.
//
// Run headless, on all cores and on two (`taskset -c 0,1`, LP_NUM_THREADS=2), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
#include "bench/SideBySideExport.h"
#include "bench/ToolScreenBench.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITouch.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/overlay/border/QNBorderVC.h"
#include "tools/overlay/paint/QNPaintVC.h"
#include "tools/overlay/sticker/QNStickerPickerVC.h"
#include "tools/overlay/sticker/QNStickerVC.h"
#include "tools/overlay/text/QNTextVC.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/overlay/QNStickerView.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("overlay-items"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }
fs::path clip720() { return bench::toneClip(folder(), 1280, 720); }

bench::SideBySideExports& sides() {
    static bench::SideBySideExports exports(folder());
    return exports;
}

using bench::even;

// --- The cases ------------------------------------------------------------------

template <class Tool>
using Screen = bench::TypedToolScreen<Tool>;

std::vector<std::string> shippedStickers(size_t count) {
    auto files = QNStickerPickerVC::getAllStickerFilePath();
    if (files.size() > count) files.resize(count);
    return files;
}

// Stickers spread over the picture, upright, over the whole clip.
std::vector<std::shared_ptr<QNStickerView>> addStickers(Screen<QNStickerVC>& screen, size_t count) {
    std::vector<std::shared_ptr<QNStickerView>> items;
    const auto files = shippedStickers(count);
    const CGSize cover = screen.tool->coverView()->bounds().size;
    for (size_t i = 0; i < count && !files.empty(); ++i) {
        auto item = screen.tool->addStickerView(UIImage::imageWithContentsOfFile(files[i % files.size()]));
        if (!item) return {};
        item->setCenter(bench::spreadCentre(i, cover));
        items.push_back(item);
    }
    return items;
}

// Whole-span animations, of several kinds; with `entranceAndExit` a fade in and a zoom out as well.
void animate(Screen<QNStickerVC>& screen, const std::vector<std::shared_ptr<QNStickerView>>& items,
             bool entranceAndExit) {
    const long wholeSpan[] = {QNAnimaTypeOverallSwing, QNAnimaTypeOverallHeartbeat, QNAnimaTypeOverallClockwiseRotate,
                              QNAnimaTypeOverallFlicker, QNAnimaTypeOverallHorizontalShake};
    for (size_t i = 0; i < items.size(); ++i) {
        screen.tool->setCurrActiveStickerView(items[i]);
        auto record = items[i]->threeAnimasProperty() ? items[i]->threeAnimasProperty()->copy()
                                                      : std::make_shared<QNThreeAnimasProperty>();
        record->setOverallAnimaType(wholeSpan[i % std::size(wholeSpan)]);
        record->setOverallDuration(1);
        if (entranceAndExit) {
            record->setInAnimaType(QNAnimaTypeFade);
            record->setInDuration(1);
            record->setOutAnimaType(QNAnimaTypeBigSmall);
            record->setOutDuration(1);
        }
        screen.tool->updateAnimasProperty(record);
    }
    screen.tool->setCurrActiveStickerView(nullptr);
}

// An arrow drawn with the finger: shaft and head.
void drawArrow(Screen<QNPaintVC>& screen) {
    auto& canvas = *screen.tool->paletteView();
    const CGSize size = canvas.bounds().size;
    auto at = [&](double fx, double fy) { return canvas.convertPointToView({fx * size.width, fy * size.height}, nullptr); };
    screen.driver.drag(at(0.2, 0.5), at(0.8, 0.5), 12);
    screen.driver.drag(at(0.65, 0.35), at(0.8, 0.5), 6);
    screen.driver.drag(at(0.65, 0.65), at(0.8, 0.5), 6);
}

// The shapes bar, then its square; the picture where the tool first puts it.
void chooseSquareShape(Screen<QNBorderVC>& screen) {
    screen.driver.tap(*screen.tool->toolbarButtons()[2]);
    const auto& shapes = screen.tool->allShapeFilePath();
    for (size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].find("square") != std::string::npos) {
            screen.driver.tap(*screen.tool->shapesView()->subviews()[i]->subviews().front());
            break;
        }
    screen.driver.step();
}

// One label, "Evening by the sea", with a black stroke, the editing ended.
bool addStillLabel(Screen<QNTextVC>& screen) {
    if (!screen.tool->addText()) return false;
    screen.tool->changeText("Evening by the sea");
    screen.tool->changeStrokeColor(UIColor::blackColor());
    screen.tool->changeStrokeWidth(2);
    screen.tool->tapCoverView();
    screen.driver.step();
    screen.tool->buildComposition();
    return true;
}

// The case's screen set up as a user would, its composition built, handed to
// `use`; an error on `state` when it could not be.
void withCaseScreen(benchmark::State& state, const std::string& name, const std::function<void(QNToolFrameVC&)>& use) {
    if (name == "ThreeStillStickers" || name == "TenAnimatedStickers") {
        Screen<QNStickerVC> screen("QNStickerVC", clip1080());
        const bool animated = name == "TenAnimatedStickers";
        const auto items = addStickers(screen, animated ? 10 : 3);
        if (items.size() != (animated ? 10u : 3u)) {
            state.SkipWithError("the stickers could not be added");
            return;
        }
        if (animated) animate(screen, items, true);
        screen.tool->buildComposition();
        state.counters["items"] = double(items.size());
        use(*screen.tool);
    } else if (name == "Drawing2To5s") {
        Screen<QNPaintVC> screen("QNPaintVC", clip1080());
        drawArrow(screen);
        screen.driver.tap(*screen.tool->toolbarButtons()[0]);
        screen.tool->timeSectionView()->seekToStartTime(2);
        screen.tool->timeSectionView()->seekToEndTime(5);
        screen.driver.advance(0.2);
        state.counters["strokes"] = double(screen.tool->paletteView()->strokeCount());
        screen.tool->buildComposition();
        use(*screen.tool);
    } else if (name == "StillLabel") {
        Screen<QNTextVC> screen("QNTextVC", clip1080());
        if (!addStillLabel(screen)) {
            state.SkipWithError("no label");
            return;
        }
        use(*screen.tool);
    } else if (name == "BorderSquare") {
        Screen<QNBorderVC> screen("QNBorderVC", clip1080());
        chooseSquareShape(screen);
        state.counters["width"] = screen.tool->finalRenderSize().width;
        screen.tool->buildComposition();
        use(*screen.tool);
    }
}

void exportCase(benchmark::State& state, const std::string& name, bool plain) {
    if (plain)
        sides().plainExport(state, name, clip1080());
    else
        withCaseScreen(state, name, [&](QNToolFrameVC& screen) { sides().exportScreen(state, name, screen); });
}

void BM_Plain(benchmark::State& state, std::string name) { exportCase(state, name, true); }
void BM_Tool(benchmark::State& state, std::string name) { exportCase(state, name, false); }

// The ffmpeg command with the pictures the tool shows, written as PNG files.
void BM_FFmpeg(benchmark::State& state, std::string name) {
    const std::string input = "-i " + bench::shellQuoted(clip1080()) + " ";
    if (name == "ThreeStillStickers") {
        Screen<QNStickerVC> screen("QNStickerVC", clip1080());
        const auto items = addStickers(screen, 3);
        const auto files = shippedStickers(3);
        std::vector<bench::OverlayPicture> pictures;
        for (size_t i = 0; i < items.size(); ++i)
            pictures.push_back(bench::overlayPictureOf(*screen.tool, *items[i], files[i]));
        sides().command(state, name, bench::chainedOverlays(clip1080(), pictures));
    } else if (name == "Drawing2To5s") {
        Screen<QNPaintVC> screen("QNPaintVC", clip1080());
        drawArrow(screen);
        const fs::path png = folder() / "drawing.png";
        if (!bench::writePNG(screen.tool->createPaintingImage(), png)) {
            state.SkipWithError("no drawing");
            return;
        }
        sides().command(state, name, input + "-i " + bench::shellQuoted(png) +
                                      " -filter_complex '[0:v][1:v]overlay=0:0:enable=between(t\\,2\\,5)[v]' "
                                      "-map '[v]' -map 0:a");
    } else if (name == "StillLabel") {
        Screen<QNTextVC> screen("QNTextVC", clip1080());
        const auto picture =
            addStillLabel(screen) ? bench::overlayPictureOfComposition(*screen.tool, folder() / "label.png")
                                  : bench::OverlayPicture{};
        if (picture.width == 0) {
            state.SkipWithError("no label picture");
            return;
        }
        sides().command(state, name, input + "-i " + bench::shellQuoted(picture.file) +
                                      " -filter_complex '[0:v][1:v]overlay=" + std::to_string(picture.x) + ":" +
                                      std::to_string(picture.y) + "[v]' -map '[v]' -map 0:a");
    } else if (name == "BorderSquare") {
        Screen<QNBorderVC> screen("QNBorderVC", clip1080());
        chooseSquareShape(screen);
        const fs::path png = folder() / "border.png";
        if (!bench::writePNG(screen.tool->buildCompositionBorderImage(), png)) {
            state.SkipWithError("no border picture");
            return;
        }
        // The picture scaled, the part inside the output kept, padded with black to the output.
        const double r = screen.tool->ratioOfPixel2Point();
        const CGRect p = screen.tool->playerView()->videoPlayer()->frame();
        const int outW = even(screen.tool->finalRenderSize().width), outH = even(screen.tool->finalRenderSize().height);
        const int w = even(p.size.width * r), h = even(p.size.height * r);
        const int x = even(p.origin.x * r), y = even(p.origin.y * r);
        const int cropX = std::max(0, -x), cropY = std::max(0, -y);
        const int cropW = std::min(w - cropX, outW - std::max(0, x)), cropH = std::min(h - cropY, outH - std::max(0, y));
        auto n = [](int v) { return std::to_string(v); };
        const std::string graph = "[0:v]scale=" + n(w) + ":" + n(h) + ",crop=" + n(cropW) + ":" + n(cropH) + ":" +
                                  n(cropX) + ":" + n(cropY) + ",pad=" + n(outW) + ":" + n(outH) + ":" +
                                  n(std::max(0, x)) + ":" + n(std::max(0, y)) + ":black[v];[v][1:v]overlay=0:0[o]";
        sides().command(state, name, input + "-i " + bench::shellQuoted(png) + " -filter_complex '" + graph + "' -map '[o]' -map 0:a");
    }
}

// The case's overlay alone: the export's Core Animation tool lays it over one
// decoded 1080p frame (video-range NV12) at each of the clip's 300 frame
// times, without decoding or encoding, the screen settled first as for its
// export. "cpu_ms" is the process's processor time per frame (every thread):
// against the plain export's CPU seconds over 300 frames, the share the
// overlay adds, a figure the machine's load hardly moves.
void BM_Compose(benchmark::State& state, std::string name) {
    withCaseScreen(state, name, [&](QNToolFrameVC& screen) {
        bench::SideBySideExports::settle(screen);
        const auto tool = screen.videoComposition() ? screen.videoComposition()->animationTool() : nullptr;
        CVPixelBufferRef frame;
        if (!tool ||
            CVPixelBufferCreate(1920, 1080, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame) != kCVReturnSuccess) {
            state.SkipWithError("no animation tool");
            return;
        }
        for (size_t plane : {0, 1})
            for (size_t y = 0; y < frame->heightOfPlane(plane); ++y)
                for (size_t x = 0; x < frame->bytesPerRowOfPlane(plane); ++x)
                    frame->baseAddressOfPlane(plane)[y * frame->bytesPerRowOfPlane(plane) + x] = uint8_t(16 + (x + y) % 200);
        size_t frames = 0;
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        for (auto _ : state) {
            for (int i = 0; i < 300; ++i, ++frames)
                if (!tool->composeFrame(frame, i / 30.0)) {
                    state.SkipWithError("a frame could not be composed");
                    return;
                }
        }
        state.counters["cpu_ms"] = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1000 / double(frames);
        state.counters["overlay_draws"] = double(tool->overlayDrawCount());
        state.counters["sprite_frames"] = double(tool->spriteFrameCount());
    });
}

// --- Preview --------------------------------------------------------------------

// The screen's own player from the start to the end in real time, the window
// drawn by a 60 Hz display loop when something changed.
void BM_PreviewTenAnimatedStickers(benchmark::State& state) {
    Screen<QNStickerVC> screen("QNStickerVC", clip720());
    const auto items = addStickers(screen, 10);
    if (items.size() != 10) {
        state.SkipWithError("the stickers could not be added");
        return;
    }
    animate(screen, items, false);
    bench::ScreenPreviewRun preview;
    for (auto _ : state) {
        preview = bench::playScreenInRealTime(screen);
        state.SetIterationTime(preview.run.playSeconds);
    }
    bench::reportScreenPreview(state, preview);
}

// A finger moving across a canvas that holds 200 strokes: each step is one
// pan event and the window drawn again at the given scale.
void BM_PaintDragStep(benchmark::State& state) {
    const double scale = double(state.range(0));
    Screen<QNPaintVC> screen("QNPaintVC", clip720());
    auto& canvas = *screen.tool->paletteView();
    const CGSize size = canvas.bounds().size;
    const UIColorPtr colours[] = {UIColor::redColor(), UIColor::blueColor(), UIColor::greenColor()};
    for (int s = 0; s < 200; ++s) {
        canvas.startDrawLine();
        canvas.setupLineColor(colours[s % 3]);
        canvas.setupLineWidth(4 + s % 12);
        for (int i = 0; i < 24; ++i) {
            const double fx = (i + 0.5) / 24, fy = 0.5 + 0.45 * std::sin(0.37 * s + 0.6 * i);
            canvas.drawLine2Point({fx * size.width, fy * size.height});
        }
        canvas.endDrawLine();
    }
    canvas.setNeedsDisplay();
    screen.window->snapshot(scale);
    auto at = [&](double fx, double fy) { return canvas.convertPointToView({fx * size.width, fy * size.height}, nullptr); };
    // The finger down and past the pan's start.
    screen.window->sendTouch(1, UITouchPhaseBegan, at(0.1, 0.2));
    for (int i = 1; i <= 3; ++i) screen.window->sendTouch(1, UITouchPhaseMoved, at(0.1 + 0.01 * i, 0.2 + 0.01 * i));
    long step = 0;
    std::vector<double> stepMs;
    double drawnPixels = 0;
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double f = double(step++ % 200) / 200;
        screen.window->sendTouch(1, UITouchPhaseMoved, at(0.13 + 0.8 * f, 0.23 + 0.5 * std::sin(6.28 * f)));
        benchmark::DoNotOptimize(screen.window->snapshot(scale));
        const CGRect drawn = screen.window->lastSnapshotChange();
        drawnPixels += drawn.size.width * drawn.size.height;
        stepMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpuMs = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1000;
    screen.window->sendTouch(1, UITouchPhaseEnded, at(0.5, 0.5));
    state.counters["strokes"] = double(canvas.strokeCount());
    std::sort(stepMs.begin(), stepMs.end());
    auto percentile = [&](double p) { return stepMs.empty() ? 0 : stepMs[size_t(p * double(stepMs.size() - 1))]; };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p95_ms"] = percentile(0.95);
    state.counters["cpu_ms"] = stepMs.empty() ? 0 : cpuMs / double(stepMs.size());
    // The share of the window drawn again per step.
    const CGSize window = screen.window->bounds().size;
    state.counters["drawn_share"] = stepMs.empty() ? 0 : drawnPixels / double(stepMs.size()) / (window.width * window.height * scale * scale);
}

const std::vector<std::string> kCases = {"ThreeStillStickers", "Drawing2To5s", "StillLabel", "BorderSquare",
                                         "TenAnimatedStickers"};

}  // namespace

BENCHMARK(BM_PreviewTenAnimatedStickers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PaintDragStep)->Arg(1)->Arg(3)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    for (const auto& name : kCases)
        benchmark::RegisterBenchmark(("BM_Compose/" + name).c_str(), BM_Compose, name)
            ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    return bench::runSideBySide(argc, argv, sides(), kCases, BM_Plain, BM_Tool, BM_FFmpeg,
                                [](const std::string& name) { return name != "TenAnimatedStickers"; }, 5);
}
