// Exports of the tools that mix a second picture in (Blend, Chromakey), each
// on its own screen in a phone-sized window, set up as a user would, side by
// side in one run with the plain export of the same clip and the ffmpeg
// command doing the same job; 10 s 1080p30 with sound, the export preset's
// encoding both ways:
//   MultiplyPhoto: a 1920x1080 photo over the whole frame, Multiply at 0.9,
//     vs -loop 1 -i photo, scale and blend=all_mode=multiply:all_opacity=0.9;
//   MultiplyVideo: a second 1080p video over the whole frame, the same mode,
//     vs blend of the two;
//   ChromakeyOverVideo: a grey figure on pure green, the green tapped, a
//     video behind, vs chromakey=0x00FF00:0.2:0.1 and overlay.
// The screens mix in RGB, so the commands' blend runs on planar RGB (blend on
// YUV would multiply the chroma planes too, another picture); ffmpeg's
// chromakey works on YUV distances, the screen's keyer on its own measure,
// which the PSNR column shows. Peak memory is each side's own; the ratios
// (wall and CPU, tool / plain and tool / ffmpeg) are printed at the end.
//
// Run headless, on all cores and on two (`taskset -c 2,3`, LP_NUM_THREADS=2), with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
#include "bench/SideBySideExport.h"
#include "bench/ToolScreenBench.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tools/effects/blend/QNBlendModeListView.h"
#include "tools/effects/blend/QNBlendVC.h"
#include "tools/effects/chromakey/QNChromakeyFilter.h"
#include "tools/effects/chromakey/QNChromakeyVC.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() { return bench::workFolder("second-source"); }
fs::path clip1080() { return bench::toneClip(folder(), 1920, 1080); }

bench::SideBySideExports& sides() {
    static bench::SideBySideExports exports(folder());
    return exports;
}

// A still to multiply with: colour bands and a fractal, 1920x1080.
fs::path photo() {
    return bench::ffmpegClip(folder() / "photo-1080p.png",
                             "-f lavfi -i mandelbrot=size=1920x1080:rate=1 -frames:v 1");
}

// A second 1080p30 video, 10 s, without sound.
fs::path secondVideo() {
    return bench::ffmpegClip(folder() / "second-1080p30-10s.mp4",
                             "-f lavfi -i testsrc=size=1920x1080:rate=30:duration=10 -c:v libx264 -preset veryfast "
                             "-crf 20 -pix_fmt yuv420p");
}

// A grey figure moving right on pure green, with a 440 Hz tone.
fs::path greenScreenClip() {
    return bench::ffmpegClip(
        folder() / "green-1080p30-10s.mp4",
        "-f lavfi -i color=c=0x00FF00:size=1920x1080:rate=30:duration=10 -f lavfi -i color=c=0x808080:size=300x600:rate=30 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
        "-filter_complex '[0:v][1:v]overlay=x=200+4*n:y=240:shortest=1,format=yuv420p[v]' -map '[v]' -map 2:a "
        "-c:v libx264 -preset veryfast -crf 20 -c:a aac -ac 2 -shortest");
}

fs::path sourceOf(const std::string& name) { return name == "ChromakeyOverVideo" ? greenScreenClip() : clip1080(); }

template <class Tool>
struct Screen : bench::ToolScreen {
    std::shared_ptr<Tool> tool;
    Screen(const std::string& vcClassName, const fs::path& path)
        : bench::ToolScreen(vcClassName, 0, path), tool(as<Tool>()) {}
    // The filter slot outlives the screen; a GL filter left in it would be
    // destroyed after the GL context at exit.
    ~Screen() { QNBaseFilter::setCurrFilter(nullptr); }
};

