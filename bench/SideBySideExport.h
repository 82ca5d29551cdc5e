#pragma once
// Export figures of a tool set side by side with the plain export of the same
// clip and the ffmpeg command doing the same job, in one run: wall seconds,
// CPU seconds and each side's own peak memory, kept by side ("plain", "tool",
// "ffmpeg"), case and round; at the end a table of the tool's ratios and how
// alike the tool's and the command's outputs are (PSNR over every frame).
// Each side starts after the same few seconds of rest, so none finds the
// memory warmer than another. With several rounds the sides of a case run
// interleaved, round after round, and each ratio is taken within a round (the
// runs next to each other share the machine's load), then given as the median
// and the range over rounds.
// Header-only, for the export benchmarks of the tool screens.
#include "bench/BenchSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CVPixelBuffer.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/common/QNOverlayItemsVC.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/overlay/QNStickerView.h"

namespace bench {

struct ExportFigures {
    double wall = 0, cpu = 0, peakMB = 0;
};

inline std::string shellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The even whole number of pixels nearest, as the encoders want sizes.
inline int even(double pixels) { return static_cast<int>(std::lround(pixels / 2)) * 2; }

// A picture laid over the video by ffmpeg: its input options and file, its
// size and top-left corner in output pixels.
struct OverlayPicture {
    std::string inputOptions;
    std::filesystem::path file;
    int width = 0, height = 0, x = 0, y = 0;
};

// Where an upright item of the screen lands in the output, drawn from `file`.
inline OverlayPicture overlayPictureOf(QNOverlayItemsVC& screen, const QNStickerView& item,
                                       const std::filesystem::path& file, const std::string& inputOptions = "") {
    const double r = screen.ratioOfPixel2Point();
    const CGSize s = item.bounds().size;
    const CGPoint c = item.center();
    return {inputOptions, file, even(s.width * r), even(s.height * r), int((c.x - s.width / 2) * r),
            int((c.y - s.height / 2) * r)};
}

// ffmpeg's inputs and graph for the clip with each picture scaled and
// overlaid in turn (`overlayOptions` appended to each overlay), then the
// clip's sound.
inline std::string chainedOverlays(const std::filesystem::path& clip, const std::vector<OverlayPicture>& pictures,
                                   const std::string& overlayOptions = "") {
    std::string inputs = "-i " + shellQuoted(clip) + " ", graph, last = "[0:v]";
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        const std::string n = std::to_string(i + 1);
        inputs += p.inputOptions + (p.inputOptions.empty() ? "" : " ") + "-i " + shellQuoted(p.file) + " ";
        graph += "[" + n + ":v]scale=" + std::to_string(p.width) + ":" + std::to_string(p.height) + "[s" + n + "];" +
                 last + "[s" + n + "]overlay=" + std::to_string(p.x) + ":" + std::to_string(p.y) + overlayOptions +
                 "[o" + n + "]" + (i + 1 < pictures.size() ? ";" : "");
        last = "[o" + n + "]";
    }
    return inputs + "-filter_complex '" + graph + "' -map '" + last + "' -map 0:a";
}

inline bool writePNG(const std::shared_ptr<const UIImage>& image, const std::filesystem::path& path) {
    const std::string png = image ? UIImagePNGRepresentation(image) : std::string();
    return !png.empty() && static_cast<bool>(std::ofstream(path, std::ios::binary) << png);
}

