#include "shell/share/QNShareVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNHomeVC.h"
#include "shell/screens/QNActionBaseVC.h"
#include "shell/screens/QNSourcePaths.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "shell/util/PPFileUtils.h"
#include "widgets/player/KKVideoPlayerView.h"

void QNShareVC::viewDidLoad() {
    QNResultScreen::viewDidLoad();
    asset_ = AVURLAsset::URLAssetWithURL(videoURL_);
    initView();
}

void QNShareVC::initView() {
    initResultTopToolbar();
    initBottomBarView();
    const double top = contentTop();
    playerView_ = KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, contentBottom() - top),
                                            asset_, CGSizeMake(editedVidPixelWidth_, editedVidPixelHeight_));
    view()->addSubview(playerView_);
    // The bottom bar stays above the player.
    view()->bringSubviewToFront(btnPanel());
    fileSize_ = PPFileUtils::getFileSizeAtPath(videoURL_);
    playerView_->updateResolution(PPVideoUtils::getSizeOfAsset(asset_));
    playerView_->updateFileSize(fileSize_);
}

void QNShareVC::stopSomething() {
    if (playerView_) playerView_->stopAll();
}


void QNShareVC::saveToPhotosAlbum() {
    stopSomething();
    saveOnce([this](std::function<void(bool)> done) { saveToAppAlbum(videoURL_, std::move(done)); });
}

void QNShareVC::share() {
    stopSomething();
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withURL(videoURL_)});
    sheet->excludedActivityTypes = {UIActivityTypeAirDrop};
    presentViewController(sheet, true);
}

void QNShareVC::continueActon() {
    remindReview();
    stopSomething();
    auto navigation = navigationController();
    if (!navigation) return;
    const auto className = QNAppCommon::getVcClassNameByActionType(actionType_);
    const auto stack = navigation->viewControllers();
    if (className) {
        for (const auto& screen : stack) {
            if (!screen || !isKindOfToolScreen(*screen, *className)) continue;
            if (auto tool = std::dynamic_pointer_cast<QNActionBaseVC>(screen)) tool->updateWithAsset(asset_);
            navigation->popToViewController(screen, false);
            return;
        }
    }
    for (const auto& screen : stack) {
        if (std::dynamic_pointer_cast<QNActionTypeVC>(screen)) {
            navigation->popToViewController(screen, false);
            return;
        }
    }
}

void QNShareVC::goWorkspace() {
    remindReview();
    stopSomething();
    popToEach([this](const UIViewControllerPtr& screen) {
        auto workspace = std::dynamic_pointer_cast<QNActionTypeVC>(screen);
        if (!workspace) return false;
        workspace->setFileSize(fileSize_);
        workspace->setFilePath(videoURL_);
        // The result is the workspace's source now: the next export must spare it.
        QNSourcePaths::bindOwner(workspace, videoURL_);
        workspace->updateAsset(asset_);
        return true;
    });
}

void QNShareVC::goHome() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alertForSavingVid([weak](bool) {
        dispatch_async(dispatch_get_main_queue(), [weak] {
            auto self = std::dynamic_pointer_cast<QNShareVC>(weak.lock());
            if (!self) return;
            self->remindReview();
            self->stopSomething();
            self->popToEach([](const UIViewControllerPtr& screen) {
                return std::dynamic_pointer_cast<QNHomeVC>(screen) != nullptr;
            });
        });
    });
}

void QNShareVC::back() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alertForSavingVid([weak](bool) {
        dispatch_async(dispatch_get_main_queue(), [weak] {
            auto self = std::dynamic_pointer_cast<QNShareVC>(weak.lock());
            if (!self) return;
            self->stopSomething();
            if (auto navigation = self->navigationController()) navigation->popViewControllerAnimated(false);
        });
    });
}

void QNShareVC::alertForSavingVid(std::function<void(bool)> continuation) {
    stopSomething();
    if (hasSaved()) {
        continuation(true);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle("", localized("Save the new video?"),
                                                             UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(localized("Cancel"), UIAlertActionStyleCancel,
                                                    [continuation](UIAlertAction&) { continuation(false); }));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::actionWithTitle(
        localized("OK"), UIAlertActionStyleDefault, [weak, continuation](UIAlertAction&) {
            auto self = std::dynamic_pointer_cast<QNShareVC>(weak.lock());
            if (!self) return;
            // A failed save keeps the user on the result (the error alert says
            // why): leaving would lose a video the next export deletes.
            self->saveOnce(
                [self](std::function<void(bool)> done) { self->saveToAppAlbum(self->videoURL_, std::move(done)); },
                [continuation](bool stored) {
                    if (stored) continuation(true);
                });
        }));
    presentViewController(alert, true);
}
