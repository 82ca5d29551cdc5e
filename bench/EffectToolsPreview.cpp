// Live preview of the effect tools: every entry of the colour, effect,
// distortion and mirror lists as the current filter, bound to the source as
// its tool binds it, while a 720p30 or 1080p30 10 s composition with sound
// plays in real time through the compositor its tool uses, drawn at full size
// or shown in the tools' 390-point player at 2x (780 pixels wide); frames
// presented and dropped per entry. Arguments: list, entry, source height
// (720 or 1080), shown in the player (0 full size, 1 at 780 pixels). Run under `taskset -c 0,1` to match the target. This is the player
// real-time benchmark (bench_PlayerRealTime) with the tools' filters: one run
// per entry, so it is a program of its own.
#include <benchmark/benchmark.h>

#include <cmath>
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
    const int height = static_cast<int>(state.range(2));
    const int width = height * 16 / 9;
    const bool shown = state.range(3) != 0;
    state.SetLabel(entry->effectTitle + " " + std::to_string(height) + "p" + (shown ? " at 780 px" : " full size"));
    const std::string path = bench::toneClip(std::filesystem::temp_directory_path(), width, height).string();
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
        // The 390-point player at 2x, the picture fitted.
        const CGSize view = CGSizeMake(780, std::round(780.0 * height / width));
        run = bench::playInRealTime(item, shown ? view : CGSizeZero);
        state.SetIterationTime(run.playSeconds);
        QNBaseFilter::setCurrFilter(nullptr);
    }
    bench::reportRealTimeRun(state, run);
}

void everyEntry(benchmark::internal::Benchmark* runs) {
    for (int height : {720, 1080})
        for (int shown : {0, 1})
            for (int list = 0; list < 4; ++list)
                for (size_t i = 0; i < entriesOf(list).size(); ++i)
                    runs->Args({list, static_cast<int64_t>(i), height, shown});
}

}  // namespace

BENCHMARK(BM_PreviewEntry)->Apply(everyEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