// The screen's whole overlay at time 0 (everything its composition lays over
// the video), drawn once by the layer renderer over clear at the output's
// size, cut to the even-edged box that holds its ink and written to `file`:
// the picture and where it lands. Width 0 when nothing could be drawn.
inline OverlayPicture overlayPictureOfComposition(const QNToolFrameVC& screen, const std::filesystem::path& file) {
    const auto& composition = screen.videoComposition();
    const auto tool = composition ? composition->animationTool() : nullptr;
    const auto renderer = CARenderer::create();
    const CGSize size = composition ? composition->renderSize() : CGSizeZero;
    const int width = int(size.width), height = int(size.height);
    CVPixelBufferRef target;
    if (!tool || !renderer || width <= 0 || height <= 0 ||
        CVPixelBufferCreate(size_t(width), size_t(height), kCVPixelFormatType_32BGRA, &target) != kCVReturnSuccess)
        return {};
    CARenderer::Options options;
    options.scale = double(width) / tool->animationLayer()->bounds().size.width;
    options.flipped = true;
    options.videoLayer = tool->videoLayer().get();
    if (!renderer->render(tool->animationLayer(), 0, target, options)) return {};
    const uint8_t* pixels = target->baseAddressOfPlane(0);
    const size_t stride = target->bytesPerRowOfPlane(0);
    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(y) * stride + size_t(x) * 4 + 3] != 0)
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    if (x1 <= x0 || y1 <= y0) return {};
    x0 &= ~1, y0 &= ~1, x1 = std::min(width, (x1 + 1) & ~1), y1 = std::min(height, (y1 + 1) & ~1);
    std::vector<uint8_t> ink;
    ink.reserve(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    for (int y = y0; y < y1; ++y)
        ink.insert(ink.end(), pixels + size_t(y) * stride + size_t(x0) * 4, pixels + size_t(y) * stride + size_t(x1) * 4);
    if (!writePNG(UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(size_t(x1 - x0), size_t(y1 - y0), std::move(ink))),
                  file))
        return {};
    return {"", file, x1 - x0, y1 - y0, x0, y0};
}

