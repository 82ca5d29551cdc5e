// Exports of the tools that treat the picture only inside a shape (Pixelate,
// Magnifier, Pixelate+), each on its own screen in a phone-sized window, set
// up as a user would, side by side in one run with the plain export of the
// same clip and the ffmpeg command doing the same job; 10 s 1080p30 with
// sound, the export preset's encoding both ways:
//   Mosaic1Circle: Mosaic1 (15-pixel cells) in a circle 400 pixels across vs
//     split, scale=iw/15 and back with neighbour sampling, alphamerge with the
//     screen's own mask as a looped PNG, overlay;
//   GaussianBlurCircle: GaussianBlur in the same circle vs the same with gblur
//     (the screen's 5x5 kernel spaced 1/100 of the picture: sigma about
//     19 pixels across, 11 down);
//   MagnifierTopLeft: the lens held still while the whole clip is recorded
//     at speed 2, shown x2 in the top-left corner, vs crop, scale, alphamerge
//     with the lens's mask, overlay=0:0 over the recorded stretch;
//   PixelatePlusPath: Mosaic1 in the shape frame dragged along a straight
//     line while the clip is recorded at speed 2, vs crop and overlay with x
//     and y expressions of t over the recorded stretch.
// The recorded cases wait for the screen's player in real time (about 5 s
// each); that is setting up, not timed. Each command's overlay ends with its
// main input (shortest=1), else the looped mask would run for ever. Peak
// memory is each side's own; the ratios (wall and CPU, tool / plain and
// tool / ffmpeg) and the PSNR of the tool's output against the command's are
// printed at the end.
//
// Run headless, on all cores and on two (`taskset -c 2,3`, LP_NUM_THREADS=2), on clips coded with
// the BT.709 matrix too (QUILLON_BENCH_BT709=1), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
#include "bench/SideBySideExport.h"
#include "bench/ToolScreenBench.h"

#include <chrono>

#include "engine/filters/QNMoveHelper.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITouch.h"
#include "tools/effects/pixelate/QNBlurVC.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "tools/effects/pixelateplus/QNBlurGadgetView.h"
#include "tools/effects/pixelateplus/QNMoveBlurVC.h"
#include "tools/overlay/magnifier/QNGadgetView.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"
#include "tools/overlay/magnifier/QNMagnifierVC.h"
#include "widgets/overlay/PPGadgetView.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("masked-effects"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }

bench::SideBySideExports& sides() {
    static bench::SideBySideExports exports(folder());
    return exports;
}

std::string n(double pixels) { return std::to_string(static_cast<long>(std::lround(pixels))); }
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

template <class Tool>
struct Screen : bench::ToolScreen {
    std::shared_ptr<Tool> tool;
    explicit Screen(const std::string& vcClassName) : bench::ToolScreen(vcClassName, 0, clip1080()), tool(as<Tool>()) {}
    // The filter slot outlives the screen; a GL filter left in it would be
    // destroyed after the GL context at exit.
    ~Screen() { QNBaseFilter::setCurrFilter(nullptr); }
};

// What each case set up, for its ffmpeg command: the mask (grey, white
// inside) and the places in video pixels.
struct Setup {
    fs::path mask;
    CGRect area = CGRectZero, display = CGRectZero, end = CGRectZero;
    double start = 0, stop = 0;
};
std::map<std::string, Setup> setups;

// The mask's alpha as a grey PNG, white where the effect acts.
fs::path greyMask(const UIImagePtr& mask, const std::string& name) {
    const fs::path withAlpha = folder() / (name + "-mask-alpha.png");
    if (!bench::writePNG(mask, withAlpha)) return {};
    return bench::ffmpegClip(folder() / (name + "-mask.png"),
                             "-i " + bench::shellQuoted(withAlpha) + " -vf alphaextract,format=gray -frames:v 1");
}

// The widest run of the mask's inside along a row, in pixels.
long maskWidth(const UIImagePtr& mask) {
    if (!mask) return 0;
    const CVPixelBufferRef pixels = PPImageUtils::pixelBufferFromCGImage(mask->CGImage());
    if (!pixels) return 0;
    long widest = 0;
    for (size_t y = 0; y < CVPixelBufferGetHeight(pixels); y += 2) {
        const uint8_t* row = pixels->baseAddressOfPlane(0) + y * pixels->bytesPerRowOfPlane(0);
        long inside = 0;
        for (size_t x = 0; x < CVPixelBufferGetWidth(pixels); ++x) inside += row[4 * x + 3] > 127;
        widest = std::max(widest, inside);
    }
    return widest;
}

void chooseEntry(QNPartBlurFilterListView& list, const std::string& title) {
    for (const auto& entry : list.filterData())
        if (entry->effectTitle == title) list.didSelectFilter(entry);
}

