/*
 * Drives the app without a display from the home screen through the video picker and the workspace
 * into one tool screen, printing a line for each screen it shows. A single Walk does it in order:
 * the delegate launches the app, the driver is made on the delegate's window, and then each step
 * acts, lets time pass and looks at the topmost controller to learn whether the expected screen
 * came. A missing screen ends the walk through stop() with 1; opening a tool, or finding none
 * built, ends it with 0.
 */
#include "app/HeadlessWalk.h"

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
#include "shell/screens/QNToolScreenRegistry.h"
#include "platform/animation/AVPlayerLayer.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>

namespace {

// typeid on the reference yields the object's own class, not the base. The demangled name is
// allocated with malloc, so it is copied into the string before being freed; when demangling fails
// the raw name is used.
std::string className(const UIViewController& controller) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(controller).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(controller).name();
    std::free(name);
    return result;
}

// The texts a person reads on the screen, top to bottom as they were added.
void collectTexts(const UIView& view, std::string& out, size_t& count) {
    // Returning before the recursion leaves out everything under a hidden or nearly transparent
    // view. The count is shared by the whole recursion, so twelve texts is the limit for a screen,
    // not for a branch.
    if (view.isHidden() || view.alpha() < 0.01 || count >= 12) return;
    const std::string text = view.visibleText();
    // A button's title is also its label's text: said once.
    const bool repeated = out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
    // With "Home | START" gathered so far, a label saying "START" matches the last five characters
    // and is dropped without using up one of the twelve.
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

// No visible cells means not shown yet, so a wait on this goes on until the grid has cells. Cells
// of another class are passed over.
bool thumbnailsShown(QNVidPickerVC& picker) {
    const auto cells = picker.assetsCollectionView()->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto gridCell = std::dynamic_pointer_cast<PPAssetGridViewCell>(cell);
        if (gridCell && !gridCell->imageView()->image()) return false;
    }
    return true;
}

class Walk {
public:
    static constexpr double kLibraryScanSeconds = 30;

    explicit Walk(const HeadlessWalkOptions& options) : options_(options) {}

    int run() {
        std::printf("resources: %s\n", NSBundle::mainBundle().bundlePath().c_str());
        // The folder has to exist before the first show() writes into it. The error_code overload
        // keeps a failure here from throwing.
        if (!options_.screenshotFolder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(options_.screenshotFolder, error);
            std::printf("screenshots: %s\n", std::filesystem::absolute(options_.screenshotFolder).c_str());
        }
        auto& application = UIApplication::sharedApplication();
        delegate_ = std::make_shared<AppDelegate>();
        application.setDelegate(delegate_);
        delegate_->didFinishLaunching(application);
        // The driver takes the window as it stands after launch, so this cannot move above
        // didFinishLaunching.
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
        // Tapped again only if home is still on top; once the picker has opened, the wait goes
        // straight on.
        if (topController() == delegate_->homeVC()) {
            driver_->tap(*delegate_->homeVC()->startBtn());
            driver_->advance(0.5);
        }
        auto picker = std::dynamic_pointer_cast<QNVidPickerVC>(topController());
        if (!picker) return stop("home", "START did not open the video picker");
        // The library is indexed in the background: its videos come in as they
        // are found, and once the first scan ends an empty library says so.
        const std::string emptyNotice = QNAppCommon::getLocalizedString("No applicable videos in the Photo");
        driver_->runUntil(
            [&] {
                // The notice's text is compared, not just its visibility, because the HUD may be
                // up with another message.
                return !picker->phAssets().empty() ||
                       (ProgressHUD::isVisible() && ProgressHUD::status() == emptyNotice);
            },
            kLibraryScanSeconds);
        driver_->runUntil([&] { return thumbnailsShown(*picker); }, 10);
        show();
        // The list itself is checked, so the notice and a wait that ran out both end here.
        if (picker->phAssets().empty())
            return stop("the video picker", "there is no video in the library (" + libraryFolders() + ")");
        const std::string first = picker->phAssets().front()->localIdentifier();
        if (!driver_->tap(first)) return stop("the video picker", "its first video " + first + " cannot be tapped");
        driver_->runUntil([&] { return std::dynamic_pointer_cast<QNActionTypeVC>(topController()) != nullptr; }, 10);
        auto workspace = std::dynamic_pointer_cast<QNActionTypeVC>(topController());
        if (!workspace) return stop("the video picker", "its first video did not open the workspace");
        // The player shows its first frame once it is decoded.
        driver_->runUntil(
            [&] {
                // The view and its layer may still be null while the workspace sets up, so each is
                // tested before use. If the time runs out, the walk goes on and shows the
                // workspace as it is.
                const auto& player = workspace->playerView();
                return player && player->playerLayer() && player->playerLayer()->isReadyForDisplay();
            },
            10);
        driver_->advance(0.2);
        show();

        std::shared_ptr<PPActionItemView> tool;
        // The first tile, in the workspace's order, whose screen is built wins.
        for (const auto& tile : workspace->tiles()) {
            if (isToolScreenBuilt(tile->vcClassName())) {
                tool = tile;
                break;
            }
        }
        if (!tool) {
            std::printf("No tool screen is built yet: the walk stops at the workspace.\n");
            std::fflush(stdout);
            return 0;
        }
        // The tile's handler is called directly with the tile itself as argument, not through a
        // driver tap.
        tool->didSelectedBlock(*tool);
        driver_->advance(0.5);
        if (topController() == workspace) return stop("the workspace", "the tool " + tool->vcClassName() + " did not open");
        show();
        std::printf("The walk stops at the tool %s: exporting from a tool is not walked yet.\n",
                    tool->vcClassName().c_str());
        std::fflush(stdout);
        return 0;
    }

private:
    // Follows presented controllers up from the navigation stack's top: home presenting an alert
    // yields the alert. The comparison with itself keeps a controller that reports itself from
    // looping forever.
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

    void show() {
        auto controller = topController();
        std::string texts;
        size_t count = 0;
        if (controller && controller->isViewLoaded()) collectTexts(*controller->view(), texts, count);
        // An alert's message replaces whatever texts its view gave.
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) texts = alert->message();
        ++screens_;
        // Drawn first, then told: a screen's line means its picture is made.
        if (!options_.screenshotFolder.empty()) {
            char name[32];
            // The counter was raised just before, so the first picture is 01.png and names sort in
            // walking order up to 99.
            std::snprintf(name, sizeof name, "%02d.png", screens_);
            driver_->saveScreenshot(std::filesystem::path(options_.screenshotFolder) / name);
        } else {
            driver_->snapshot();
        }
        std::printf("%d %s: %s\n", screens_, controller ? className(*controller).c_str() : "(none)", texts.c_str());
        // Piped output is buffered in blocks; flushing keeps the lines already printed if a later
        // step crashes.
        std::fflush(stdout);
    }

    int stop(const std::string& where, const std::string& why) {
        std::printf("The walk stops at %s: %s.\n", where.c_str(), why.c_str());
        std::fflush(stdout);
        return 1;
    }

    HeadlessWalkOptions options_;
    std::shared_ptr<AppDelegate> delegate_;
    // Null until run() has launched the app. Declared after delegate_, so it is destroyed before
    // this object lets go of the delegate whose window it was given.
    std::unique_ptr<UIDriver> driver_;
    int screens_ = 0;
};

}  // namespace

int runHeadlessWalk(const HeadlessWalkOptions& options) { return Walk(options).run(); }