// The mode from the list, then the opacity slider moved to `opacity` and let go.
bool multiplyAt(Screen<QNBlendVC>& screen, double opacity) {
    for (const auto& button : screen.tool->blendModeListView()->buttons())
        if (button->titleLabel()->text() == "Multiply") screen.tool->blendModeListView()->didSelected(*button);
    screen.tool->onChangingOpacity(opacity);
    screen.tool->finishChangedOpacity();
    screen.driver.advance(0.2);
    return screen.tool->blendMode() && screen.tool->blendMode()->name == "Multiply" && screen.tool->getCurrBlendFilter();
}

// The export composition as done builds it, after the preview has drained.
template <class Tool>
void exportScreen(benchmark::State& state, const std::string& name, Screen<Tool>& screen) {
    screen.tool->drainPreview();
    screen.tool->buildComposition(true);
    sides().exportComposition(state, "tool", name, screen.tool->composition(), screen.tool->videoComposition());
}

void BM_Plain(benchmark::State& state, std::string name) { sides().plainExport(state, name, sourceOf(name)); }

void BM_Tool(benchmark::State& state, std::string name) {
    if (name == "MultiplyPhoto" || name == "MultiplyVideo") {
        Screen<QNBlendVC> screen("QNBlendVC", clip1080());
        if (name == "MultiplyPhoto")
            screen.tool->addImage(UIImage::imageWithContentsOfFile(photo()));
        else
            screen.tool->addVideo(AVURLAsset::URLAssetWithURL(secondVideo().string()));
        screen.driver.advance(0.2);
        if (!multiplyAt(screen, 0.9)) {
            state.SkipWithError("Multiply could not be chosen");
            return;
        }
        const CGRect region = screen.tool->blendRegion();
        state.counters["region_w"] = region.size.width;
        state.counters["region_h"] = region.size.height;
        exportScreen(state, name, screen);
    } else if (name == "ChromakeyOverVideo") {
        Screen<QNChromakeyVC> screen("QNChromakeyVC", greenScreenClip());
        // The tap on the green near the top-left corner takes the key colour.
        const auto& layer = *screen.tool->blendContainerView();
        const CGSize size = layer.bounds().size;
        screen.driver.tapAt(layer.convertPointToView({size.width * 0.05, size.height * 0.1}, nullptr));
        screen.driver.advance(0.2);
        screen.tool->addVideo(AVURLAsset::URLAssetWithURL(clip1080().string()));
        screen.driver.advance(0.2);
        if (!screen.tool->getCurrChromakeyFilter() || screen.tool->blendAssetType() != 2) {
            state.SkipWithError("the key colour or the background could not be set");
            return;
        }
        state.counters["key_green"] = QNChromakeyFilter::keyColor()[1];
        exportScreen(state, name, screen);
    }
}

void BM_FFmpeg(benchmark::State& state, std::string name) {
    const std::string input = "-i " + bench::shellQuoted(sourceOf(name)) + " ";
    auto multiply = [&](const std::string& second, const std::string& fit) {
        sides().command(state, name,
                        input + second + " -filter_complex '[0:v]format=gbrp[a];[1:v]" + fit +
                            "format=gbrp[b];[a][b]blend=all_mode=multiply:all_opacity=0.9:shortest=1,format=yuv420p[v]' "
                            "-map '[v]' -map 0:a");
    };
    if (name == "MultiplyPhoto") {
        multiply("-loop 1 -i " + bench::shellQuoted(photo()), "scale=1920:1080,");
    } else if (name == "MultiplyVideo") {
        multiply("-i " + bench::shellQuoted(secondVideo()), "");
    } else if (name == "ChromakeyOverVideo") {
        sides().command(state, name,
                        input + "-i " + bench::shellQuoted(clip1080()) +
                            " -filter_complex '[0:v]chromakey=0x00FF00:0.2:0.1[k];[1:v][k]overlay[v]' "
                            "-map '[v]' -map 0:a");
    }
}

const std::vector<std::string> kCases = {"MultiplyPhoto", "MultiplyVideo", "ChromakeyOverVideo"};

}  // namespace

int main(int argc, char** argv) {
    return bench::runSideBySide(argc, argv, sides(), kCases, BM_Plain, BM_Tool, BM_FFmpeg);
}