class SideBySideExports {
public:
    explicit SideBySideExports(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path output(const std::string& side, const std::string& name) const {
        return folder_ / (side + "-" + name + ".mp4");
    }

    // The composition through the tools' session exporter; the figures of the last iteration.
    void exportComposition(benchmark::State& state, const std::string& side, const std::string& name,
                           const std::shared_ptr<AVAsset>& composition,
                           const std::shared_ptr<AVMutableVideoComposition>& videoComposition) {
        if (!composition || !videoComposition) {
            state.SkipWithError("no composition");
            return;
        }
        const auto out = output(side, name);
        ExportFigures f;
        restBeforeRun();
        for (auto _ : state) {
            std::filesystem::remove(out);
            resetPeakMemory();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuSeconds(RUSAGE_SELF);
            if (!sessionExport(composition, videoComposition, out.string(), 900)) {
                state.SkipWithError("the export failed");
                return;
            }
            f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            f.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
            f.peakMB = peakMemoryMB();
        }
        keep(state, side, name, f);
    }

    // The screen as its own export finds it: its player held still (a
    // playing preview would share the processor) and its opening work (its
    // thumbnail strips) done, as a user who has placed the items finds it:
    // the process idle for half a second. Idle counts the time its threads
    // waited for a processor as well as the time they ran: on a crowded
    // machine a starved decoder uses little processor time, yet is not done.
    static void settle(QNToolFrameVC& screen) {
        if (screen.playerView()) screen.playerView()->holdStill();
        auto last = std::chrono::steady_clock::now();
        double lastCpu = cpuSeconds(RUSAGE_SELF);
        auto lastWaits = runQueueWaitSeconds();
        NSRunLoop::mainRunLoop().runUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                const double wall = std::chrono::duration<double>(now - last).count();
                if (wall < 0.5) return false;
                const double cpu = cpuSeconds(RUSAGE_SELF), waited = runQueueWaitSince(lastWaits);
                const bool idle = cpu - lastCpu + waited < 0.1 * wall;
                last = now, lastCpu = cpu, lastWaits = runQueueWaitSeconds();
                return idle;
            },
            60);
    }

    // The screen's composition, the screen settled first.
    void exportScreen(benchmark::State& state, const std::string& name, QNToolFrameVC& screen) {
        settle(screen);
        exportComposition(state, "tool", name, screen.composition(), screen.videoComposition());
        // The route the overlay took: drawn whole apart from the video (once
        // for a still overlay), blended from its layers' pictures per frame,
        // or neither (every frame drawn whole with the video).
        if (const auto& composition = screen.videoComposition())
            if (const auto& tool = composition->animationTool()) {
                state.counters["overlay_draws"] = double(tool->overlayDrawCount());
                state.counters["sprite_frames"] = double(tool->spriteFrameCount());
            }
    }

    // The source's video upright and its sound, without any effect.
    void plainExport(benchmark::State& state, const std::string& name, const std::filesystem::path& source) {
        auto built = QNBuildSourceOverlayComposition(AVURLAsset::URLAssetWithURL(source.string()), 30, CALayer::layer());
        if (built.videoComposition) built.videoComposition->setAnimationTool(nullptr);
        exportComposition(state, "plain", name, built.composition, built.videoComposition);
    }

    // `ffmpeg <arguments> <the preset's encoding> out` under /usr/bin/time,
    // which reports the command's own peak (a child of this process would
    // inherit its high-water mark).
    void command(benchmark::State& state, const std::string& name, const std::string& arguments) {
        const auto out = output("ffmpeg", name);
        const auto peakFile = folder_ / "ffmpeg-peak.txt";
        const std::string line = "/usr/bin/time -f %M -o " + shellQuoted(peakFile) + " ffmpeg -y -v error " +
                                 arguments + " " + kPresetEncoding + " " + shellQuoted(out);
        ExportFigures f;
        restBeforeRun();
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
            if (std::system(line.c_str()) != 0) {
                state.SkipWithError(("failed: " + line).c_str());
                return;
            }
            f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            f.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
            std::ifstream peak(peakFile);
            double kilobytes = 0;
            peak >> kilobytes;
            f.peakMB = kilobytes / 1024.0;
        }
        keep(state, "ffmpeg", name, f);
    }

    // One line per case that ran: the medians of seconds, MB and CPU seconds
    // over the rounds, the tool's ratios (median and range of the ratios
    // within each round) and the PSNR of the tool's output against the command's.
    void printTable(const char* title, const std::vector<std::string>& cases) {
        std::printf("\n%s\n", title);
        std::printf("%-20s %2s %7s %7s %8s | %7s %7s %7s | %9s %8s %10s | %-16s %-16s %-16s %-16s %-16s | %7s\n", "case",
                    "n", "plain s", "tool s", "ffmpeg s", "plainMB", "toolMB", "ffmpgMB", "plain cpu", "tool cpu",
                    "ffmpeg cpu", "/plain", "/plain cpu", "/ffmpeg", "/ffmpeg cpu", "peak /plain", "PSNR dB");
        for (const auto& name : cases) {
            const auto& tool = figures_["tool"][name];
            if (tool.empty()) continue;
            const auto& plain = figures_["plain"][name];
            const auto& ffmpeg = figures_["ffmpeg"][name];
            const ExportFigures p = figureOf("plain", name), t = figureOf("tool", name), f = figureOf("ffmpeg", name);
            std::printf("%-20s %2zu %7.2f %7.2f %8.2f | %7.0f %7.0f %7.0f | %9.2f %8.2f %10.2f | %-16s %-16s %-16s %-16s "
                        "%-16s | %7s\n",
                        name.c_str(), tool.size(), p.wall, t.wall, f.wall, p.peakMB, t.peakMB, f.peakMB, p.cpu, t.cpu,
                        f.cpu, ratios(tool, plain, &ExportFigures::wall).c_str(),
                        ratios(tool, plain, &ExportFigures::cpu).c_str(), ratios(tool, ffmpeg, &ExportFigures::wall).c_str(),
                        ratios(tool, ffmpeg, &ExportFigures::cpu).c_str(),
                        ratios(tool, plain, &ExportFigures::peakMB).c_str(), psnr(name).c_str());
        }
    }

    // The median of each figure a side kept for a case over its rounds; zeros when it did not run.
    ExportFigures figureOf(const std::string& side, const std::string& name) {
        const auto found = figures_[side].find(name);
        if (found == figures_[side].end() || found->second.empty()) return {};
        auto median = [&](double ExportFigures::*field) {
            std::vector<double> values;
            for (const auto& f : found->second) values.push_back(f.*field);
            return bench::median(values);
        };
        return {median(&ExportFigures::wall), median(&ExportFigures::cpu), median(&ExportFigures::peakMB)};
    }

