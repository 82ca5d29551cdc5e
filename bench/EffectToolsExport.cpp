// Exports of the effect tools against the ffmpeg command doing the same look,
// side by side in one run: a 10 s 1080p30 clip with sound, written at the
// export preset's settings (libx264 veryfast, CRF 18, AAC) both ways.
//   BM_FFmpegCommand/<look>: ffmpeg -i clip -filter_complex <peer filter>
//     with the preset's encoding (bench::kPresetEncoding)
//   BM_ToolExport/<look>: the tool's road: the catalogue entry's filter as the
//     current filter, bound to the source, a composition of the clip's video
//     and sound with one instruction through the tool's compositor, exported
//     by the tools' session exporter.
//   BM_ToolExportShader/<look>: the same with the filter drawn by its own
//     shader on every frame (a wrapper that does not say it is pointwise),
//     so the colour cube's gain is measured in the same run.
// Looks and peers: Brightness, Contrast, Saturation vs eq; Hue vs hue; Invert
// vs negate; Sepia vs colorchannelmixer; Bulge vs lenscorrection; Common
// mirror vs split, crop, hflip, overlay. The ratios are printed at the end,
// of wall time and of CPU time (user + system, of the ffmpeg child and of
// this process): on a machine busy with other work the CPU ratio moves less.
//   BM_OpenFilterColdCache / BM_OpenFilterWarmCache: from pushing the Filter
//     screen to its strip showing every visible cell's preview, with the
//     preview folder emptied first or kept.
// Run headless, on 8 cores and under `taskset -c 0,1`, with
//   EGL_PLATFORM=surfaceless MESA_GLES_VERSION_OVERRIDE=2.0 SDL_VIDEODRIVER=offscreen
//   SDL_AUDIODRIVER=dummy set for bench_EffectToolsExport.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tools/effects/QNEffectCompositors.h"
#include "tools/effects/QNFilterListView.h"
#include "tools/effects/QNFilterVC.h"
#include "widgets/cells/QNFilterPreviewCell.h"

namespace fs = std::filesystem;