// Pixelate with the entry in the first shape (the circle), scaled as the
// frame's resize handle does until the circle is 400 pixels across.
bool setUpPixelate(Screen<QNBlurVC>& screen, const std::string& name, const std::string& entry) {
    auto& tool = *screen.tool;
    chooseEntry(*tool.filterListView(), entry);
    if (!tool.currFilterEffect() || tool.currFilterEffect()->effectTitle != entry) return false;
    for (int round = 0; round < 3; ++round) {
        const long across = maskWidth(tool.shapeMaskImage());
        if (across <= 0) return false;
        if (std::abs(across - 400) <= 2) break;
        tool.shapeGadgetView()->setScale(tool.shapeGadgetView()->scale() * 400.0 / double(across));
        tool.updateShapeMask();
    }
    screen.driver.advance(0.2);
    setups[name].mask = greyMask(tool.shapeMaskImage(), name);
    setups[name].area.size.width = double(maskWidth(tool.shapeMaskImage()));
    return !setups[name].mask.empty();
}

// A finger on `from`, moved by `offset` evenly over `seconds` of wall-clock
// time (the player and the recorder follow the wall clock), held until
// `done` or 20 s more, and lifted.
void dragInRealTime(bench::ToolScreen& screen, CGPoint from, CGPoint offset, double seconds,
                    const std::function<bool()>& done) {
    auto& window = *screen.window;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    window.sendTouch(1, UITouchPhaseBegan, from);
    screen.driver.step();
    CGPoint at = from;
    while (elapsed() < seconds) {
        const double f = std::min(1.0, elapsed() / seconds);
        at = {from.x + offset.x * f, from.y + offset.y * f};
        window.sendTouch(1, UITouchPhaseMoved, at);
        screen.driver.runUntil([&] { return false; }, 1.0 / 30);
    }
    at = {from.x + offset.x, from.y + offset.y};
    window.sendTouch(1, UITouchPhaseMoved, at);
    screen.driver.runUntil(done, 20);
    window.sendTouch(1, UITouchPhaseEnded, at);
    screen.driver.step();
}

// The play-speed slider at its fastest, let go.
void recordAtSpeedTwo(QNPathRecordingVC& tool) {
    tool.playSpeedSlider()->setValue(2);
    tool.didChangedPlaySpeed();
}

bool playedToTheEnd(QNPathRecordingVC& tool) {
    auto player = tool.playerView() ? tool.playerView()->player() : nullptr;
    return player && CMTimeGetSeconds(player->currentTime()) >= CMTimeGetSeconds(tool.srcAsset()->duration()) - 0.1;
}

// The lens (first shape) moved a little by its handle, then held while the
// whole clip plays at speed 2.
bool setUpMagnifier(Screen<QNMagnifierVC>& screen, const std::string& name) {
    auto& tool = *screen.tool;
    recordAtSpeedTwo(tool);
    dragInRealTime(screen, screen.driver.centreOf(*tool.recorder()->moveHandler()), {-12, -8}, 0.3,
                   [&] { return playedToTheEnd(tool); });
    screen.driver.advance(0.2);
    auto filter = tool.currentMagnifierFilter();
    if (!tool.recorder()->hasSection() || !filter) return false;
    Setup& s = setups[name];
    s.start = *tool.recorder()->startBlurTime();
    s.stop = *tool.recorder()->endBlurTime();
    s.area = tool.cropPartRect();
    s.display = filter->displayRegion();
    s.mask = greyMask(filter->shapeMaskImage(), name);
    return tool.displayLocationType() == 0 && !s.mask.empty();
}

// Mosaic1 in the shape frame, put near the left edge and dragged right along
// a straight line while the whole clip plays at speed 2.
bool setUpPixelatePlus(Screen<QNMoveBlurVC>& screen, const std::string& name) {
    auto& tool = *screen.tool;
    chooseEntry(*tool.filterListView(), "Mosaic1");
    if (!tool.currFilterEffect() || tool.currFilterEffect()->effectTitle != "Mosaic1") return false;
    const CGSize cover = tool.coverView()->bounds().size;
    const CGPoint left = tool.coverView()->convertPointToView({cover.width * 0.2, cover.height * 0.5}, nullptr);
    screen.driver.drag(screen.driver.centreOf(*tool.blurGadgetView()), left, 20);
    screen.driver.advance(0.2);
    recordAtSpeedTwo(tool);
    Setup& s = setups[name];
    s.area = tool.cropPartRect();
    dragInRealTime(screen, screen.driver.centreOf(*tool.recorder()->moveHandler()), {cover.width * 0.5, 0}, 5.2,
                   [&] { return playedToTheEnd(tool); });
    screen.driver.advance(0.2);
    if (!tool.recorder()->hasSection()) return false;
    s.end = tool.cropPartRect();
    s.start = *tool.recorder()->startBlurTime();
    s.stop = *tool.recorder()->endBlurTime();
    s.mask = greyMask(tool.shapeBlurMaskImage(), name);
    return !s.mask.empty() && s.end.origin.x > s.area.origin.x;
}

