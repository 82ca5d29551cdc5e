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

#include "bench/FilterCompositorFrames.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"

namespace {

void filterThroughCompositor(benchmark::State& state, QNFilterEffectPtr entry, size_t width, size_t height) {
    auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
    if (!filter) {
        state.SkipWithError("the filter could not be made");
        return;
    }
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    QNBaseFilter::setCurrFilter(filter);
    composeFramesThroughFilterCompositor(state, width, height, 120);
    QNBaseFilter::setCurrFilter(nullptr);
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
