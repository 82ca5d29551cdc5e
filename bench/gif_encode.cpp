// GIF encoding of 100 frames at 480 x 270 (a moving gradient with shapes):
// our global-palette encoder beside ffmpeg's palettegen/paletteuse, in the
// same run. Prints the wall time and the mean colour error (mean absolute
// difference per channel, 0-255, decoded GIF against the source frames) of
// each.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/GifCoding.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kWidth = 480;
constexpr size_t kHeight = 270;
constexpr int kFrameCount = 100;

CGImageRef syntheticFrame(int index) {
    const CGContextRef context =
        CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, kWidth * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    const double phase = index / double(kFrameCount);
    const CGGradientRef sky = CGGradientCreateWithColors(
        CGColorSpaceCreateDeviceRGB(),
        {CGColor{0.1, 0.2 + 0.5 * phase, 0.6, 1}, CGColor{0.9, 0.6, 0.2 + 0.3 * phase, 1}, CGColor{0.2, 0.7, 0.3, 1}});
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

double meanColorError(const std::string& gif, const std::vector<CGImageRef>& frames) {
    const CGImageSourceRef source = CGImageSourceCreateWithData(gif);
    if (!source || source->count() != frames.size()) return -1;
    double total = 0;
    size_t count = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CGImageRef decoded = source->createImageAtIndex(i);
        const uint8_t* a = decoded->data();
        const uint8_t* b = frames[i]->data();
        for (size_t p = 0; p < kWidth * kHeight * 4; p += 4) {
            total += std::abs(a[p] - b[p]) + std::abs(a[p + 1] - b[p + 1]) + std::abs(a[p + 2] - b[p + 2]);
            count += 3;
        }
    }
    return total / count;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::vector<CGImageRef> frames;
    std::vector<GifFrame> gifFrames;
    for (int i = 0; i < kFrameCount; ++i) {
        frames.push_back(syntheticFrame(i));
        gifFrames.push_back({frames.back(), 0.1});
    }

    auto start = std::chrono::steady_clock::now();
    const std::string ours = encodeGif(gifFrames, 0);
    const double oursSeconds = secondsSince(start);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillon-gif-bench";
    std::filesystem::create_directories(folder);
    {
        std::ofstream raw(folder / "frames.bgra", std::ios::binary);
        for (const CGImageRef& frame : frames) {
            raw.write(reinterpret_cast<const char*>(frame->data()), static_cast<std::streamsize>(kWidth * kHeight * 4));
        }
    }
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 480x270 -r 10 -i '" +
                                (folder / "frames.bgra").string() +
                                "' -vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' '" +
                                (folder / "ffmpeg.gif").string() + "'";
    start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double ffmpegSeconds = secondsSince(start);
    std::string ffmpegGif;
    {
        std::ifstream in(folder / "ffmpeg.gif", std::ios::binary);
        ffmpegGif.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);

    std::printf("%d frames %zux%zu\n", kFrameCount, kWidth, kHeight);
    std::printf("ours:   %7.3f s  %8zu bytes  mean colour error %.3f\n", oursSeconds, ours.size(),
                meanColorError(ours, frames));
    if (status != 0 || ffmpegGif.empty()) {
        std::printf("ffmpeg: failed (status %d)\n", status);
        return 1;
    }
    std::printf("ffmpeg: %7.3f s  %8zu bytes  mean colour error %.3f\n", ffmpegSeconds, ffmpegGif.size(),
                meanColorError(ffmpegGif, frames));
    return 0;
}
