// The cost of one 1080p overlap frame of every Splice+ effect: both frames
// turned upright, flipped, the effect, flipped back and copied out, on the
// image-processing context. Compare each with "crossfade"; run under
// `taskset -c 0,1` (and LP_NUM_THREADS=2) for the two-core figures.
#include "bench/BenchSupport.h"

#include "engine/gl/QNGLContext.h"
#include "platform/media/CVPixelBuffer.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <cstring>

namespace {

CVPixelBufferRef frameOf(uint8_t value) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(1920, 1080, kCVPixelFormatType_32BGRA, &buffer);
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t i = 0; i < CVPixelBufferGetBytesPerRow(buffer) * 1080; ++i) bytes[i] = uint8_t(value + i * 7);
    return buffer;
}

void BM_Effect(benchmark::State& state, nlohmann::json record) {
    auto filter = std::make_shared<QNSpliceFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(1920, 1080), 10);
    QNTransSectionInfo slot;
    slot.from = std::make_shared<QNAssetSectionInfo>();
    slot.to = std::make_shared<QNAssetSectionInfo>();
    slot.transInfo = QNTranstionUtils::transInfoOf(record);
    slot.transInfo->transStartTime = 0;
    slot.transInfo->transDuration = 1.5;
    const CVPixelBufferRef from = frameOf(10), to = frameOf(90);
    CVPixelBufferRef out;
    CVPixelBufferCreate(1920, 1080, kCVPixelFormatType_32BGRA, &out);
    // The program is linked and the framebuffers touched once, outside the timing.
    filter->renderPixelBuffer(out, from, to, slot, 0.75f);
    float t = 0;
    for (auto _ : state) {
        filter->renderPixelBuffer(out, from, to, slot, t);
        // The frame is complete only once read back, as an encoder would.
        benchmark::DoNotOptimize(static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out))[0]);
        t = t > 1.4f ? 0.0f : t + 0.05f;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::workFolder("splice-effects");
    const auto catalogue = QNTranstionUtils::getAllTranstionGLSL();
    if (!catalogue) return 1;
    for (const auto& record : *catalogue) {
        const std::string name = "1080p/" + record.value("name", std::string());
        benchmark::RegisterBenchmark(name.c_str(), BM_Effect, record)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
