// The Particle tool's costs: the emitter alone stepping 2000 live particles on
// one core (goal under 1 ms); a picker tick drawing twelve previews (goal
// under 25 ms of main-queue work per 50 ms tick on 2 cores); and the live
// preview of each shipped template at pools of 500, 1000 and 2000 while a
// 720p30 10 s clip with sound plays in real time (frames presented and
// dropped; run under `taskset -c 0,1`).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "shell/app/QNResHandler.h"
#include "tools/effects/particle/ParticleEmitter.h"
#include "tools/effects/particle/QNParticleCompositor.h"
#include "tools/effects/particle/QNParticleFilter.h"
#include "tools/effects/particle/QNParticleGLView.h"

namespace {

// An index past the end of the list gives an empty string. The benchmarks that take the index as
// an argument test for it and skip the run.
std::string templatePath(size_t index) {
    const auto infos = QNResHandler::getAllParticleInfos();
    return index < infos.size() ? infos[index] : std::string();
}

void BM_EmitterStep2000(benchmark::State& state) {
    // Fireflies live long and drift: a pool of 2000 stays full.
    auto emitter = ParticleEmitter::initParticleEmitterWithFile(templatePath(10), CGSizeMake(390, 219));
    emitter->updateMaxParticles(2000);
    // With no variance in lifespan, no particle is dealt a shorter life than the rest, which helps
    // the pool stay full while it is timed.
    emitter->editParameters([](ParticleParameters& p) { p.particleLifespanVariance = 0; });
    // The reset follows both changes, so the filling below runs under the new limit and lifespan.
    emitter->reset();
    // Fills the pool in steps of 1/30 s. The step limit (2000 steps, about 67 s of emitter time)
    // ends the loop even if the pool never fills.
    for (int i = 0; i < 2000 && emitter->particleCount() < 2000; ++i) emitter->updateWithDelta(1.0f / 30);
    for (auto _ : state) emitter->updateWithDelta(1.0f / 1000);  // short steps: the pool stays full
    // A figure below 2000 means the timed steps moved a smaller pool than the benchmark's name
    // says.
    state.counters["live"] = emitter->particleCount();
}

// One iteration displays all twelve views, each with its own template, so the reported time is for
// the whole tick and not for one view.
void BM_PickerTick(benchmark::State& state) {
    std::vector<std::shared_ptr<QNParticleGLView>> views;
    for (size_t i = 0; i < 12; ++i) {
        views.push_back(std::make_shared<QNParticleGLView>(CGRectMake(0, 0, 116.7, 116.7)));
        views.back()->setupParticleWithFile(templatePath(i));
    }
    for (auto& view : views) view->display();  // buffers made
    for (auto _ : state)
        for (auto& view : views) view->display();
}

void BM_PreviewTemplate(benchmark::State& state) {
    const auto index = static_cast<size_t>(state.range(0));
    const auto pool = static_cast<double>(state.range(1));
    const std::string info = templatePath(index);
    if (info.empty()) {
        state.SkipWithError("no such template");
        return;
    }
    state.SetLabel(std::filesystem::path(info).stem().string() + " pool " + std::to_string(state.range(1)));
    const std::string path = bench::toneClip(std::filesystem::temp_directory_path(), 1280, 720).string();
    PPRegisterVideoCompositorClasses();
    // The composition below names its compositor only by a string, so the class has to be
    // registered before playback looks it up.
    QNRegisterParticleCompositorClass();
    bench::RealTimeRun run;
    for (auto _ : state) {
        std::shared_ptr<AVAsset> source = AVURLAsset::URLAssetWithURL(path);
        auto composition = AVMutableComposition::composition();
        auto track = PPVideoUtils::addVideoAsset(source, composition);
        PPVideoUtils::addAudioAsset(source, composition);
        auto videoComposition = AVMutableVideoComposition::videoComposition();
        videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(source));
        // One frame lasts 1/30 s. The filter's frame rate below is set to the same 30, so keep the
        // two in step.
        videoComposition->setFrameDuration(CMTimeMake(1, 30));
        videoComposition->setCustomVideoCompositorClass("QNParticleCompositor");
        auto instruction = PPVideoCompositionInstruction::initTrackID(0, {track->trackID()},
                                                                      CMTimeRangeMake(kCMTimeZero, source->duration()));
        instruction->setBackgroundTrackID(track->trackID());
        videoComposition->setInstructions({instruction});
        auto filter = std::make_shared<QNParticleFilter>();
        bench::bindFilterToSource(filter, source);
        filter->setFrameRate(30);
        filter->resetParticleEmitter(info, CGSizeMake(390, 219));
        // The limit is set on the emitter the filter holds after resetParticleEmitter, so this
        // call has to stay below it.
        filter->particleEmitter()->updateMaxParticles(pool);
        // The filter travels through a static setter, not through the composition or the item. It
        // has to be set before playing starts, and it is cleared after the run so that it does not
        // stay current.
        QNBaseFilter::setCurrFilter(filter);
        auto item = AVPlayerItem::playerItemWithAsset(composition);
        item->setVideoComposition(videoComposition);
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
        QNBaseFilter::setCurrFilter(nullptr);
    }
    bench::reportRealTimeRun(state, run);
}

