// Per-frame cost of the compositors that mix a second picture in: the blend
// compositor for every catalogue mode, with a still image and with a second
// video, and the picture-in-picture compositor with a circle mask, at 720p
// and 1080p, one request at a time (upload, passes and read-back included);
// and the first catalogue read and program build.
//
//   bench_SecondSourceFrames [--benchmark_filter=...]
//   taskset -c 0,1 bench_SecondSourceFrames    (two cores)
//
// items_per_second is the frame rate; a Blend preview frame has 40 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "bench/FilterCompositorFrames.h"
#include "engine/gl/QNGLContext.h"
#include "platform/foundation/NSBundle.h"
#include "tools/effects/blend/QNBlendBaseFilter.h"
#include "tools/effects/blend/QNBlendUtils.h"
#include "tools/effects/blend/QNBlendVideoCompositor.h"
#include "tools/overlay/pip/QNPIPCompositor.h"
#include "tools/overlay/pip/QNPIPFilter.h"

namespace {

// The name becomes the first part of the benchmark names built in main, so it is what a
// command-line filter matches.
struct Size {
    const char* name;
    size_t width, height;
};
constexpr Size kSizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};

// A centred circle of alpha 255 on transparent black.
CVPixelBufferRef circleMask(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer);
    // At 1280x720 the radius is 180 around (640, 360): on the middle row x = 819 lies inside,
    // while x = 820, exactly 180 away, does not. Dividing by 2.0 makes the subtraction floating
    // point, so pixels left of or above the centre give negative distances instead of wrapping
    // size_t.
    const double radius = height / 4.0;
    for (size_t y = 0; y < height; ++y) {
        // Rows are stepped by the buffer's own stride, which may be larger than width * 4.
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            const bool inside = std::hypot(x - width / 2.0, y - height / 2.0) < radius;
            for (int c = 0; c < 4; ++c) row[4 * x + c] = inside ? 255 : 0;
        }
    }
    return buffer;
}

// Drives the compositor directly, without a player or exporter: each request is waited for before
// the next is made, so one iteration is the full latency of one frame. The caller must have set
// the current filter first.
void composeTwoSources(benchmark::State& state, const std::shared_ptr<PPCommonVideoCompositor>& compositor,
                       size_t width, size_t height) {
    // Comes before the first request, since every request is built with the compositor's render
    // context.
    compositor->renderContextChanged(
        std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(width, height), nullptr));
    auto instruction =
        PPVideoCompositionInstruction::initTrackID(0, {1, 2}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1000, 1)));
    // Tracks 1 and 2 are the keys under which each request's map supplies the two frames.
    instruction->setBackgroundTrackID(1);
    instruction->setForegroundTrackID(2);
    // Both frames are made once and shared by all requests, so filling them is not timed.
    const CVPixelBufferRef source = makeGradientFrame(width, height);
    const CVPixelBufferRef second = makeGradientFrame(width, height);
    // Runs on from the warm-up into the timed loop, so no composition time repeats: the warm-up
    // takes 0/30 and 1/30, and the first timed frame is 2/30.
    int64_t frame = 0;
    // One frame first keeps shader compilation and framebuffer set-up out of the timing.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(
            compositor->renderContext(), CMTimeMake(frame++, 30), instruction,
            std::map<CMPersistentTrackID, CVPixelBufferRef>{{1, source}, {2, second}});
        compositor->startVideoCompositionRequest(request);
        request->waitUntilFinished(120);
    }
    for (auto _ : state) {
        auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(
            compositor->renderContext(), CMTimeMake(frame++, 30), instruction,
            std::map<CMPersistentTrackID, CVPixelBufferRef>{{1, source}, {2, second}});
        compositor->startVideoCompositionRequest(request);
        request->waitUntilFinished(120);
        // The wait has a limit, so its return alone does not prove a frame exists. SkipWithError
        // only marks the run; the break is what leaves the loop before the composed frame is read.
        if (request->status() != AVAsynchronousVideoCompositionRequest::Status::Composed) {
            state.SkipWithError("a request was not composed");
            break;
        }
        benchmark::DoNotOptimize(request->composedVideoFrame()->data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Blend(benchmark::State& state, QNBlendMode mode, Size size, long kind) {
    auto filter = std::make_shared<QNBlendBaseFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(size.width, size.height), 10);
    filter->setBlendMode(mode);
    filter->setBlendAssetType(kind);
    filter->setBlendImage(makeGradientFrame(size.width, size.height));
    // The compositor is not handed the filter; it is published through this slot, fully
    // configured, before any request starts.
    QNBaseFilter::setCurrFilter(filter);
    composeTwoSources(state, std::make_shared<QNBlendVideoCompositor>(), size.width, size.height);
    // Empties the slot so that the filter is released when this function returns, not at exit
    // after the GL context.
    QNBaseFilter::setCurrFilter(nullptr);
}

void BM_PIPCircle(benchmark::State& state, Size size) {
    auto filter = std::make_shared<QNPIPFilter>();
    filter->setMaskImage(circleMask(size.width, size.height));
    QNPIPFilter::setCurrFilter(filter);
    composeTwoSources(state, std::make_shared<QNPIPCompositor>(), size.width, size.height);
    QNPIPFilter::setCurrFilter(nullptr);
}

// The first catalogue read, then every mode's two programs built once.
void BM_CatalogueAndPrograms(benchmark::State& state) {
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto catalogue = QNBlendUtils::readBlendModes(
            NSBundle::mainBundle().pathForResource("quirtSalve", "res"), "quirtSalve");
        const double readMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Drops cached programs so the loop below has to build them; it runs after readMs is taken
        // and so counts in neither figure.
        QNGLContext::sharedImageProcessingContext()->clearCache();
        auto filter = std::make_shared<QNBlendBaseFilter>();
        filter->configByRotationMode(QNRotationModeNone, CGSizeMake(64, 64), 1);
        // Started once the filter is configured, leaving only the setBlendMode calls in
        // build_all_ms.
        const auto built = std::chrono::steady_clock::now();
        for (const auto& mode : QNBlendUtils::blendModesOf(*catalogue)) filter->setBlendMode(mode);
        state.counters["read_ms"] = readMs;
        state.counters["build_all_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Read before registration because the benchmark names and arguments come from its modes.
    const auto catalogue = QNBlendUtils::getAllBlendModes();
    if (!catalogue) return 1;
    benchmark::RegisterBenchmark("catalogue/first-read-and-programs", BM_CatalogueAndPrograms)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const Size& size : kSizes) {
        // Real time counts the wait for the compositor, which the calling thread's CPU time would
        // miss.
        benchmark::RegisterBenchmark((std::string(size.name) + "/pip/circle").c_str(), BM_PIPCircle, size)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->UseRealTime();
        for (const auto& mode : QNBlendUtils::blendModesOf(*catalogue)) {
            for (const long kind : {1L, 2L}) {
                // Gives names such as 720p/blend/still/Multiply; kind 1 is the still and 2 the
                // video.
                const std::string name =
                    std::string(size.name) + "/blend/" + (kind == 1 ? "still/" : "video/") + mode.name;
                benchmark::RegisterBenchmark(name.c_str(), BM_Blend, mode, size, kind)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.3)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
