#pragma once
// A tool screen alone in a phone-sized window, made by class name as the
// workspace makes it, and its done button tapped once per benchmark
// iteration until the result screen is up (then back to the tool).
#include <benchmark/benchmark.h>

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

}  // namespace bench