// One 720p frame through the filter, the emitter stepped to its steady pool
// first: wall and process CPU time per frame (llvmpipe draws on every core).
void BM_FilterFrame(benchmark::State& state) {
    const std::string info = templatePath(static_cast<size_t>(state.range(0)));
    if (info.empty()) {
        state.SkipWithError("no such template");
        return;
    }
    state.SetLabel(std::filesystem::path(info).stem().string() + " pool " + std::to_string(state.range(1)));
    const CGSize size = CGSizeMake(1280, 720);
    auto filter = std::make_shared<QNParticleFilter>();
    filter->configByRotationMode(QNRotationModeNone, size, 10);
    filter->setFrameRate(30);
    filter->resetParticleEmitter(info, CGSizeMake(390, 219));
    filter->particleEmitter()->updateMaxParticles(double(state.range(1)));
    // 90 steps of 1/30 s run three seconds of emitter time before anything is drawn.
    for (int i = 0; i < 90; ++i) filter->particleEmitter()->updateWithDelta(1.0f / 30);
    CVPixelBufferRef source = PPOpenGLHandler::createPixelBufferWithSize(size);
    CVPixelBufferRef destination = PPOpenGLHandler::createPixelBufferWithSize(size);
    // Each byte is the low eight bits of x ^ y, so the picture is not flat. Rows are addressed by
    // the buffer's own stride, which may be wider than the 5120 bytes of 1280 pixels.
    for (size_t y = 0; y < 720; ++y)
        for (size_t x = 0; x < 1280 * 4; ++x) source->baseAddressOfPlane(0)[y * source->bytesPerRowOfPlane(0) + x] = uint8_t(x ^ y);
    // One draw before the clock starts keeps first-use work out of the figures.
    filter->drawAsBound(destination, source);
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    int64_t frames = 0;
    for (auto _ : state) {
        filter->drawAsBound(destination, source);
        ++frames;
    }
    // Processor time is summed over the process's threads, so it can exceed the wall time of a
    // frame.
    state.counters["cpu_ms_per_frame"] = 1000 * (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / double(frames);
    state.counters["live"] = filter->particleEmitter()->particleCount();
    // Pixels the quads cover, overlaps counted each time: what the particles cost to draw.
    double covered = 0;
    // Two edges from the first corner give the quad's area as the size of their cross product; the
    // absolute value makes the winding irrelevant. The factors take the 390x219 emitter space to
    // 1280x720, about 10.8 pixels per square unit, so a 10x10 quad counts as about 1079 pixels.
    // Parts outside the frame are counted too.
    for (const ParticleQuad& quad : filter->particleEmitter()->filledQuads()) {
        const auto& v = quad.vertices;
        const double ax = v[1].position.x - v[0].position.x, ay = v[1].position.y - v[0].position.y;
        const double bx = v[2].position.x - v[0].position.x, by = v[2].position.y - v[0].position.y;
        covered += std::fabs(ax * by - ay * bx) * (1280.0 / 390) * (720.0 / 219);
    }
    state.counters["quad_mpx"] = covered / 1e6;
}

// Twelve templates at three pool sizes make 36 runs, each playing the clip once in real time.
void everyTemplateAndPool(benchmark::internal::Benchmark* runs) {
    for (int64_t index = 0; index < 12; ++index)
        for (int64_t pool : {500, 1000, 2000}) runs->Args({index, pool});
}

}  // namespace

BENCHMARK(BM_EmitterStep2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerTick)->Unit(benchmark::kMillisecond);
// The pool of 0 is the baseline: what the other rows cost beyond it is due to the particles.
BENCHMARK(BM_FilterFrame)->Args({0, 0})->Args({0, 350})->Args({0, 500})->Args({0, 2000})->Unit(benchmark::kMillisecond);
// Manual time is needed because the benchmark reports the play time itself through
// SetIterationTime.
BENCHMARK(BM_PreviewTemplate)->Apply(everyTemplateAndPool)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
