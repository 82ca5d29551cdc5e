// Core Image stand-in on full-HD frames: the compositors' copy through an
// upright transform (a quarter turn), a plain copy, a half-size bilinear
// scale, a colour filter, and a generator screened over the frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/media/CVPixelBuffer.h"

namespace {

// Renders prepared images into BGRA pixel buffers and reports frames per second. Each benchmark
// fills a source and a destination with an opaque gradient pattern whose bytes wrap at 256,
// describes the wanted result as an image built on the source, and hands it to one common loop.
// Rows are addressed through the buffer's own bytes per row, since they may be padded. Buffers and
// images are prepared before the loop starts, and all benchmarks render through the same context.
CVPixelBufferRef frame(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            row[4 * x] = uint8_t(x), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x + y), row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// The context is created on the first call and reused from then on, so the options filled in on
// later calls have no effect. Both colour spaces are switched off, which leaves colour conversion
// out of the measurement.
std::shared_ptr<CIContext> sharedContext() {
    CIContextOptions options;
    options.workingColorSpaceNone = true;
    options.outputColorSpaceNone = true;
    static const auto context = CIContext::contextWithOptions(options);
    return context;
}

// The destination is reused, so each iteration overwrites the previous result. Its size has to
// suit the image, which is the caller's job.
void renderLoop(benchmark::State& state, const CIImageRef& image, const CVPixelBufferRef& destination) {
    for (auto _ : state) {
        sharedContext()->render(image, destination);
        benchmark::DoNotOptimize(destination->data());
    }
    // One iteration is one frame, so the iteration count as a rate gives frames per second, in
    // wall time because the registrations ask for real time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UprightQuarterTurn1080p(benchmark::State& state) {
    const CVPixelBufferRef source = frame(1920, 1080);
    const CVPixelBufferRef destination = frame(1080, 1920);
    // The rotation comes first and maps (x, y) to (y, -x), which puts the frame at heights -1920
    // to 0. The shift by 1920 then brings it back into the 1080 x 1920 target: corner (1920, 0)
    // goes to (0, -1920) and ends at (0, 0). In the other order the image would land outside the
    // target.
    const CGAffineTransform upright = CGAffineTransformConcat(CGAffineTransformMakeRotation(-M_PI / 2),
                                                              CGAffineTransformMakeTranslation(0, 1920));
    renderLoop(state, CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(upright), destination);
}
BENCHMARK(BM_UprightQuarterTurn1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy1080p(benchmark::State& state) {
    const CVPixelBufferRef source = frame(1920, 1080);
    const CVPixelBufferRef destination = frame(1920, 1080);
    renderLoop(state, CIImage::imageWithCVPixelBuffer(source), destination);
}
BENCHMARK(BM_Copy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HalfScaleBilinear1080p(benchmark::State& state) {
    const CVPixelBufferRef source = frame(1920, 1080);
    // Exactly half of 1920 x 1080, so the scaled image fills the target with no border.
    const CVPixelBufferRef destination = frame(960, 540);
    renderLoop(state,
               CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5)),
               destination);
}
BENCHMARK(BM_HalfScaleBilinear1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SepiaTone1080p(benchmark::State& state) {
    const CVPixelBufferRef source = frame(1920, 1080);
    const CVPixelBufferRef destination = frame(1920, 1080);
    const auto filter = CIFilter::filterWithName("CISepiaTone");
    filter->setValue(kCIInputImageKey, CIImage::imageWithCVPixelBuffer(source));
    filter->setValue(kCIInputIntensityKey, 0.8);
    renderLoop(state, filter->outputImage(), destination);
}
BENCHMARK(BM_SepiaTone1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HaloScreenedOver1080p(benchmark::State& state) {
    const CVPixelBufferRef source = frame(1920, 1080);
    const CVPixelBufferRef destination = frame(1920, 1080);
    const auto halo = CIFilter::filterWithName("CILenticularHaloGenerator");
    // The centre of the 1920 x 1080 frame; it must move if the frame size changes.
    halo->setValue(kCIInputCenterKey, CIVector::vectorWithX(960, 540));
    halo->setValue("inputHaloRadius", 162.0);
    halo->setValue("inputHaloWidth", 130.0);
    const auto screen = CIFilter::filterWithName("CIScreenBlendMode");
    // The halo is the upper layer and the video frame the background. Screening can only brighten,
    // so black parts of the halo leave the frame as it was.
    screen->setValue(kCIInputImageKey, halo->outputImage());
    screen->setValue(kCIInputBackgroundImageKey, CIImage::imageWithCVPixelBuffer(source));
    renderLoop(state, screen->outputImage(), destination);
}
BENCHMARK(BM_HaloScreenedOver1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
