// The colour cube's CPU apply alone, on a 1080p BGRA frame of smooth colours
// with noise (as decoded video has): a 3-D cube (a saturation-like mix of the
// channels) and channel curves, in parallel slices (under `taskset -c N` on
// one thread). applyToVideoRange/*: the export's mapping into the encoder's
// NV12, from that frame as BGRA and from it as the decoder's NV12.
// No GL: run it under `valgrind --tool=callgrind` for instruction counts per
// frame that do not depend on the machine's load.
//   bench_ColorCubeApply [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/filters/QNColorCube.h"
#include "platform/media/PixelConversion.h"

namespace {

CVPixelBufferRef videoLikeFrame(size_t width, size_t height) {
    CVPixelBufferRef frame;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &frame);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(frame));
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = base + y * CVPixelBufferGetBytesPerRow(frame);
        for (size_t x = 0; x < width; ++x) {
            const double u = double(x) / double(width), v = double(y) / double(height);
            const int colour[3] = {int(255 * v), int(128 + 100 * std::sin(6 * u)), int(255 * u * v)};
            for (int c = 0; c < 3; ++c) row[4 * x + c] = uint8_t(std::clamp(colour[c] + noise(random), 0, 255));
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

std::vector<uint8_t> saturationLattice() {
    constexpr int n = QNColorCube::kLatticeSize, step = QNColorCube::kLatticeStep;
    std::vector<uint8_t> lattice;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double l = 0.2125 * r + 0.7154 * g + 0.0721 * b;
                auto saturate = [&](int v) { return uint8_t(std::clamp(l + 1.5 * (v * step - l), 0.0, 255.0)); };
                lattice.insert(lattice.end(), {saturate(b), saturate(g), saturate(r), 255});
            }
    return lattice;
}

void applyCube(benchmark::State& state, bool curves) {
    const CVPixelBufferRef source = videoLikeFrame(1920, 1080);
    CVPixelBufferRef destination;
    CVPixelBufferCreate(1920, 1080, kCVPixelFormatType_32BGRA, &destination);
    std::vector<uint8_t> ramp;
    for (int v = 0; v < 256; ++v) ramp.insert(ramp.end(), {uint8_t(255 - v), uint8_t(v / 2), uint8_t(v), 255});
    const auto cube = curves ? QNColorCube::fromCurves(ramp) : std::make_shared<const QNColorCube>(saturationLattice());
    for (auto _ : state) cube->apply(destination, source);
    state.SetItemsProcessed(state.iterations());
}

CVPixelBufferRef videoRangeBuffer(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &buffer);
    return buffer;
}

void applyToVideoRange(benchmark::State& state, bool fromNV12) {
    const CVPixelBufferRef frame = videoLikeFrame(1920, 1080);
    CVPixelBufferRef source = frame;
    if (fromNV12) {
        source = videoRangeBuffer(1920, 1080);
        convertBGRAToNV12(frame->data(), frame->bytesPerRowOfPlane(0), 1920, 1080, source->baseAddressOfPlane(0),
                          source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1), source->bytesPerRowOfPlane(1));
    }
    const CVPixelBufferRef destination = videoRangeBuffer(1920, 1080);
    const auto cube = std::make_shared<const QNColorCube>(saturationLattice());
    cube->applyToVideoRange(destination, source);  // makes the cube's video-range table once
    for (auto _ : state) cube->applyToVideoRange(destination, source);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(applyToVideoRange, fromBGRA, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(applyToVideoRange, fromNV12, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(applyCube, cube, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(applyCube, curves, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