private:
    // Every side starts after the same rest, the main run loop turning. The
    // encoder takes a few hundred megabytes of fresh huge pages per export,
    // and zeroing them costs far more processor time once the memory freed by
    // the run before has lain idle (on a virtual machine that hands free pages
    // back to its host, about 2 s): without the rest the side that follows
    // another export at once pays less than one that follows a screen's set-up.
    static constexpr double kRestSeconds = 3;
    static void restBeforeRun() { NSRunLoop::mainRunLoop().runUntil([] { return false; }, kRestSeconds); }

    static void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

    static double peakMemoryMB() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

    void keep(benchmark::State& state, const std::string& side, const std::string& name, const ExportFigures& f) {
        figures_[side][name].push_back(f);
        state.counters["cpu_s"] = f.cpu;
        state.counters["peak_MB"] = f.peakMB;
    }



    // a / b of one figure, round by round: "median" for one round,
    // "median (lowest-highest)" for several; "-" when a side did not run.
    static std::string ratios(const std::vector<ExportFigures>& a, const std::vector<ExportFigures>& b,
                              double ExportFigures::*field) {
        std::vector<double> values;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i].*field > 0 && b[i].*field > 0) values.push_back(a[i].*field / b[i].*field);
        if (values.empty()) return "-";
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char text[48];
        if (values.size() == 1)
            std::snprintf(text, sizeof text, "%.2f", values.front());
        else
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", bench::median(values), *low, *high);
        return text;
    }

    // ffmpeg's average PSNR of the tool's output against the command's.
    std::string psnr(const std::string& name) const {
        const auto ours = output("tool", name), theirs = output("ffmpeg", name);
        if (!std::filesystem::exists(ours) || !std::filesystem::exists(theirs)) return "-";
        const std::string line = "ffmpeg -v info -nostats -i " + shellQuoted(ours) + " -i " + shellQuoted(theirs) +
                                 " -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*' | tail -1";
        std::string text;
        if (FILE* pipe = popen(line.c_str(), "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
            pclose(pipe);
        }
        const auto colon = text.find(':');
        if (colon == std::string::npos) return "-";
        text = text.substr(colon + 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::filesystem::path folder_;
    // By side, then case: one entry a round.
    std::map<std::string, std::map<std::string, std::vector<ExportFigures>>> figures_;
};

// Registers each case's plain, tool and ffmpeg sides one after the other, so
// a change in the machine's load touches all three, `rounds` times (the order
// of the sides turned round every other round, so none is always first after
// another case); runs what the command line selects and prints the table. A
// case without a peer command has no ffmpeg side. `--rounds=N` on the command
// line overrides `rounds`.
using CaseBenchmark = void (*)(benchmark::State&, std::string);
inline int runSideBySide(int argc, char** argv, SideBySideExports& sides, const std::vector<std::string>& cases,
                         CaseBenchmark plain, CaseBenchmark tool, CaseBenchmark ffmpeg,
                         const std::function<bool(const std::string&)>& hasPeer = nullptr, int rounds = 1) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc, --i;
        }
    for (int round = 0; round < rounds; ++round)
        for (const auto& name : cases) {
            std::vector<std::pair<std::string, CaseBenchmark>> order = {{"BM_Plain/", plain}, {"BM_Tool/", tool}};
            if (!hasPeer || hasPeer(name)) order.emplace_back("BM_FFmpeg/", ffmpeg);
            if (round % 2) std::reverse(order.begin(), order.end());
            const std::string suffix = rounds > 1 ? "/round:" + std::to_string(round + 1) : "";
            for (const auto& [prefix, run] : order)
                benchmark::RegisterBenchmark((prefix + name + suffix).c_str(), run, name)
                    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sides.printTable("Export, 10 s 1080p30 with sound (medians: seconds, MB; ratios of the tool's export, within each round: "
                     "median (range))",
                     cases);
    return 0;
}

}  // namespace bench
