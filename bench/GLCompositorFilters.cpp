// The Rotate+ and scrambler filters alone on a 1080p BGRA frame, each frame
// drawn and read back as its compositor draws it: frames per second on the
// machine's cores (run under `taskset -c 0,1` for two).
//   bench_GLCompositorFilters [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/graphics/UIColor.h"
#include "tools/timeline/rotate3d/QNRotate3DFilter.h"
#include "tools/timeline/rotate3d/QNRotate3DVC.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"

namespace {

constexpr size_t kWidth = 1920, kHeight = 1080;

CVPixelBufferRef frame() {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_32BGRA, &buffer);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            uint8_t* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
        }
    return buffer;
}

void drawFrames(benchmark::State& state, KKGLBaseFilter& filter) {
    const CVPixelBufferRef source = frame();
    CVPixelBufferRef destination;
    CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_32BGRA, &destination);
    for (auto _ : state) {
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Scrambler1080p(benchmark::State& state) {
    auto filter = std::make_shared<QNEncryptFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 10);
    drawFrames(state, *filter);
}
BENCHMARK(Scrambler1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Y 30 degrees, scale 0.8, over a plain background.
void RotatePlus1080p(benchmark::State& state) {
    auto filter = std::make_shared<QNRotate3DFilter>();
    filter->setBgImage(PPImageUtils::createPureColorImage(CGSizeMake(kWidth, kHeight), UIColor::colorWithRed(0, 0, 1, 1)));
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 10);
    filter->setupMatrixBy3DTransform(QNRotate3DVC::transform3D(0, 30 * 3.14159265358979 / 180, 0, -0.25, 0.8));
    drawFrames(state, *filter);
}
BENCHMARK(RotatePlus1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
