/*
 * Plays one user's path through the app with simulated taps: home screen, video picker, workspace,
 * the first suitable tool, its export, the result screen and Save. Each step builds on the screen
 * the last one left on top and waits for it within a time limit. The first unmet expectation ends
 * the walk with 1; a saved result, or a workspace without a suitable tool, ends it with 0. Along
 * the way the main screens are reported as a numbered line with class name and texts, and as a
 * picture if a folder was given.
 */
#include "shell/app/QNHeadlessWalk.h"

#include "platform/foundation/NSBundle.h"
#include "platform/library/LibraryRoots.h"
#include "platform/library/PHAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/QNHomeVC.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "shell/library/QNVidPickerVC.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/share/PPButtonWithTitle.h"
#include "shell/share/QNShareVC.h"
#include "widgets/panels/PPTopToolbar.h"
#include "platform/animation/AVPlayerLayer.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <typeinfo>

namespace {

// typeid on a reference to a polymorphic object gives the class of the actual screen, not the
// base. The demangled name is allocated with malloc, so it is copied and then freed with free;
// freeing null is harmless. If demangling fails, the raw name is used.
std::string className(const UIViewController& controller) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(controller).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(controller).name();
    std::free(name);
    return result;
}

// The texts a person reads on the screen, top to bottom as they were added.
void collectTexts(const UIView& view, std::string& out, size_t& count) {
    // A hidden or almost transparent view drops its whole subtree. The count is shared by the
    // recursion, so 12 texts are the limit for the whole screen, not for each branch.
    if (view.isHidden() || view.alpha() < 0.01 || count >= 12) return;
    const std::string text = view.visibleText();
    // A button's title is also its label's text: said once.
    const bool repeated = out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
    // Only the end of the collected line is compared: after "Home | START" another "START" is
    // skipped, while another "Home" would be added again.
    if (!text.empty() && !repeated) {
        out += (out.empty() ? "" : " | ") + text;
        ++count;
    }
    for (const auto& subview : view.subviews()) collectTexts(*subview, out, count);
}

std::string libraryFolders() {
    std::string folders;
    for (const auto& root : library_roots::photoRoots()) folders += (folders.empty() ? "" : ", ") + root.string();
    return folders;
}

// Tools the walk can take without a second source or the microphone, ending in
// the video result screen.
bool isWalkableTool(const std::string& vcClassName) {
    // The names must match the catalogue's class names. A new tool that needs more than one
    // source, or ends in another screen, has to be added here, or the walk may pick it and stop
    // there.
    static const std::set<std::string> unwalkable = {
        "QNBlendVC", "QNChromakeyVC", "QNSpliceVC", "QNJoinVC", "QNCollageVC", "QNPIPVC",  // a second source
        "QNDubVC",                                                                           // the microphone
        "QNConvertGifVC", "QNCaptureVC",                                                     // other result screens
    };
    return isToolScreenBuilt(vcClassName) && unwalkable.count(vcClassName) == 0;
}

// No visible cell counts as not ready, since the grid may not be laid out yet. Cells of other
// classes are ignored.
bool thumbnailsShown(QNVidPickerVC& picker) {
    const auto cells = picker.assetsCollectionView()->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto gridCell = std::dynamic_pointer_cast<PPAssetGridViewCell>(cell);
        if (gridCell && !gridCell->imageView()->image()) return false;
    }
    return true;
}

// Holds the state of a single run. run() sets the delegate and then the driver, and the helpers
// that look at screens use both unchecked, so they must not be called earlier.
class Walk {
public:
    static constexpr double kLibraryScanSeconds = 30;

    explicit Walk(const HeadlessWalkOptions& options) : options_(options) {}

