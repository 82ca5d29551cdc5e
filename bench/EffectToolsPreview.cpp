// Live preview of the effect tools: every entry of the colour, effect,
// distortion and mirror lists as the current filter while a 720p30
// composition plays in real time through the compositor its tool uses;
// frames dropped per entry. Run under `taskset -c 0,1` to match the target.
// QUILLON_BENCH_SECONDS shortens the clip (10 s by default).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "tools/effects/QNEffectCompositors.h"

namespace {

int clipSeconds() {
    const char* text = std::getenv("QUILLON_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 10;
    return seconds > 0 ? seconds : 10;
}

std::string makeClip(int seconds) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillon-bench-effects-1280x720p30-" + std::to_string(seconds) + "s.mp4");
    if (!std::filesystem::exists(path)) {
        const auto partial = path.string() + ".part.mp4";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
                                    std::to_string(seconds) + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                                    std::to_string(seconds) +
                                    " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" + partial + "'";
        if (std::system(command.c_str()) != 0) return {};
        std::filesystem::rename(partial, path);
    }
    return path.string();
}

// list: 0 colour, 1 effect, 2 distortion, 3 mirror.
std::vector<QNFilterEffectPtr> entriesOf(int list) {
    if (list < 2) return QNFilterResHandler::getFilterEffectListByType(list).value_or(std::vector<QNFilterEffectPtr>{});
    return list == 2 ? QNFilterResHandler::getFilterEffectListOfDistortion()
                     : QNFilterResHandler::getFilterEffectListOfMirror();
}

void BM_PreviewEntry(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int list = static_cast<int>(state.range(0));
    const auto entries = entriesOf(list);
    const auto index = static_cast<size_t>(state.range(1));
    if (index >= entries.size()) {
        state.SkipWithError("no such entry");
        return;
    }
    const auto& entry = entries[index];
    state.SetLabel(entry->effectTitle);
    const std::string path = makeClip(clipSeconds());
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    PPRegisterVideoCompositorClasses();
    QNRegisterEffectCompositorClasses();
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    double presented = 0, dropped = 0;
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
        const QNRotationMode mode = PPVideoUtils::getRotationModeForAsset(source);
        const CGSize size = PPVideoUtils::getSizeOfAsset(source);
        const float seconds = static_cast<float>(CMTimeGetSeconds(source->duration()));
        if (auto multiPass = std::dynamic_pointer_cast<KKGLBaseFilter>(filter))
            multiPass->configByRotationMode(mode, size, seconds);
        else
            filter->setRotationMode(mode, size, seconds);
        QNBaseFilter::setCurrFilter(filter);

        auto item = AVPlayerItem::playerItemWithAsset(composition);
        item->setVideoComposition(videoComposition);
        auto player = AVPlayer::playerWithPlayerItem(item);
        player->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
        auto& loop = NSRunLoop::mainRunLoop();
        loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
        loop.runUntil([&] { return player->videoOutput()->presentedFrameCount() > 0; }, 30);
        bool ended = false;
        auto token = NSNotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
        const int64_t shownBefore = player->videoOutput()->presentedFrameCount();
        const int64_t droppedBefore = player->videoOutput()->droppedFrameCount();
        const auto start = std::chrono::steady_clock::now();
        player->play();
        loop.runUntil([&] { return ended; }, 3.0 * clipSeconds() + 30);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        NSNotificationCenter::defaultCenter().removeObserver(token);
        presented = double(player->videoOutput()->presentedFrameCount() - shownBefore);
        dropped = double(player->videoOutput()->droppedFrameCount() - droppedBefore);
        QNBaseFilter::setCurrFilter(nullptr);
    }
    state.counters["presented"] = presented;
    state.counters["dropped"] = dropped;
    AVAudioSession::sharedInstance().setActive(false);
}

void everyEntry(benchmark::internal::Benchmark* bench) {
    for (int list = 0; list < 4; ++list)
        for (size_t i = 0; i < entriesOf(list).size(); ++i) bench->Args({list, static_cast<int64_t>(i)});
}

}  // namespace

BENCHMARK(BM_PreviewEntry)->Apply(everyEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
