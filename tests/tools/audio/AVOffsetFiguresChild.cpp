// The measuring half of bench_AVOffset (skipped unless it runs it): the
// workspace's player plays a clip with a white flash and a click at 0.48 s
// into every second, into a private sound server, while a 60 Hz display loop
// draws the window as the app's does. Each flash's time is when the first
// drawing that shows it is done; each click's, when the sink played it (its
// place in the recording of the sink's monitor). Prints one line per second
// and the figures; asserts nothing.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/library/LibraryFixture.h"
#include "tests/support/sound/WithSoundServer.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerVideoOutput.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNActionTypeVC.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace quillon::test {
namespace {

using Clock = std::chrono::steady_clock;

class AVOffsetFigures : public WithSoundServer<EffectToolFixture> {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_AV_OFFSET_FIGURES")) GTEST_SKIP() << "run by bench_AVOffset";
        WithSoundServer::SetUp();
    }
};

double mean(const std::vector<double>& x) { return x.empty() ? 0 : std::accumulate(x.begin(), x.end(), 0.0) / double(x.size()); }

TEST_F(AVOffsetFigures, Child) {
    const char* secondsText = std::getenv("QUILLON_AV_OFFSET_SECONDS");
    const int seconds = secondsText ? std::atoi(secondsText) : 61;
    const std::string name = "flash-click-" + std::to_string(seconds) + ".mp4";
    const auto path = libraryFolder / name;
    const auto drawn = makeScratchDir("drawn") / name;
    runFfmpeg("-f lavfi -i " +
              shellQuoted("color=c=black:s=320x180:r=25,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                          "enable='between(mod(t,1),0.47,0.59)'") +
              " -f lavfi -i " + shellQuoted("aevalsrc='0.8*sin(2*PI*1000*t)*between(mod(t,1),0.48,0.49)':s=48000") +
              " -map 0:v -map 1:a -c:a aac -b:a 192k -ac 2 -t " + std::to_string(seconds) + ".5" +
              " -c:v libx264 -pix_fmt yuv420p -preset veryfast " + shellQuoted(drawn));
    std::filesystem::rename(drawn, path);
    auto source = libraryClip({}, name);
    ASSERT_TRUE(source);
    pushWorkspace(source, 0.5);
    auto& view = *workspace->playerView();
    auto player = view.player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(driver->runUntil([&] { return player->currentItem()->status() == AVPlayerItemStatusReadyToPlay; }, 60));

    // The app's display loop: a drawing when something changed, 60 times a second.
    auto& window = *driver->window();
    const CGRect shown = view.convertRectToView(view.bounds(), nullptr);
    std::vector<Clock::time_point> flashes;
    bool white = false;
    int draws = 0;
    auto display = NSTimer::scheduledTimerWithTimeInterval(1.0 / 60, true, [&](NSTimer&) {
        if (!window.needsDisplay()) return;
        auto picture = window.snapshot(1);
        const Clock::time_point drawnAt = Clock::now();
        ++draws;
        if (!picture) return;
        const double scale = double(picture->width()) / window.bounds().size.width;
        picture->lock(kCVPixelBufferLock_ReadOnly);
        const uint8_t* pixel = picture->baseAddressOfPlane(0) +
                               size_t(CGRectGetMidY(shown) * scale) * picture->bytesPerRowOfPlane(0) +
                               size_t(CGRectGetMidX(shown) * scale) * 4;
        const bool nowWhite = pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200;
        picture->unlock(kCVPixelBufferLock_ReadOnly);
        if (nowWhite && !white) flashes.push_back(drawnAt);
        white = nowWhite;
    });

    ASSERT_TRUE(server->startRecording());
    view.play();
    const double end = seconds + 0.4;
    EXPECT_TRUE(driver->runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= end; }, seconds * 4 + 60));
    view.stopAll();
    display->invalidate();
    server->stopRecording();

    // The clicks: where the recording first goes over half the click's level, 0.5 s apart at least.
    const auto left = server->recorded().channel(0);
    std::vector<Clock::time_point> clicks;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) < 0.4) continue;
        clicks.push_back(server->playedAt(i));
        i += PulseSoundServer::kRate / 2;
    }
    std::vector<double> offsets;
    for (const auto& click : clicks) {
        const auto nearest = std::min_element(flashes.begin(), flashes.end(), [&](const auto& a, const auto& b) {
            return std::chrono::abs(a - click) < std::chrono::abs(b - click);
        });
        if (nearest == flashes.end() || std::chrono::abs(*nearest - click) > std::chrono::milliseconds(400)) continue;
        offsets.push_back(std::chrono::duration<double, std::milli>(*nearest - click).count());
        std::printf("second %zu: the picture %+.1f ms after the sound\n", offsets.size() - 1, offsets.back());
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const size_t tenth = std::max<size_t>(1, offsets.size() / 6);
    const double first = mean({offsets.begin(), offsets.begin() + std::ptrdiff_t(std::min(tenth, offsets.size()))});
    const double last = mean({offsets.end() - std::ptrdiff_t(std::min(tenth, offsets.size())), offsets.end()});
    std::printf("figures: flashes %zu clicks %zu matched %zu\n", flashes.size(), clicks.size(), offsets.size());
    if (!offsets.empty())
        std::printf("figures: offset mean %+.1f ms, median %+.1f ms, min %+.1f ms, max %+.1f ms, drift (last minus first %zu) %+.1f ms\n",
                    mean(offsets), sorted[sorted.size() / 2], sorted.front(), sorted.back(), tenth, last - first);
    if (!offsets.empty())
        std::printf("figures: goals: every offset within 45 ms %s (%ld of %zu), drift within 10 ms %s\n",
                    std::max(-sorted.front(), sorted.back()) <= 45 ? "met" : "NOT met",
                    long(std::count_if(offsets.begin(), offsets.end(), [](double o) { return std::fabs(o) <= 45; })),
                    offsets.size(), std::fabs(last - first) <= 10 ? "met" : "NOT met");
    std::printf("figures: window drawings %d, frames dropped %lld, sound underruns %lld\n", draws,
                (long long)player->videoOutput()->droppedFrameCount(), (long long)player->audioUnderrunCount());
}

}  // namespace
}  // namespace quillon::test