    int run() {
        say("resources: " + NSBundle::mainBundle().bundlePath().string());
        if (!options_.screenshotFolder.empty()) {
            // With an error code the call does not throw, so a folder that cannot be made does not
            // end the walk here.
            std::error_code error;
            std::filesystem::create_directories(options_.screenshotFolder, error);
            say("screenshots: " + std::filesystem::absolute(options_.screenshotFolder).string());
        }
        auto& application = UIApplication::sharedApplication();
        delegate_ = std::make_shared<AppDelegate>();
        application.setDelegate(delegate_);
        // Launching must come before the driver is made, because the driver is given the
        // delegate's window.
        delegate_->didFinishLaunching(application);
        driver_ = std::make_unique<UIDriver>(delegate_->window);

        driver_->advance(1.0);  // the home screen's slide-in
        show();
        driver_->tap(*delegate_->homeVC()->startBtn());
        driver_->advance(0.5);
        if (auto alert = presentedAlert()) {
            // Undetermined access: the request was answered as a new user would; tap again.
            if (alert->message().empty()) return stop("home", "START showed an empty alert");
            show();
            return stop("home", "Photos access: " + alert->message());
        }
        if (topController() == delegate_->homeVC()) {
            driver_->tap(*delegate_->homeVC()->startBtn());
            driver_->advance(0.5);
        }
        auto picker = std::dynamic_pointer_cast<QNVidPickerVC>(topController());
        if (!picker) return stop("home", "START did not open the video picker");
        // The library is indexed in the background: its videos come in as they
        // are found, and once the first scan ends an empty library says so.
        const std::string emptyNotice = QNAppCommon::getLocalizedString("No applicable videos in the Photo");
        // The notice is recognised by its localised text, so the key must stay the one the picker
        // uses. Otherwise an empty library is reported only after the full 30 s.
        driver_->runUntil(
            [&] {
                return !picker->phAssets().empty() ||
                       (ProgressHUD::isVisible() && ProgressHUD::status() == emptyNotice);
            },
            kLibraryScanSeconds);
        // An empty grid has no thumbnails to wait for.
        driver_->runUntil([&] { return picker->phAssets().empty() || thumbnailsShown(*picker); }, 10);
        show();
        if (picker->phAssets().empty())
            return stop("the video picker", "there is no video in the library (" + libraryFolders() + ")");
        const std::string first = picker->phAssets().front()->localIdentifier();
        // The tap is addressed by the asset's identifier, so the driver must be able to find the
        // cell under that text.
        if (!driver_->tap(first)) return stop("the video picker", "its first video " + first + " cannot be tapped");
        driver_->runUntil([&] { return std::dynamic_pointer_cast<QNActionTypeVC>(topController()) != nullptr; }, 10);
        // The screen is looked up again because the wait may also have ended by its time limit.
        auto workspace = std::dynamic_pointer_cast<QNActionTypeVC>(topController());
        if (!workspace) return stop("the video picker", "its first video did not open the workspace");
        waitForFirstFrame(workspace->playerView());
        show();

        std::shared_ptr<PPActionItemView> tool;
        // The tiles are in the user's order, so that order decides which tool is tried: a row
        // starting with QNJoinVC and QNTrimVC gives QNTrimVC if that screen is built.
        for (const auto& tile : workspace->tiles()) {
            if (isWalkableTool(tile->vcClassName())) {
                tool = tile;
                break;
            }
        }
        if (!tool) {
            say("No tool screen is built yet: the walk stops at the workspace.");
            return 0;
        }
        // Chosen as its tap would: the tile may lie beyond the row's visible part.
        tool->didSelectedBlock(*tool);
        driver_->advance(0.5);
        auto toolScreen = std::dynamic_pointer_cast<QNActionBaseVC>(topController());
        if (!toolScreen) return stop("the workspace", "the tool " + tool->vcClassName() + " did not open");
        waitForFirstFrame(toolScreen->playerView());
        // The condition never holds, so the whole 1.5 s is used.
        driver_->runUntil([] { return false; }, 1.5);  // the strip's thumbnails fill in meanwhile
        show();
        const std::string toolName = "the tool " + tool->vcClassName();
        auto done = toolScreen->topToolbar() ? toolScreen->topToolbar()->rightBtn() : nullptr;
        if (!done) return stop(toolName, "it has no done button");
        if (!done->isEnabled()) {
            // A tool that needs an edit first (Trim): move the range's start by a step, as a user would.
            for (const auto& step : driver_->findAll([](UIView& v) { return v.accessibilityLabel() == "+0.1"; })) {
                // The button's state is checked before each tap, so tapping ends as soon as one
                // step has enabled it. The steps are found by their accessibility label, which
                // must stay "+0.1".
                if (!done->isEnabled()) driver_->tap(*step);
            }
            driver_->advance(0.5);
            show();
            if (!done->isEnabled()) return stop(toolName, "its done button stays disabled");
        }
        driver_->tap(*done);
        driver_->runUntil(
            [&] { return std::dynamic_pointer_cast<QNShareVC>(topController()) != nullptr || presentedAlert(); },
            options_.exportTimeoutSeconds);
        // The alert is checked first because a presented alert is itself the top controller and
        // hides the screen below. After a timeout neither check succeeds and the next stop reports
        // it.
        if (auto alert = presentedAlert()) {
            show();
            return stop(toolName, "the export failed: " + alert->message());
        }
        auto result = std::dynamic_pointer_cast<QNShareVC>(topController());
        if (!result) return stop(toolName, "the export did not end in the result screen");
        waitForFirstFrame(result->playerView());
        show();
        // The export's HUD (whose mask takes every touch) goes before the user can tap.
        driver_->runUntil([] { return !ProgressHUD::isVisible(); }, 5);
        // Save is the icon above its caption.
        auto caption = driver_->find(QNAppCommon::getLocalizedString("Save"));
        // The caption must be a direct child of the button view. A missing caption and a parent of
        // another class both end in the same stop.
        auto saveButton = caption ? std::dynamic_pointer_cast<PPButtonWithTitle>(caption->superview()) : nullptr;
        if (!saveButton) return stop("the result screen", "it has no Save button");
        driver_->tap(*saveButton->imageBtn());
        driver_->runUntil([&] { return result->hasSaved() || presentedAlert(); }, 60);
        // The saved flag decides, not the alert: an alert only adds its message to a failure, and
        // a save that ran out of time is reported without one.
        if (!result->hasSaved()) {
            auto alert = presentedAlert();
            return stop("the result screen", "the result was not saved" + (alert ? ": " + alert->message() : ""));
        }
        driver_->advance(0.5);
        show();
        say("saved: " + savedResultPath());
        return 0;
    }

private:
    // Follows presented screens upwards from the navigation stack, so an alert over the workspace
    // is returned instead of the workspace. The last test keeps a controller that names itself as
    // presented from looping forever. The result may be null, which the casts of the callers turn
    // into "not found".
    UIViewControllerPtr topController() const {
        auto navigation = delegate_->navigationController();
        UIViewControllerPtr top = navigation->topViewController();
        while (top && top->presentedViewController() && top->presentedViewController() != top)
            top = top->presentedViewController();
        return top;
    }

