// GIF encoding of 100 frames at 480 x 270 (a moving gradient with shapes):
// our global-palette encoder beside ffmpeg's palettegen/paletteuse, in the
// same run. Each reports its wall time, the file size and the mean colour
// error (mean absolute difference per channel, 0-255, of the decoded GIF
// against the source frames). The ffmpeg time includes starting the process
// and reading the raw frames from a file.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/GifCoding.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Encodes one set of drawn frames to GIF in two ways and measures both results with the same
// decoder and error function. The frames are drawn once, before any timing, and shared by both
// benchmarks. One encoder takes them from memory, while the other gets them as a raw file and
// leaves a GIF that is read back. Size and colour error are worked out after the timed loop, from
// the last GIF made.
constexpr size_t kWidth = 480;
constexpr size_t kHeight = 270;
constexpr int kFrameCount = 100;

// Draws frame index of 0 to 99. The shapes move a few pixels per frame and may run over the edge:
// the ellipse starts at x = 20 and reaches 416 at the last frame, where its 70 pixels end at 486,
// past the width of 480.
CGImageRef syntheticFrame(int index) {
    // These flags give bytes in the order B, G, R, A, with rows of exactly kWidth * 4 bytes. The
    // raw file for ffmpeg depends on that layout.
    const CGContextRef context =
        CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, kWidth * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    const double phase = index / double(kFrameCount);
    const CGGradientRef sky = CGGradientCreateWithColors(
        CGColorSpaceCreateDeviceRGB(),
        {CGColor{0.1, 0.2 + 0.5 * phase, 0.6, 1}, CGColor{0.9, 0.6, 0.2 + 0.3 * phase, 1}, CGColor{0.2, 0.7, 0.3, 1}});
    // Drawing beyond both ends of the gradient covers the whole canvas with opaque colour, so the
    // translucent rectangle drawn later still leaves every pixel opaque.
    context->drawLinearGradient(sky, CGPointMake(-100 + 200 * phase, 0), CGPointMake(kWidth, kHeight),
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    context->setRGBFillColor(0.95, 0.9, 0.1, 1);
    context->fillEllipseInRect(CGRectMake(20 + 4 * index, 60 + 40 * std::sin(index / 8.0), 70, 70));
    context->setRGBFillColor(0.8, 0.1, 0.3, 0.8);
    context->fillRect(CGRectMake(kWidth - 40 - 3 * index, 150, 90, 60));
    context->setRGBStrokeColor(1, 1, 1, 1);
    context->setLineWidth(6);
    context->setLineCap(kCGLineCapRound);
    context->moveToPoint(40, 30);
    context->addLineToPoint(440, 30 + 2 * index);
    context->strokePath();
    return context->makeImage();
}

// Returns -1 when the GIF can't be read or has a different number of frames, since frames are
// compared by index. Otherwise it averages over three channels per pixel: differences of 3, 0 and
// 6 add 9 to the total and 3 to the count, a mean of 3.
double meanColorError(const std::string& gif, const std::vector<CGImageRef>& frames) {
    const CGImageSourceRef source = CGImageSourceCreateWithData(gif);
    if (!source || source->count() != frames.size()) return -1;
    double total = 0;
    size_t count = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CGImageRef decoded = source->createImageAtIndex(i);
        const uint8_t* a = decoded->data();
        const uint8_t* b = frames[i]->data();
        // Steps by whole pixels and skips the fourth byte, alpha.
        for (size_t p = 0; p < kWidth * kHeight * 4; p += 4) {
            total += std::abs(a[p] - b[p]) + std::abs(a[p + 1] - b[p + 1]) + std::abs(a[p + 2] - b[p + 2]);
            count += 3;
        }
    }
    return total / count;
}

// Both benchmarks call this before their loops, so the drawing is never part of a measured time.
const std::vector<CGImageRef>& sourceFrames() {
    static const std::vector<CGImageRef> frames = [] {
        std::vector<CGImageRef> made;
        for (int i = 0; i < kFrameCount; ++i) made.push_back(syntheticFrame(i));
        return made;
    }();
    return frames;
}

void BM_GifEncodeGlobalPalette(benchmark::State& state) {
    std::vector<GifFrame> gifFrames;
    // The 0.1 per frame corresponds to the -r 10 in the ffmpeg command.
    for (const CGImageRef& frame : sourceFrames()) gifFrames.push_back({frame, 0.1});
    std::string gif;
    for (auto _ : state) {
        gif = encodeGif(gifFrames, 0);
        benchmark::DoNotOptimize(gif.data());
    }
    state.counters["bytes"] = static_cast<double>(gif.size());
    state.counters["mean_colour_error"] = meanColorError(gif, sourceFrames());
}
BENCHMARK(BM_GifEncodeGlobalPalette)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GifEncodeFfmpegPaletteuse(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillon-gif-bench";
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the file, so all 100 frames of 518,400 bytes are written out
        // before ffmpeg opens it.
        std::ofstream raw(folder / "frames.bgra", std::ios::binary);
        for (const CGImageRef& frame : sourceFrames()) {
            raw.write(reinterpret_cast<const char*>(frame->data()), static_cast<std::streamsize>(kWidth * kHeight * 4));
        }
    }
    // Raw video has no header, so pixel format, size and rate are spelled out and must follow the
    // constants above. The split is needed because palettegen reads the whole clip to make its
    // palette, and paletteuse then needs the frames again. With -y, later iterations overwrite the
    // GIF.
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 480x270 -r 10 -i '" +
                                (folder / "frames.bgra").string() +
                                "' -vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' '" +
                                (folder / "ffmpeg.gif").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    std::string gif;
    {
        std::ifstream in(folder / "ffmpeg.gif", std::ios::binary);
        gif.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Only after the GIF is in memory, as the folder holds it too.
    std::filesystem::remove_all(folder);
    state.counters["bytes"] = static_cast<double>(gif.size());
    state.counters["mean_colour_error"] = meanColorError(gif, sourceFrames());
}
BENCHMARK(BM_GifEncodeFfmpegPaletteuse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
