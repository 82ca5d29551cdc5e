// Frames per second of every filter of the catalogue (colour, effect,
// distortion and mirror lists) as the current filter behind
// PPFilterVideoCompositor, one request at a time, at 1080p and 720p BGRA
// (upload, the filter's passes and read-back included).
//
//   bench_FilterCatalogueThroughput [--benchmark_filter=...]
//   taskset -c 0,1 bench_FilterCatalogueThroughput    (two cores)
//
// items_per_second is the frame rate; cpu_ms_per_frame the CPU time of all
// threads per frame (steadier than the frame rate on a busy machine).
// "1080p/plain/<class>" runs the plain per-pixel formulas of the five
// costliest animated effects (their speed before any shortcut) in the same
// run. Those five also report MAD_1.7s and MAD_4.3s: the mean absolute
// difference (0-255) of their frame at those seconds after the first frame
// from the same frame drawn by their plain per-pixel formulas.
// "<size>/shader/<entry>" runs a pointwise look through its own shader on
// every frame (not through its colour cube), in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/FilterCompositorFrames.h"
#include "bench/PlainAnimatedLightShaders.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"

namespace {

// Runs the compositor loop and reports cpu_ms_per_frame beside the frame rate.
// One frame drawn first keeps llvmpipe's shader compilation out of the timing.
void composeAndCountCpu(benchmark::State& state, QNBaseFilter& filter, size_t width, size_t height) {
    const CVPixelBufferRef source = makeGradientFrame(width, height);
    CVPixelBufferRef warmUp;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &warmUp);
    filter.renderPixelBuffer(warmUp, source);
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    composeFramesThroughFilterCompositor(state, width, height, 120);
    if (state.iterations() > 0) {
        state.counters["cpu_ms_per_frame"] =
            1000.0 * (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / static_cast<double>(state.iterations());
    }
}

// A plain formula with its "time" set directly.
class PlainFormulaFilter : public QNGLBaseFilter {
public:
    PlainFormulaFilter(const std::string& fragmentShader, float time) : QNGLBaseFilter(fragmentShader), time_(time) {}

protected:
    void renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) override {
        const GLProgram& program = *getFilterProgram();
        const CGSize size = inputTextureSize();
        glUniform2f(program.uniformIndex("resolution"), static_cast<float>(size.width),
                    static_cast<float>(size.height));
        glUniform1f(program.uniformIndex("time"), time_);
    }

private:
    float time_;
};

struct PlainFormula {
    std::function<std::string()> shader;
    double timePerSecond;  // "time" the filter shows per elapsed second at speed 1
};

const std::map<std::string, PlainFormula>& plainFormulas() {
    static const std::map<std::string, PlainFormula> formulas = {
        {"QNGLNeonLightFilter", {plainshaders::neonLight, -0.5}},
        {"QNGLStarryskyFilter", {plainshaders::starrysky, 1.0}},
        {"QNGLPointLightFilter", {plainshaders::pointLight, 1.0}},
        {"QNGLBonfireFilter", {plainshaders::bonfire, 1.0}},
        {"QNGLSpiralFireFilter", {plainshaders::spiralFire, -1.0}}};
    return formulas;
}

double meanAbsoluteDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    const size_t width = a->width(), height = a->height();
    double sum = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* rowA = a->baseAddressOfPlane(0) + y * a->bytesPerRowOfPlane(0);
        const uint8_t* rowB = b->baseAddressOfPlane(0) + y * b->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) sum += std::abs(rowA[4 * x + c] - rowB[4 * x + c]);
        }
    }
    return sum / (3.0 * static_cast<double>(width * height));
}

// The filter's frame `elapsedSeconds` after its first one, against the plain
// formula's frame at the same moment.
double differenceFromPlainFormula(QNFilterEffectPtr entry, const PlainFormula& formula, size_t width,
                                  size_t height, double elapsedSeconds) {
    constexpr double kStart = 1'800'000'000.0;
    double now = kStart;
    NSDate::setClockForTesting([&now] { return now; });
    auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    const CVPixelBufferRef source = makeGradientFrame(width, height);
    CVPixelBufferRef fast, plain;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &fast);
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &plain);
    filter->renderPixelBuffer(fast, source);
    now = kStart + elapsedSeconds;
    filter->renderPixelBuffer(fast, source);
    NSDate::setClockForTesting(nullptr);
    const double speed = filter->valueForKey("speed").value_or(1.0);
    PlainFormulaFilter plainFilter(formula.shader(),
                                   static_cast<float>(formula.timePerSecond * speed * elapsedSeconds));
    plainFilter.setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    plainFilter.renderPixelBuffer(plain, source);
    return meanAbsoluteDifference(fast, plain);
}

void filterThroughCompositor(benchmark::State& state, QNFilterEffectPtr entry, size_t width, size_t height,
                             bool shaderOnly) {
    std::shared_ptr<QNBaseFilter> filter = QNFilterResHandler::getFilterByFilterEffect(entry);
    if (!filter) {
        state.SkipWithError("the filter could not be made");
        return;
    }
    if (shaderOnly) filter = std::make_shared<bench::ShaderOnlyFilter>(filter);
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    QNBaseFilter::setCurrFilter(filter);
    composeAndCountCpu(state, *filter, width, height);
    QNBaseFilter::setCurrFilter(nullptr);
    const auto formula = plainFormulas().find(entry->filterClass);
    if (formula != plainFormulas().end()) {
        state.counters["MAD_1.7s"] = differenceFromPlainFormula(entry, formula->second, width, height, 1.7);
        state.counters["MAD_4.3s"] = differenceFromPlainFormula(entry, formula->second, width, height, 4.3);
    }
}

// The plain formula of an effect behind the compositor, at a fixed moment:
// the speed its engine version is measured against in the same run.
void plainFormulaThroughCompositor(benchmark::State& state, const PlainFormula& formula, size_t width,
                                   size_t height) {
    auto filter =
        std::make_shared<PlainFormulaFilter>(formula.shader(), static_cast<float>(formula.timePerSecond * 1.7));
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(width, height), 10.0f);
    QNBaseFilter::setCurrFilter(filter);
    composeAndCountCpu(state, *filter, width, height);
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
                                             filterThroughCompositor, entry, width, height, false)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5)
                    ->UseRealTime();
                const auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
                if (!filter || !filter->isPointwise()) continue;
                benchmark::RegisterBenchmark((std::string(label) + "/shader/" + entry->effectId).c_str(),
                                             filterThroughCompositor, entry, width, height, true)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5)
                    ->UseRealTime();
            }
        }
    }
    for (const auto& [name, formula] : plainFormulas()) {
        benchmark::RegisterBenchmark(("1080p/plain/" + name).c_str(), plainFormulaThroughCompositor, formula,
                                     size_t{1920}, size_t{1080})
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
