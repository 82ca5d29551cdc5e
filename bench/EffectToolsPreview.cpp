// Live preview of the effect tools: every entry of the colour, effect,
// distortion and mirror lists as the current filter, bound to the source as
// its tool binds it, while a 720p30 10 s composition with sound plays in real
// time through the compositor its tool uses; frames presented and dropped per
// entry. Run under `taskset -c 0,1` to match the target. This is the player
// real-time benchmark (bench_PlayerRealTime) with the tools' filters: one run
// per entry, so it is a program of its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "tools/effects/QNEffectCompositors.h"

namespace {

// list: 0 colour, 1 effect, 2 distortion, 3 mirror.
std::vector<QNFilterEffectPtr> entriesOf(int list) {
    if (list < 2) return QNFilterResHandler::getFilterEffectListByType(list).value_or(std::vector<QNFilterEffectPtr>{});
    return list == 2 ? QNFilterResHandler::getFilterEffectListOfDistortion()
                     : QNFilterResHandler::getFilterEffectListOfMirror();
}

void BM_PreviewEntry(benchmark::State& state) {
    const int list = static_cast<int>(state.range(0));
    const auto entries = entriesOf(list);
    const auto index = static_cast<size_t>(state.range(1));
    if (index >= entries.size()) {
        state.SkipWithError("no such entry");
        return;
    }
    const auto& entry = entries[index];
    state.SetLabel(entry->effectTitle);
    const std::string path = bench::toneClip(std::filesystem::temp_directory_path(), 1280, 720).string();
    PPRegisterVideoCompositorClasses();
    QNRegisterEffectCompositorClasses();
    bench::RealTimeRun run;
    for (auto _ : state) {
        std::shared_ptr<AVAsset> source = AVURLAsset::URLAssetWithURL(path);
        auto composition = AVMutableComposition::composition();
        auto track = PPVideoUtils::addVideoAsset(source, composition);
        PPVideoUtils::addAudioAsset(source, composition);
        auto videoComposition = AVMutableVideoComposition::videoComposition();
        videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(source));
        videoComposition->setFrameDuration(CMTimeMake(1, 30));
        videoComposition->setCustomVideoCompositorClass(list == 2   ? "QNDistortVideoCompositor"
                                                        : list == 3 ? "QNMirrorVideoCompositor"
                                                                    : "PPFilterVideoCompositor");
        auto instruction = PPVideoCompositionInstruction::initTrackID(0, {track->trackID()},
                                                                      CMTimeRangeMake(kCMTimeZero, source->duration()));
        instruction->setBackgroundTrackID(track->trackID());
        videoComposition->setInstructions({instruction});
        auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
        if (!filter) {
            state.SkipWithError("the entry's filter could not be made");
            return;
        }
        if (entry->adjustProperty) filter->setValue(entry->adjustProperty->propertyName, entry->adjustProperty->defaultVal);
        bench::bindFilterToSource(filter, source);
        QNBaseFilter::setCurrFilter(filter);

        auto item = AVPlayerItem::playerItemWithAsset(composition);
        item->setVideoComposition(videoComposition);
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
        QNBaseFilter::setCurrFilter(nullptr);
    }
    bench::reportRealTimeRun(state, run);
}

void everyEntry(benchmark::internal::Benchmark* runs) {
    for (int list = 0; list < 4; ++list)
        for (size_t i = 0; i < entriesOf(list).size(); ++i) runs->Args({list, static_cast<int64_t>(i)});
}

}  // namespace

BENCHMARK(BM_PreviewEntry)->Apply(everyEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
