#pragma once
// A tool screen alone in a phone-sized window, made by class name as the
// workspace makes it, and its done button tapped once per benchmark
// iteration until the result screen is up (then back to the tool); the
// screen's own player played through in real time while a display loop
// draws the window.
#include "bench/BenchSupport.h"

#include <filesystem>
#include <memory>
#include <string>

#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/QNShareVC.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace bench {

struct ToolScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    std::shared_ptr<QNActionBaseVC> tool;
    std::shared_ptr<UINavigationController> navigation;
    // The file of the last export.
    std::string lastResult;

    ToolScreen(const std::string& vcClassName, long actionType, const std::filesystem::path& path) {
        registerToolScreens();
        auto source = AVURLAsset::URLAssetWithURL(path.string());
        tool = makeToolScreen(vcClassName, {source, actionType, path.string(), path.filename().string(), "Tool"});
        navigation = UINavigationController::create(tool);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.runUntil([&] { return tool->playerView() && tool->playerView()->playerItem() &&
                                     tool->playerView()->playerItem()->status() != AVPlayerItemStatusUnknown; },
                        30);
        driver.advance(0.2);
    }
    template <class T>
    std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(tool); }

    // Done, then the result screen; back to the tool for the next iteration.
    void exportThroughDone(benchmark::State& state, const std::shared_ptr<UIButton>& done) {
        for (auto _ : state) {
            driver.tap(*done);
            driver.runUntil([&] { return std::dynamic_pointer_cast<QNShareVC>(navigation->topViewController()) != nullptr; },
                            600);
            auto result = std::dynamic_pointer_cast<QNShareVC>(navigation->topViewController());
            if (!result) {
                state.SkipWithError("no result screen");
                break;
            }
            state.PauseTiming();
            lastResult = result->videoURL();
            navigation->popToRootViewControllerAnimated(false);
            driver.advance(0.1);
            state.ResumeTiming();
        }
    }
};

// The screen as its class, for the tool's own calls.
template <class Tool>
struct TypedToolScreen : ToolScreen {
    std::shared_ptr<Tool> tool;
    TypedToolScreen(const std::string& vcClassName, const std::filesystem::path& path)
        : ToolScreen(vcClassName, 0, path), tool(as<Tool>()) {}
};

// Where the i-th of up to ten items goes on a cover of this size: five
// columns, two rows.
inline CGPoint spreadCentre(size_t i, CGSize cover) {
    const double column = double(i % 5), row = double(i / 5 % 2);
    return {cover.width * (0.12 + 0.19 * column), cover.height * (0.3 + 0.4 * row)};
}

struct ScreenPreviewRun {
    RealTimeRun run;
    double draws = 0, meanDrawMs = 0, worstDrawMs = 0;
    // Seconds the process's threads waited for a processor while playing.
    double runQueueSeconds = 0;
};

// The screen's own player from the start to the end in real time, sound on
// the SDL device, while a 60 Hz display loop draws the window (scale 1) when
// something changed, as the app's does.
inline ScreenPreviewRun playScreenInRealTime(ToolScreen& screen) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    auto& view = *screen.tool->playerView();
    auto& loop = NSRunLoop::mainRunLoop();
    ScreenPreviewRun result;
    double drawMs = 0;
    auto display = NSTimer::scheduledTimerWithTimeInterval(1.0 / 60, true, [&](NSTimer&) {
        if (!screen.window->needsDisplay()) return;
        const auto start = std::chrono::steady_clock::now();
        screen.window->snapshot(1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        result.worstDrawMs = std::max(result.worstDrawMs, ms);
        drawMs += ms;
        ++result.draws;
    });
    view.seekToTime(kCMTimeZero);
    loop.runUntil([&] { return CMTimeGetSeconds(view.player()->currentTime()) < 0.05; }, 10);
    // The screen as it stands before the user taps play.
    screen.window->snapshot(1);
    auto player = view.player();
    bool ended = false;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
    const int64_t shownBefore = player->videoOutput()->presentedFrameCount();
    const int64_t droppedBefore = player->videoOutput()->droppedFrameCount();
    result.draws = drawMs = result.worstDrawMs = 0;
    const auto waitsBefore = runQueueWaitSeconds();
    const auto start = std::chrono::steady_clock::now();
    view.play();
    while (player->videoOutput()->presentedFrameCount() == shownBefore &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        loop.runOnce(0.0005);
    result.run.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The screen's own checker may pause the player at the end before the item reports it.
    const double end = CMTimeGetSeconds(player->currentItem()->duration()) - 0.1;
    loop.runUntil([&] { return ended || (player->rate() == 0 && CMTimeGetSeconds(player->currentTime()) >= end); },
                  120);
    result.run.playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.runQueueSeconds = runQueueWaitSince(waitsBefore);
    NSNotificationCenter::defaultCenter().removeObserver(token);
    result.run.presented = double(player->videoOutput()->presentedFrameCount() - shownBefore);
    result.run.dropped = double(player->videoOutput()->droppedFrameCount() - droppedBefore);
    result.run.underruns = double(player->audioUnderrunCount());
    result.meanDrawMs = result.draws > 0 ? drawMs / result.draws : 0;
    display->invalidate();
    view.stopAll();
    AVAudioSession::sharedInstance().setActive(false);
    return result;
}

inline void reportScreenPreview(benchmark::State& state, const ScreenPreviewRun& preview) {
    state.counters["presented"] = preview.run.presented;
    state.counters["dropped"] = preview.run.dropped;
    state.counters["underruns"] = preview.run.underruns;
    state.counters["play_s"] = preview.run.playSeconds;
    state.counters["first_frame_ms"] = preview.run.firstFrameMs;
    state.counters["window_draws"] = preview.draws;
    state.counters["mean_draw_ms"] = preview.meanDrawMs;
    state.counters["worst_draw_ms"] = preview.worstDrawMs;
    state.counters["runqueue_s"] = preview.runQueueSeconds;
}

}  // namespace bench
