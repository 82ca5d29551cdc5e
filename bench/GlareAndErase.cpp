// The costs of the BlingBling and Erase tools' frame work, for the closing
// notes (never a test):
// - the inpaint step of a 1080p frame box by box, against bare cv::inpaint on
//   the whole frame and on the one box spanning the mask, for masks of 40²,
//   120², 300², two 60² blobs in opposite corners and a thin full-height stroke;
// - one glare frame (1, 4, 9 streaks) at 720p and 1080p on the image-processing
//   context;
// - a new glare filter's set-up and first frame, what opening the tool waits
//   for: the first in the process, and later ones at sizes not drawn before.
//   Run with MESA_SHADER_CACHE_DISABLE=true so Mesa's disk cache does not
//   stand in for the compiler.
// Cores are set from outside (taskset -c 0,1 for two).
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/gl/QNGLContext.h"
#include "tools/effects/glare/QNFlareFilter.h"
#include "tools/overlay/erase/QNEraseFilter.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRadius = 1;

cv::Mat frame1080() {
    cv::Mat frame(kHeight, kWidth, CV_8UC4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame.at<cv::Vec4b>(y, x) = {uint8_t(x / 8), uint8_t(y / 5), uint8_t((x + y) / 12), 255};
    return frame;
}

cv::Mat maskFor(int kind) {
    cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
    switch (kind) {
        case 0: cv::rectangle(mask, cv::Rect(900, 500, 40, 40), 255, cv::FILLED); break;
        case 1: cv::rectangle(mask, cv::Rect(900, 500, 120, 120), 255, cv::FILLED); break;
        case 2: cv::rectangle(mask, cv::Rect(800, 400, 300, 300), 255, cv::FILLED); break;
        case 3:
            cv::rectangle(mask, cv::Rect(20, 20, 60, 60), 255, cv::FILLED);
            cv::rectangle(mask, cv::Rect(kWidth - 80, kHeight - 80, 60, 60), 255, cv::FILLED);
            break;
        default: cv::line(mask, {960, 0}, {960, kHeight - 1}, 255, 3); break;
    }
    return mask;
}

const char* const kMaskNames[] = {"40x40", "120x120", "300x300", "two 60x60 in corners", "thin full-height stroke"};

void BM_InpaintBoxByBox(benchmark::State& state) {
    const cv::Mat source = frame1080(), mask = maskFor(int(state.range(0)));
    const auto boxes = QNEraseFilter::boxesForMask(mask, kRadius);
    // Inpainting the same places again costs what the first time did: no copy per run.
    cv::Mat frame = source.clone();
    for (auto _ : state) QNEraseFilter::inpaintFrame(frame, mask, boxes, kRadius);
    state.SetLabel(kMaskNames[state.range(0)]);
}

void BM_InpaintWholeFrame(benchmark::State& state) {
    const cv::Mat source = frame1080(), mask = maskFor(int(state.range(0)));
    cv::Mat bgr, out;
    cv::cvtColor(source, bgr, cv::COLOR_BGRA2BGR);
    for (auto _ : state) cv::inpaint(bgr, mask, out, kRadius, cv::INPAINT_TELEA);
    state.SetLabel(kMaskNames[state.range(0)]);
}

// Bare inpaint on the one box spanning the whole mask, grown as the filter grows its boxes.
void BM_InpaintCroppedBox(benchmark::State& state) {
    const cv::Mat source = frame1080(), mask = maskFor(int(state.range(0)));
    const int grow = 2 * kRadius + 2;
    cv::Rect box = cv::boundingRect(mask);
    box = cv::Rect(box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow) &
          cv::Rect(0, 0, kWidth, kHeight);
    cv::Mat bgr, out;
    cv::cvtColor(source(box), bgr, cv::COLOR_BGRA2BGR);
    const cv::Mat cropped = mask(box).clone();
    for (auto _ : state) cv::inpaint(bgr, cropped, out, kRadius, cv::INPAINT_TELEA);
    state.SetLabel(kMaskNames[state.range(0)]);
}

CVPixelBufferRef glareSource(size_t width, size_t height) {
    CVPixelBufferRef source;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &source);
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(source));
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = bytes + y * CVPixelBufferGetBytesPerRow(source) + 4 * x;
            const uint8_t v = (x % 160 < 6 && y % 120 < 6) ? 255 : uint8_t((x + y) / 16);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return source;
}

void BM_GlareFrame(benchmark::State& state) {
    const size_t width = state.range(0) == 720 ? 1280 : 1920, height = size_t(state.range(0));
    auto filter = std::make_shared<QNFlareFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(double(width), double(height)), 10);
    filter->setStreakCount(int(state.range(1)));
    CVPixelBufferRef source = glareSource(width, height), destination;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &destination);
    for (auto _ : state) {
        auto section = QNGLContext::useImageProcessingContext();
        filter->render(destination, source);
    }
    state.SetLabel(std::to_string(height) + "p, " + std::to_string(state.range(1)) + " streaks");
}

// range(0): 1 for the process's first glare filter (one iteration, run
// before anything else draws a glare), 0 for later ones, each at a size not
// drawn before (640 x 360, one pixel wider each time) while the filter
// before is still alive, as a tool's screen keeps its filter.
void BM_GlareFirstFrame(benchmark::State& state) {
    static size_t nextWidth = 640;
    static std::shared_ptr<QNFlareFilter> previous;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t width = nextWidth++, height = 360;
        CVPixelBufferRef source = glareSource(width, height), destination;
        CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &destination);
        state.ResumeTiming();
        auto filter = std::make_shared<QNFlareFilter>();
        filter->configByRotationMode(QNRotationModeNone, CGSizeMake(double(width), double(height)), 10);
        {
            auto section = QNGLContext::useImageProcessingContext();
            filter->render(destination, source);
        }
        state.PauseTiming();
        previous = std::move(filter);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 1 ? "first in the process" : "later, at a new size");
}

}  // namespace

BENCHMARK(BM_GlareFirstFrame)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlareFirstFrame)->Arg(0)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InpaintBoxByBox)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InpaintCroppedBox)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InpaintWholeFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlareFrame)->ArgsProduct({{720, 1080}, {1, 4, 9}})->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
