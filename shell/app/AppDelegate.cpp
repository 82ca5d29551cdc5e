/*
 * Builds the window, the home screen and the navigation stack at launch, then opens fileToOpen if
 * one was set. openVideoFile() loads the asset and lets whyNotAVideo() judge it: a reason becomes
 * an alert over home, no reason pushes a workspace. It uses the home screen and the stack
 * directly, so launching has to come before it.
 */
#include "shell/app/AppDelegate.h"

#include "engine/export/QNBaseVideoExporter.h"
#include "engine/filters/QNFilterLibrary.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/library/MediaProbe.h"
#include "platform/media/AVAsset.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNHomeVC.h"
#include "shell/screens/QNToolScreenRegistry.h"

#include <cstdio>
#include <filesystem>

bool AppDelegate::didFinishLaunching(UIApplication&) {
    window = std::make_shared<UIWindow>();
    homeVC_ = std::make_shared<QNHomeVC>();
    navigationController_ = UINavigationController::create(homeVC_);
    navigationController_->setModalPresentationStyle(UIModalPresentationCurrentContext);
    navigationController_->setNavigationBarHidden(true);
    // The screens read the key window's safe area as their views are built,
    // which happens as the root is set.
    window->makeKeyWindow();
    window->setRootViewController(navigationController_);
    window->makeKeyAndVisible();
    tempHandle();
    // The result is ignored: a refused file has already shown its alert, and the app still
    // launches with home in view.
    if (!fileToOpen.empty()) openVideoFile(fileToOpen);
    return true;
}

namespace {

// Why the file cannot be edited as a video, in the loader's words; empty when it can.
std::string whyNotAVideo(const std::string& path, const std::shared_ptr<AVURLAsset>& asset) {
    // This exporter exports nothing; it only lends its check of the source. It is asked first, so
    // its more exact reason wins over the general ones below.
    QNBaseVideoExporter judge;
    judge.setAsset(asset);
    if (auto problem = judge.sourceProblem()) return problem->localizedFailureReason();
    // The photo library's judgement too: an animated picture is no movie.
    switch (probeMediaFile(path).mediaType) {
        case ProbedMediaType::Video: break;
        case ProbedMediaType::Image: return "The file is a still picture, not a movie.";
        case ProbedMediaType::Audio: return "The file has no picture.";
        case ProbedMediaType::NotMedia: return "The file is damaged or is not a movie.";
    }
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!(CMTimeGetSeconds(asset->duration()) > 0)) return "The file is damaged or is not a movie.";
    return {};
}

}  // namespace

void AppDelegate::applicationWillTerminate(UIApplication&) {
    QNBaseFilter::setCurrFilter(nullptr);
    // The window was given the stack as its root, so resetting the two pointers below would not be
    // enough to free the screens.
    if (window) window->setRootViewController(nullptr);
    navigationController_.reset();
    homeVC_.reset();
}

bool AppDelegate::openVideoFile(const std::string& path) {
    std::error_code error;
    auto asset = AVURLAsset::URLAssetWithURL(path);
    if (const std::string reason = whyNotAVideo(path, asset); !reason.empty()) {
        std::fprintf(stderr, "quillon: %s cannot be opened as a video: %s\n", path.c_str(), reason.c_str());
        auto alert = UIAlertController::alertControllerWithTitle(
            QNAppCommon::getLocalizedString("The file cannot be opened as a video."), reason, UIAlertControllerStyleAlert);
        alert->addAction(
            UIAlertAction::actionWithTitle(QNAppCommon::getLocalizedString("OK"), UIAlertActionStyleCancel));
        homeVC_->presentViewController(alert, false);
        return false;
    }
    auto workspace = std::make_shared<QNActionTypeVC>(asset);
    // Everything is set before the push, because the workspace hands its file size to the player
    // when its view loads.
    workspace->setVideoSize(PPVideoUtils::getSizeOfAsset(asset));
    // The path may be relative to the current directory; the absolute form stays right if that
    // directory changes later.
    workspace->setFilePath(std::filesystem::absolute(path).string());
    workspace->setFileSize(double(std::filesystem::file_size(path, error)));
    workspace->setOriginalFilename(std::filesystem::path(path).filename().string());
    navigationController_->pushViewController(workspace, false);
    return true;
}

// Tiles name their screens by class name, so this has to run before the first tool is opened.
void AppDelegate::registerClassesMadeByName() {
    registerFilterLibraryClasses();
    registerToolScreens();
}
