// Plays a clip in real time through the player with its sound routed to the
// SDL2 device, and counts the frames presented and dropped, the audio
// underruns, and the time from play to the first new frame on show. Four
// runs: a 1080p clip as it is, the same stored turned (display matrix 90°, as
// a phone's portrait video, shown upright), a composition of it through the built-in
// compositor, and a 720p composition through the filter tools' compositor
// with a one-pass colour filter (what a tool's preview does). Then
// BM_ExactSeeks1080pClip: zero-tolerance seeks of a paused player (virtual
// clock) through the 1080p clip, whose one key frame in 8 s makes each seek
// decode up to a few hundred pictures: CPU time and pictures decoded per seek.
//
//   bench_PlayerRealTime [--benchmark_...]    (taskset -c 0,1 for two cores)
//
// The clips (1920x1080 and 1280x720, 30 fps, 10 s, H.264 with an AAC sine) are
// made once with the ffmpeg command in the temporary folder. Headless,
// SDL_AUDIODRIVER=dummy (set here unless given) paces the device in real time
// without a sound card.
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"

namespace {

enum class Route { Direct, DirectTurned, BuiltInCompositor, FilterCompositor };

std::string makeClip(int width, int height, Route route) {
    const auto folder = std::filesystem::temp_directory_path();
    const auto clip = bench::toneClip(folder, width, height);
    if (route != Route::DirectTurned) return clip.string();
    return bench::ffmpegClip(folder / ("turned-" + clip.filename().string()),
                             "-i '" + clip.string() + "' -c copy -metadata:s:v:0 rotate=90")
        .string();
}

// The filter compositor over the whole composition, with a saturation filter as the current filter.
std::shared_ptr<AVMutableVideoComposition> filteredVideoComposition(const std::shared_ptr<AVMutableComposition>& composition,
                                                                    const std::shared_ptr<AVAsset>& source) {
    PPRegisterVideoCompositorClasses();
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(source));
    videoComposition->setFrameDuration(CMTimeMake(1, 30));
    videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");
    const auto track = PPVideoUtils::firstVideoTrack(composition);
    auto instruction = PPVideoCompositionInstruction::initTrackID(
        0, {track->trackID()}, CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundTrackID(track->trackID());
    videoComposition->setInstructions({instruction});
    auto filter = std::make_shared<QNSaturationFilter>();
    filter->setValue("saturation", 0.3);
    filter->setRotationMode(PPVideoUtils::getRotationModeForAsset(source), PPVideoUtils::getSizeOfAsset(source),
                            static_cast<float>(CMTimeGetSeconds(source->duration())));
    QNBaseFilter::setCurrFilter(filter);
    return videoComposition;
}

// One real-time run of the clip, or of a composition of it through a compositor.
void playInRealTime(benchmark::State& state, int width, int height, Route route) {
    const std::string path = makeClip(width, height, route);
    bench::RealTimeRun run;
    for (auto _ : state) {
        std::shared_ptr<AVAsset> asset = AVURLAsset::URLAssetWithURL(path);
        std::shared_ptr<AVMutableVideoComposition> videoComposition;
        if (route == Route::BuiltInCompositor || route == Route::FilterCompositor) {
            auto composition = AVMutableComposition::composition();
            for (const auto& source : asset->tracks()) {
                auto track = composition->addMutableTrackWithMediaType(source->mediaType(), kCMPersistentTrackID_Invalid);
                track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()), source, kCMTimeZero, nullptr);
            }
            videoComposition = route == Route::FilterCompositor
                                   ? filteredVideoComposition(composition, asset)
                                   : AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(composition);
            asset = composition;
        }
        auto item = AVPlayerItem::playerItemWithAsset(asset);
        if (videoComposition) item->setVideoComposition(videoComposition);
        run = bench::playInRealTime(item);
        state.SetIterationTime(run.playSeconds);
    }
    bench::reportRealTimeRun(state, run);
    QNBaseFilter::setCurrFilter(nullptr);
}

void BM_Play1080pClip(benchmark::State& state) { playInRealTime(state, 1920, 1080, Route::Direct); }
void BM_Play1080pTurnedClip(benchmark::State& state) { playInRealTime(state, 1920, 1080, Route::DirectTurned); }
void BM_Play1080pComposition(benchmark::State& state) {
    playInRealTime(state, 1920, 1080, Route::BuiltInCompositor);
}
void BM_Play720pFilteredComposition(benchmark::State& state) {
    playInRealTime(state, 1280, 720, Route::FilterCompositor);
}

void BM_ExactSeeks1080pClip(benchmark::State& state) {
    const std::string path = makeClip(1920, 1080, Route::Direct);
    // Back and forth over the first group of pictures: each seek back decodes from its key frame.
    const double targets[] = {7.0, 2.0, 6.0, 1.0, 5.0, 3.0, 8.0, 4.0};
    for (auto _ : state) {
        AVPlayerOptions options;
        options.virtualClock = true;
        auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(path));
        auto player = AVPlayer::playerWithPlayerItem(item, options);
        auto& loop = NSRunLoop::mainRunLoop();
        loop.runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 30);
        player->advanceVirtualClock(0);
        const int64_t decodedBefore = player->videoSourceDecodedFrameCount();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        for (double seconds : targets) {
            bool finished = false;
            player->seekToTime(CMTimeMakeWithSeconds(seconds, 600), kCMTimeZero, kCMTimeZero,
                               [&](bool) { finished = true; });
            while (!finished) {
                player->advanceVirtualClock(0);
                loop.runOnce(0.001);
            }
        }
        const double seeks = double(std::size(targets));
        state.counters["cpu_ms_per_seek"] = 1000 * (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / seeks;
        state.counters["decoded_per_seek"] = double(player->videoSourceDecodedFrameCount() - decodedBefore) / seeks;
    }
}

}  // namespace

BENCHMARK(BM_Play1080pClip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Play1080pTurnedClip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Play1080pComposition)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Play720pFilteredComposition)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExactSeeks1080pClip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