// The export composition as done builds it, after the preview has drained.
template <class Tool>
void exportScreen(benchmark::State& state, const std::string& name, Screen<Tool>& screen) {
    screen.tool->drainPreview();
    screen.tool->buildComposition();
    sides().exportComposition(state, "tool", name, screen.tool->composition(), screen.tool->videoComposition());
}

// Sets the case's screen up; exports it when `exporting`.
bool runScreen(benchmark::State& state, const std::string& name, bool exporting) {
    if (name == "Mosaic1Circle" || name == "GaussianBlurCircle") {
        Screen<QNBlurVC> screen("QNBlurVC");
        if (!setUpPixelate(screen, name, name == "Mosaic1Circle" ? "Mosaic1" : "GaussianBlur")) return false;
        state.counters["circle_px"] = setups[name].area.size.width;
        if (exporting) exportScreen(state, name, screen);
    } else if (name == "MagnifierTopLeft") {
        Screen<QNMagnifierVC> screen("QNMagnifierVC");
        if (!setUpMagnifier(screen, name)) return false;
        state.counters["lens_px"] = setups[name].area.size.width;
        state.counters["recorded_s"] = setups[name].stop - setups[name].start;
        if (exporting) exportScreen(state, name, screen);
    } else if (name == "PixelatePlusPath") {
        Screen<QNMoveBlurVC> screen("QNMoveBlurVC");
        if (!setUpPixelatePlus(screen, name)) return false;
        state.counters["path_px"] = setups[name].end.origin.x - setups[name].area.origin.x;
        state.counters["recorded_s"] = setups[name].stop - setups[name].start;
        if (exporting) exportScreen(state, name, screen);
    }
    return true;
}

void BM_Plain(benchmark::State& state, std::string name) { sides().plainExport(state, name, clip1080()); }

void BM_Tool(benchmark::State& state, std::string name) {
    if (!runScreen(state, name, true)) state.SkipWithError("the screen could not be set up");
}

// The command with the mask and places the screen set up (set up again when
// the tool's side did not run).
void BM_FFmpeg(benchmark::State& state, std::string name) {
    if (!setups.count(name) && !runScreen(state, name, false)) {
        state.SkipWithError("the screen could not be set up");
        return;
    }
    const Setup& s = setups[name];
    const std::string inputs =
        "-i " + bench::shellQuoted(clip1080()) + " -loop 1 -i " + bench::shellQuoted(s.mask) + " -filter_complex ";
    const std::string section = "enable=between(t\\," + decimal(s.start) + "\\," + decimal(s.stop) + ")";
    std::string graph;
    if (name == "Mosaic1Circle" || name == "GaussianBlurCircle") {
        const std::string treat = name == "Mosaic1Circle" ? "scale=iw/15:-1,scale=1920:1080:flags=neighbor"
                                                          : "gblur=sigma=19:sigmaV=11";
        graph = "[0:v]split[a][b];[b]" + treat + "[m];[m][1:v]alphamerge[p];[a][p]overlay=shortest=1[v]";
    } else if (name == "MagnifierTopLeft") {
        const CGRect a = s.area, d = s.display;
        graph = "[0:v]split[a][b];[b]crop=" + n(a.size.width) + ":" + n(a.size.height) + ":" + n(a.origin.x) + ":" +
                n(a.origin.y) + ",scale=" + n(d.size.width) + ":" + n(d.size.height) + "[z];[1:v]scale=" +
                n(d.size.width) + ":" + n(d.size.height) + "[k];[z][k]alphamerge[p];[a][p]overlay=" + n(d.origin.x) +
                ":" + n(d.origin.y) + ":shortest=1:" + section + "[v]";
    } else if (name == "PixelatePlusPath") {
        // The frame's corner moves evenly from its place at the start to its
        // place at the end over the recorded stretch.
        const double span = std::max(0.04, s.stop - s.start);
        auto along = [&](double from, double to) {
            return "(" + decimal(from) + "+" + decimal(to - from) + "*(t-" + decimal(s.start) + ")/" + decimal(span) + ")";
        };
        const std::string x = along(s.area.origin.x, s.end.origin.x), y = along(s.area.origin.y, s.end.origin.y);
        graph = "[0:v]split[a][b];[b]scale=iw/15:-1,scale=1920:1080:flags=neighbor,crop=" + n(s.area.size.width) + ":" +
                n(s.area.size.height) + ":x=" + x + ":y=" + y + "[m];[1:v]scale=" + n(s.area.size.width) + ":" +
                n(s.area.size.height) + "[k];[m][k]alphamerge[p];[a][p]overlay=x=" + x + ":y=" + y +
                ":shortest=1:" + section + "[v]";
    }
    sides().command(state, name, inputs + "'" + graph + "' -map '[v]' -map 0:a");
}

const std::vector<std::string> kCases = {"Mosaic1Circle", "GaussianBlurCircle", "MagnifierTopLeft", "PixelatePlusPath"};

}  // namespace

int main(int argc, char** argv) {
    return bench::runSideBySide(argc, argv, sides(), kCases, BM_Plain, BM_Tool, BM_FFmpeg);
}
