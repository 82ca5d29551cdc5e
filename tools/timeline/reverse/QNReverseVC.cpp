/*
 * Previews a video and has it reversed in the background. reverse() gives each run a number, a
 * reverser and a relay. The relay takes the reverser's reports from the background queue to the
 * main queue, where they count only while reversing_ is set and the number is still the current
 * one. Accepted reports move the HUD and end in the share screen or an error. A cancel clears
 * reversing_ first, so reports already queued are dropped.
 */
#include "tools/timeline/reverse/QNReverseVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "shell/share/QNShareVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/reverse/PPVideoReverseView.h"
#include "widgets/panels/PPTopToolbar.h"

#include <cstdio>
#include <filesystem>

// Brings the reverser's reports to the main thread, to the run that asked for
// them. The screen is held weakly, so a report never keeps it alive (nor ends
// its life) on the reversing queue.
struct QNReverseVC::Relay : PPVideoReverserDelegate {
    Relay(std::weak_ptr<UIViewController> screen, long run) : screen(std::move(screen)), run(run) {}

    void toScreen(std::function<void(QNReverseVC&)> report) {
        dispatch_async(dispatch_get_main_queue(), [screen = screen, run = run, report = std::move(report)] {
            // The tests are made when the block runs on the main queue, not when it is posted, so
            // a report queued just before a cancel is dropped too.
            auto self = std::dynamic_pointer_cast<QNReverseVC>(screen.lock());
            if (self && self->reversing_ && self->run_ == run) report(*self);
        });
    }
    void reverserProgress(double fraction) override {
        toScreen([fraction](QNReverseVC& self) { self.reverserProgress(fraction); });
    }
    void reversedToFile(const std::string& path) override {
        // This does not go through toScreen(), which would just drop an unwanted report: here
        // there is a file to delete as well, even when the screen is gone.
        dispatch_async(dispatch_get_main_queue(), [screen = screen, run = run, path] {
            auto self = std::dynamic_pointer_cast<QNReverseVC>(screen.lock());
            if (self && self->reversing_ && self->run_ == run) {
                self->reversedToFile(path);
                return;
            }
            // Finished as the user cancelled (or left): no result was asked for.
            std::error_code error;
            if (!QNSourcePaths::isInUse(path)) std::filesystem::remove(path, error);
        });
    }
    void reverserFailed(const NSErrorPtr& error) override {
        toScreen([error](QNReverseVC& self) { self.reverserFailed(error); });
    }

    std::weak_ptr<UIViewController> screen;
    long run;
};

void QNReverseVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initView();
}

void QNReverseVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    if (refuseSourceWithoutPicture("This tool needs a video with a picture.")) return;
    // The base's tap on the HUD cancels its own exports only: this one cancels a run.
    if (!tapForCancel_) {
        tapForCancel_ = std::make_shared<UITapGestureRecognizer>(weakAction(*this, &QNReverseVC::cancelRun));
        // By default one recognizer's success blocks the others on the same view; this lets the
        // base's tap and this one both fire.
        tapForCancel_->shouldRecognizeSimultaneously = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
        ProgressHUD::hudView()->addGestureRecognizer(tapForCancel_);
    }
}

void QNReverseVC::viewDidDisappear(bool animated) {
    QNActionBaseVC::viewDidDisappear(animated);
    // The HUD does not belong to this screen, so the recognizer has to be taken off it. The null
    // lets viewDidAppear add a new one when the screen returns.
    if (tapForCancel_) {
        ProgressHUD::hudView()->removeGestureRecognizer(tapForCancel_);
        tapForCancel_ = nullptr;
    }
}

void QNReverseVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNReverseVC::reverse), titleStr());
    initActionView();
}

void QNReverseVC::initActionView() {
    if (actionView_) {
        // The old panel's player is stopped before the panel goes, so it does not play on beside
        // the new one.
        actionView_->stopAll();
        actionView_->removeFromSuperview();
    }
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const double H = UIScreen::mainScreen()->bounds().size.height;
    actionView_ = std::make_shared<PPVideoReverseView>(
        CGRectMake(0, top, view()->bounds().size.width, H - QNBaseVC::bottomSafeAreaInset() - top), srcAsset());
    view()->addSubview(actionView_);
    actionView_->show();
}

void QNReverseVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // The panel previews what done will reverse: the new source.
    if (isViewLoaded()) initActionView();
}

void QNReverseVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (actionView_) actionView_->stopAll();
}

std::shared_ptr<UIButton> QNReverseVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNReverseVC::reverse() {
    if (reversing_ || !srcAsset()) return;
    // Stops the preview, which would otherwise play on behind the HUD.
    stopSomething();
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    reversing_ = true;
    percentage_ = 0;
    // After run 1 is cancelled and run 2 started, reversing_ is true again, so only the number
    // keeps late reports of run 1 out.
    relay_ = std::make_shared<Relay>(weak_from_this(), ++run_);
    auto reverser = std::make_shared<PPVideoReverser>(srcAsset());
    // Named as every export is, so the album keeps one naming rule.
    reverser->setReversedFilePath(createNewVideoPath(userDefinedFileName()));
    reverser->setReverserDelegate(relay_);
    videoReverser_ = reverser;
    // The reverser holds its delegate weakly. The block's own copy of the relay keeps it alive
    // until the run ends, so a file finished after the screen has gone can still be removed.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [reverser, relay = relay_] { reverser->resverse(); });
}

void QNReverseVC::reverserProgress(double fraction) {
    percentage_ = fraction;
    char percent[32];
    // A fraction of 0.256 shows as "26%", with the message on the line below.
    std::snprintf(percent, sizeof percent, "%.f%%\n", fraction * 100);
    ProgressHUD::showProgress(static_cast<float>(fraction), percent + msgLbl());
}

void QNReverseVC::reversedToFile(const std::string& path) {
    reversing_ = false;
    auto share = std::make_shared<QNShareVC>();
    share->setVideoURL(path);
    // What was written: the writer drops an odd last row or column.
    const CGSize written = AVAssetWriterInput::encodedSizeForSize(videoSize());
    share->setEditedVidPixelWidth(static_cast<float>(written.width));
    share->setEditedVidPixelHeight(static_cast<float>(written.height));
    share->setActionType(1);
    // The share screen is pushed without animation while the HUD is still up, so the change
    // happens behind it.
    if (auto navigation = navigationController()) navigation->pushViewController(share, false);
    ProgressHUD::dismiss();
}

void QNReverseVC::reverserFailed(const NSErrorPtr& error) {
    reversing_ = false;
    ProgressHUD::dismiss();
    reportError(error);
}

void QNReverseVC::cancelRun() {
    // The recognizer stays on the HUD for as long as the screen shows, so a tap may come with no
    // run going.
    if (!reversing_) return;
    cancelExport();
}

void QNReverseVC::didCanceledExport() {
    QNActionBaseVC::didCanceledExport();
    // cancelReversing() only asks for the stop; the run ends a little later on its own queue.
    // Clearing the flag here already shuts out what it still reports and lets reverse() start
    // anew.
    reversing_ = false;
    if (videoReverser_) videoReverser_->cancelReversing();
}
