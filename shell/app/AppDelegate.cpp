#include "shell/app/AppDelegate.h"

#include "engine/filters/QNFilterLibrary.h"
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
    if (!fileToOpen.empty()) openVideoFile(fileToOpen);
    return true;
}

bool AppDelegate::openVideoFile(const std::string& path) {
    std::error_code error;
    // The same judgement as the photo library's: a still image or a sound is no video.
    const bool isVideo = std::filesystem::is_regular_file(path, error) &&
                         probeMediaFile(path).mediaType == ProbedMediaType::Video;
    std::shared_ptr<AVURLAsset> asset = isVideo ? AVURLAsset::URLAssetWithURL(path) : nullptr;
    if (!asset || asset->error() || asset->tracksWithMediaType(AVMediaTypeVideo).empty() ||
        !(CMTimeGetSeconds(asset->duration()) > 0)) {
        std::fprintf(stderr, "quillon: %s cannot be opened as a video\n", path.c_str());
        auto alert = UIAlertController::alertControllerWithTitle(
            "", QNAppCommon::getLocalizedString("The file cannot be opened as a video."), UIAlertControllerStyleAlert);
        alert->addAction(
            UIAlertAction::actionWithTitle(QNAppCommon::getLocalizedString("OK"), UIAlertActionStyleCancel));
        homeVC_->presentViewController(alert, false);
        return false;
    }
    auto workspace = std::make_shared<QNActionTypeVC>(asset);
    workspace->setVideoSize(PPVideoUtils::getSizeOfAsset(asset));
    workspace->setFilePath(std::filesystem::absolute(path).string());
    workspace->setFileSize(double(std::filesystem::file_size(path, error)));
    workspace->setOriginalFilename(std::filesystem::path(path).filename().string());
    navigationController_->pushViewController(workspace, false);
    return true;
}

void AppDelegate::registerClassesMadeByName() {
    registerFilterLibraryClasses();
    registerToolScreens();
}
