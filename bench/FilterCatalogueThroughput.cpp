// Frames per second of every filter of the catalogue (colour, effect,
// distortion and mirror lists) as the current filter behind
// PPFilterVideoCompositor, one request at a time, at 1080p and 720p BGRA
// (upload, the filter's passes and read-back included).
//
//   bench_FilterCatalogueThroughput [--benchmark_filter=...]
//   taskset -c 0,1 bench_FilterCatalogueThroughput    (two cores)
//
// items_per_second is the frame rate.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVVideoCompositing.h"

namespace {

CVPixelBufferRef makeSourceFrame(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            row[4 * x + 0] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = static_cast<uint8_t>(x + y);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

void filterThroughCompositor(benchmark::State& state, QNFilterEffectPtr entry, size_t width, size_t height) {
    auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
    if (!filter) {
        state.SkipWithError("the filter could not be made");
        return;
    }
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    QNBaseFilter::setCurrFilter(filter);
    auto compositor = std::make_shared<PPFilterVideoCompositor>();
    compositor->renderContextChanged(
        std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(width, height), nullptr));
    auto instruction =
        PPVideoCompositionInstruction::initTrackID(0, {1}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1000, 1)));
    instruction->setBackgroundTrackID(1);
    const CVPixelBufferRef source = makeSourceFrame(width, height);
    int64_t frame = 0;
    for (auto _ : state) {
        auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(
            compositor->renderContext(), CMTimeMake(frame++, 30), instruction,
            std::map<CMPersistentTrackID, CVPixelBufferRef>{{1, source}});
        compositor->startVideoCompositionRequest(request);
        request->waitUntilFinished(120);
        if (request->status() != AVAsynchronousVideoCompositionRequest::Status::Composed) {
            state.SkipWithError("a request was not composed");
            break;
        }
        benchmark::DoNotOptimize(request->composedVideoFrame()->data());
    }
    QNBaseFilter::setCurrFilter(nullptr);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::vector<QNFilterEffectPtr>> lists = {
        QNFilterResHandler::getFilterEffectListOfColor(), QNFilterResHandler::getFilterEffectListOfEffect(),
        QNFilterResHandler::getFilterEffectListOfDistortion(), QNFilterResHandler::getFilterEffectListOfMirror()};
    for (const auto& [width, height, label] : {std::tuple<size_t, size_t, const char*>{1920, 1080, "1080p"},
                                               std::tuple<size_t, size_t, const char*>{1280, 720, "720p"}}) {
        for (const auto& list : lists) {
            for (const auto& entry : list) {
                benchmark::RegisterBenchmark((std::string(label) + "/" + entry->effectId).c_str(),
                                             filterThroughCompositor, entry, width, height)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