namespace {

enum class List { Colour, Distortion, Mirror };

struct Look {
    const char* name;
    List list;
    const char* title;     // the catalogue entry
    const char* property;  // set to value; nullptr keeps the filter's own values
    double value;
    const char* peerFilter;  // the ffmpeg filter graph doing the same
};

const Look kLooks[] = {
    {"Brightness", List::Colour, "Brightness", "brightness", 0.2, "eq=brightness=0.2"},
    {"Contrast", List::Colour, "Contrast", "contrast", 1.5, "eq=contrast=1.5"},
    {"Saturation", List::Colour, "Saturation", "saturation", 1.5, "eq=saturation=1.5"},
    {"Hue", List::Colour, "Hue", "angle", 1.5708, "hue=h=90"},
    {"Invert", List::Colour, "Invert", nullptr, 0, "negate"},
    {"Sepia", List::Colour, "Sepia", "intensity", 1.0,
     "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131"},
    {"Bulge", List::Distortion, "Bulge", nullptr, 0, "lenscorrection=k1=-0.25:k2=0"},
    {"CommonMirror", List::Mirror, "Common", nullptr, 0,
     "split[a][b];[b]crop=iw/2:ih:iw/2:0,hflip[m];[a][m]overlay=0:0"},
};

// Wall seconds of each side's last run, by look, for the ratios.
std::map<std::string, double> peerSeconds, toolSeconds, shaderSeconds;
std::map<std::string, double> peerCpuSeconds, toolCpuSeconds, shaderCpuSeconds;

QNFilterEffectPtr entryOf(const Look& look) {
    const auto entries = look.list == List::Colour       ? QNFilterResHandler::getFilterEffectListOfColor()
                         : look.list == List::Distortion ? QNFilterResHandler::getFilterEffectListOfDistortion()
                                                         : QNFilterResHandler::getFilterEffectListOfMirror();
    for (const auto& entry : entries)
        if (entry->effectTitle == look.title) return entry;
    return nullptr;
}

const char* compositorOf(const Look& look) {
    return look.list == List::Distortion ? "QNDistortVideoCompositor"
           : look.list == List::Mirror   ? "QNMirrorVideoCompositor"
                                         : "PPFilterVideoCompositor";
}

const fs::path& workFolder() { return bench::workFolder("effects"); }

fs::path clip1080() { return bench::toneClip(workFolder(), 1920, 1080); }

void BM_FFmpegCommand(benchmark::State& state, size_t lookIndex) {
    const Look& look = kLooks[lookIndex];
    const fs::path source = clip1080();
    const fs::path out = workFolder() / "ffmpeg.mp4";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::cpuSeconds(RUSAGE_CHILDREN);
        const std::string command = "ffmpeg -y -loglevel error -i '" + source.string() + "' -filter_complex '" +
                                    look.peerFilter + "' " + bench::kPresetEncoding + " '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        peerSeconds[look.name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peerCpuSeconds[look.name] = bench::cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    }
    state.counters["fps"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void toolExport(benchmark::State& state, size_t lookIndex, bool shaderOnly) {
    const Look& look = kLooks[lookIndex];
    PPRegisterVideoCompositorClasses();
    QNRegisterEffectCompositorClasses();
    const fs::path out = workFolder() / (shaderOnly ? "tool-shader.mp4" : "tool.mp4");
    auto source = AVURLAsset::URLAssetWithURL(clip1080().string());
    const auto entry = entryOf(look);
    auto filter = entry ? QNFilterResHandler::getFilterByFilterEffect(entry) : nullptr;
    if (!filter || (look.property && !filter->setValue(look.property, look.value))) {
        state.SkipWithError("no such look");
        return;
    }
    if (shaderOnly) filter = std::make_shared<bench::ShaderOnlyFilter>(filter);
    bench::bindFilterToSource(filter, source);
    QNBaseFilter::setCurrFilter(filter);

    auto composition = AVMutableComposition::composition();
    auto track = PPVideoUtils::addVideoAsset(source, composition);
    PPVideoUtils::addAudioAsset(source, composition);
    auto instruction = PPVideoCompositionInstruction::initTrackID(
        kCMPersistentTrackID_Invalid, {track->trackID()}, CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundTrackID(track->trackID());
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(source));
    videoComposition->setFrameDuration(CMTimeMake(1, 30));
    videoComposition->setInstructions({instruction});
    videoComposition->setCustomVideoCompositorClass(compositorOf(look));

    for (auto _ : state) {
        fs::remove(out);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::cpuSeconds(RUSAGE_SELF);
        if (!bench::sessionExport(composition, videoComposition, out.string(), 600)) {
            state.SkipWithError("the export failed");
            break;
        }
        (shaderOnly ? shaderSeconds : toolSeconds)[look.name] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (shaderOnly ? shaderCpuSeconds : toolCpuSeconds)[look.name] = bench::cpuSeconds(RUSAGE_SELF) - cpuStart;
    }
    QNBaseFilter::setCurrFilter(nullptr);
    state.counters["fps"] = benchmark::Counter(300.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ToolExport(benchmark::State& state, size_t lookIndex) { toolExport(state, lookIndex, false); }
void BM_ToolExportShader(benchmark::State& state, size_t lookIndex) { toolExport(state, lookIndex, true); }

// Every visible cell of the strip has its preview.
bool stripShown(const QNFilterVC& screen) {
    const auto& list = screen.filterListView();
    if (!list) return false;
    const auto cells = list->collectionView()->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto preview = std::dynamic_pointer_cast<QNFilterPreviewCell>(cell);
        if (!preview || !preview->imageView()->image()) return false;
    }
    return true;
}

void openFilter(benchmark::State& state, bool emptyCache) {
    workFolder();
    registerToolScreens();
    const fs::path clip = clip1080();
    auto source = AVURLAsset::URLAssetWithURL(clip.string());
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 812));
    UIDriver driver(window);
    auto home = std::make_shared<UIViewController>();
    auto navigation = UINavigationController::create(home);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    driver.advance(0.1);
    const fs::path previews = QNFilterResHandler::getPreviewImageDir();
    for (auto _ : state) {
        state.PauseTiming();
        if (emptyCache) fs::remove_all(previews);
        auto screen = std::dynamic_pointer_cast<QNFilterVC>(makeToolScreen(
            "QNFilterVC", QNToolScreenSource{source, 2, clip.string(), clip.filename().string(), "Filter"}));
        if (!screen) {
            state.SkipWithError("no Filter screen");
            return;
        }
        state.ResumeTiming();
        navigation->pushViewController(screen, false);
        driver.runUntil([&] { return stripShown(*screen); }, 60);
        if (!stripShown(*screen)) state.SkipWithError("the strip never showed its previews");
        state.PauseTiming();
        navigation->popToRootViewControllerAnimated(false);
        driver.advance(0.05);
        QNBaseFilter::setCurrFilter(nullptr);
        state.ResumeTiming();
    }
}

void BM_OpenFilterColdCache(benchmark::State& state) { openFilter(state, true); }
void BM_OpenFilterWarmCache(benchmark::State& state) { openFilter(state, false); }

}  // namespace

BENCHMARK(BM_OpenFilterColdCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenFilterWarmCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    // Each look's two sides run one after the other, so a change in the
    // machine's load touches both.
    for (size_t i = 0; i < std::size(kLooks); ++i) {
        const std::string name = kLooks[i].name;
        benchmark::RegisterBenchmark(("BM_FFmpegCommand/" + name).c_str(), BM_FFmpegCommand, i)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ToolExport/" + name).c_str(), BM_ToolExport, i)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        if (kLooks[i].list == List::Colour) {
            benchmark::RegisterBenchmark(("BM_ToolExportShader/" + name).c_str(), BM_ToolExportShader, i)
                ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const std::map<std::string, double>& side, const std::map<std::string, double>& peer,
                    const char* name) {
        const auto a = side.find(name), b = peer.find(name);
        if (a == side.end() || b == peer.end() || b->second <= 0) return std::string("     -");
        char text[32];
        std::snprintf(text, sizeof text, "%6.2f", a->second / b->second);
        return std::string(text);
    };
    std::printf("\nTool / ffmpeg (the shader columns draw each frame through the look's shader)\n");
    std::printf("%-14s %8s %8s %8s %8s %8s %8s\n", "look", "ffmpeg s", "wall", "cpu", "ffmpeg cpu", "shader wall",
                "shader cpu");
    for (const Look& look : kLooks) {
        if (!peerSeconds.count(look.name)) continue;
        std::printf("%-14s %8.2f %8s %8s %8.2f %8s %8s\n", look.name, peerSeconds[look.name],
                    ratio(toolSeconds, peerSeconds, look.name).c_str(),
                    ratio(toolCpuSeconds, peerCpuSeconds, look.name).c_str(), peerCpuSeconds[look.name],
                    ratio(shaderSeconds, peerSeconds, look.name).c_str(),
                    ratio(shaderCpuSeconds, peerCpuSeconds, look.name).c_str());
    }
    return 0;
}