    std::shared_ptr<UIAlertController> presentedAlert() const {
        return std::dynamic_pointer_cast<UIAlertController>(topController());
    }

    // A player shows its first frame once it is decoded.
    void waitForFirstFrame(const std::shared_ptr<KKVideoPlayerView>& player) {
        // A missing player never meets the condition, so the wait runs its full 10 s and the walk
        // goes on; this is not treated as a failure.
        driver_->runUntil([&] { return player && player->playerLayer() && player->playerLayer()->isReadyForDisplay(); },
                          10);
        driver_->advance(0.2);
    }

    void show() {
        auto controller = topController();
        std::string texts;
        size_t count = 0;
        if (controller && controller->isViewLoaded()) collectTexts(*controller->view(), texts, count);
        // For an alert its message replaces the texts collected from the views.
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) texts = alert->message();
        ++screens_;
        // Drawn first, then said: a screen's line means its picture is made.
        if (!options_.screenshotFolder.empty()) {
            char name[32];
            // The counter is raised before use, so pictures start at 01.png; two digits keep the
            // names in order up to 99.
            std::snprintf(name, sizeof name, "%02d.png", screens_);
            driver_->saveScreenshot(std::filesystem::path(options_.screenshotFolder) / name);
        } else {
            driver_->snapshot();
        }
        say(std::to_string(screens_) + " " + (controller ? className(*controller) : "(none)") + ": " + texts);
    }

    // Returns the walk's failure code, so a caller can report and leave in one statement.
    int stop(const std::string& where, const std::string& why) {
        say("The walk stops at " + where + ": " + why + ".");
        return 1;
    }

    // A given callback takes the lines instead of standard output. Otherwise each line is flushed,
    // so it is seen at once even through a pipe.
    void say(const std::string& line) const {
        if (options_.say) {
            options_.say(line);
            return;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // The newest video of the app's album.
    std::string savedResultPath() const {
        auto album = delegate_->homeVC()->getCustomAssetCollectionOfApp();
        if (!album) return "(the app's album is missing)";
        std::string newest;
        std::filesystem::file_time_type newestTime{};
        for (const auto& asset : PHAsset::fetchAssetsInAssetCollection(album, {})) {
            std::error_code error;
            const auto time = std::filesystem::last_write_time(asset->localIdentifier(), error);
            // The first readable file is taken whatever its time, because the initial time value
            // need not lie before real file times. On equal times the later one in the list wins;
            // files whose time cannot be read are skipped.
            if (!error && (newest.empty() || time >= newestTime)) {
                newest = asset->localIdentifier();
                newestTime = time;
            }
        }
        return newest.empty() ? "(nothing in the app's album)" : newest;
    }

    HeadlessWalkOptions options_;
    // Members are destroyed in reverse order, so the driver goes before the delegate whose window
    // it was given. Keep this order.
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<UIDriver> driver_;
    int screens_ = 0;
};

}  // namespace

int runHeadlessWalk(const HeadlessWalkOptions& options) { return Walk(options).run(); }
