/*
 * Runs the particle tool's screen: it opens the template picker and the tuning panels, keeps one
 * particle filter, and previews and exports the result. A chosen template goes through
 * updateParticle and buildFilter, which make the filter current and load a new emitter into it;
 * didEdited then follows. The current filter lives in QNBaseFilter, outside the screen, and
 * getCurrParticleFilter is how the panels, resets and export find it. With no particle filter
 * current, those steps do nothing or report that there is no effect.
 */
#include "tools/effects/particle/QNParticleVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/particle/QNParticleCompositor.h"
#include "tools/effects/particle/QNParticleFilter.h"
#include "tools/effects/particle/QNParticleSettingsView.h"
#include "tools/effects/particle/QNParticlesPickerVC.h"
#include "tools/effects/particle/QNTexImgPickerView.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>

namespace {
// Gives callbacks a way to reach the screen without owning it. The screen holds the panels that
// store such callbacks, so a strong pointer would form a cycle. The result is null once the screen
// is gone, and callers test for that.
std::function<std::shared_ptr<QNParticleVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNParticleVC>(weak.lock()); };
}
}  // namespace

// Registers the compositor class up front, because buildComposition later refers to it by its name
// alone.
void QNParticleVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    QNRegisterParticleCompositorClass();
}

// The order matters: initPlayerView reads the work area's frame, so the work area is laid out
// first. Panels come off last, so a repeated run leaves none from the earlier player on show.
void QNParticleVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    if (timeSectionView()) {
        // The frame's end of editing, with the particles started afresh.
        timeSectionView()->setDidEndEditingBlock([self](QNSimpleVideoSectionPicker& picker) {
            auto screen = self();
            if (!screen || !screen->playerView() || screen->timeScale() <= 0) return;
            // Seconds become a count of time-scale units: a start of 2.5 s at a scale of 600 gives
            // 1500/600. The check above keeps a zero or negative scale out of CMTimeMake.
            screen->playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(picker.sectionStartTime() * screen->timeScale()),
                                                        static_cast<int32_t>(screen->timeScale())));
            screen->resetParticleEmitter();
            screen->didEdited();
        });
    }
    initPlayerView();
    removePanels();
}

// Besides the player, this looks after a filter kept from an earlier run. On the first run there
// is no filter yet, and buildFilter does the binding when a template is chosen.
void QNParticleVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->frame().origin.y);
    playerView()->updateAsset(srcAsset(), newVideoSize());
    // A source that came back from an export: the kept filter is bound anew.
    if (particleFilter_ && boundSource_ != srcAsset()) {
        particleFilter_->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()),
                                              PPVideoUtils::getSizeOfAsset(srcAsset()),
                                              static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
        particleFilter_->setFrameRate(videoFrameRate());
        // Sources are compared by pointer, so recording this one stops the same asset from being
        // bound again on the next run.
        boundSource_ = srcAsset();
        // The edit is reported only when the kept filter is the current one; otherwise the preview
        // does not use it.
        if (getCurrParticleFilter() == particleFilter_) didEdited();
    }
}

// Takes the panels off the view before dropping the pointers, as the view would otherwise go on
// showing panels the screen can no longer reach. Panels that were never opened are null and are
// skipped.
void QNParticleVC::removePanels() {
    for (const std::shared_ptr<UIView>& panel : {std::static_pointer_cast<UIView>(particleMotionView_),
                                                 std::static_pointer_cast<UIView>(particleColorView_),
                                                 std::static_pointer_cast<UIView>(texImgPickerView_)})
        if (panel) panel->removeFromSuperview();
    particleMotionView_.reset();
    particleColorView_.reset();
    texImgPickerView_.reset();
}

std::vector<QNToolFrameVC::ToolButton> QNParticleVC::toolButtons() {
    auto self = weakScreen(shared_from_this());
    // The index must equal the entry's place in the list below, since it picks the button handed
    // to the method. The button is looked up at the tap, not when the list is built, and an index
    // past the toolbar's end does nothing.
    auto on = [self](size_t index, void (QNParticleVC::*open)(const UIView&)) {
        return [self, index, open] {
            auto screen = self();
            if (screen && index < screen->toolbarButtons().size()) ((*screen).*open)(*screen->toolbarButtons()[index]);
        };
    };
    return {
        {"btn_p_templ", on(0, &QNParticleVC::openPartiType)},
        {"btn_p_tex", on(1, &QNParticleVC::openTexConfig)},
        {"btn_p_motion", on(2, &QNParticleVC::openMotionConfig)},
        {"btn_color", on(3, &QNParticleVC::openColorConfig)},
        {"btn_time", on(4, &QNParticleVC::openTimeSectionPicker)},
    };
}

// The cast gives null both when no filter is current and when the current one is of another kind,
// so callers need a single test.
std::shared_ptr<QNParticleFilter> QNParticleVC::getCurrParticleFilter() {
    return std::dynamic_pointer_cast<QNParticleFilter>(QNBaseFilter::getCurrFilter());
}

// No filter is current while the picker is open. Choosing a template makes the filter current
// again through buildFilter, and cancelling puts the kept one back. If there was none before,
// cancelling leaves none.
void QNParticleVC::openPartiType(const UIView& button) {
    auto kept = getCurrParticleFilter();
    if (kept) particleFilter_ = kept;
    QNBaseFilter::setCurrFilter(nullptr);
    stopSomething();
    moveFuncIndicator(button);
    showViews({});
    auto picker = std::make_shared<QNParticlesPickerVC>();
    auto self = weakScreen(shared_from_this());
    picker->didSelectedBlock = [self](const std::string& path) {
        auto screen = self();
        if (!screen) return;
        screen->updateParticle(path);
        if (screen->playerView()) screen->playerView()->play();
    };
    // The block owns the kept filter, so restoring it does not depend on the screen still being
    // there.
    picker->didCancelledBlock = [kept] {
        if (kept) QNBaseFilter::setCurrFilter(kept);
    };
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(picker, true);
}

void QNParticleVC::updateParticle(const std::string& path) {
    // Stored before buildFilter runs, because buildFilter reads the template path from this
    // member.
    particleInfo_ = path;
    buildFilter();
    didEdited();
}

// The filter is made and bound to the source once. With a second template this first block is
// skipped, and only the emitter is loaded anew, so the rotation, duration and frame rate settings
// carry over.
void QNParticleVC::buildFilter() {
    if (!particleFilter_) {
        particleFilter_ = std::make_shared<QNParticleFilter>();
        particleFilter_->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()),
                                              PPVideoUtils::getSizeOfAsset(srcAsset()),
                                              static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
        particleFilter_->setFrameRate(videoFrameRate());
        boundSource_ = srcAsset();
    }
    QNBaseFilter::setCurrFilter(particleFilter_);
    // The emitter is set up in the on-screen picture's size, so without a player view none is
    // loaded.
    if (auto filter = getCurrParticleFilter(); filter && playerView())
        filter->resetParticleEmitter(particleInfo_, playerView()->videoPlayer()->bounds().size);
}

// The panel fills 0.4 of the view's height and ends at the bottom safe area. With screen and view
// both 800 high and an inset of 34, it starts at 800 - 34 - 320 = 446 and ends at 766. Without a
// key window the inset is 0.
CGRect QNParticleVC::panelFrame() {
    double inset = 0;
    if (auto window = UIApplication::sharedApplication().keyWindow()) inset = window->safeAreaInsets().bottom;
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    const double viewHeight = view()->bounds().size.height;
    return CGRectMake(0, screenHeight - inset - 0.4 * viewHeight, view()->bounds().size.width, 0.4 * viewHeight);
}

// Calls take at once, and only when there is both a current filter and an emitter. Otherwise the
// panel keeps no emitter and shows its fallback values.
void QNParticleVC::handOverEmitter(const std::function<void(const std::shared_ptr<ParticleEmitter>&)>& take) {
    if (auto filter = getCurrParticleFilter())
        if (auto emitter = filter->particleEmitter()) take(emitter);
}

void QNParticleVC::openTexConfig(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    // Each opening builds a new panel, so the old one has to leave the view before its pointer is
    // overwritten, or two would lie on top of each other.
    if (texImgPickerView_) texImgPickerView_->removeFromSuperview();
    texImgPickerView_ = QNTexImgPickerView::create(panelFrame());
    texImgPickerView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    auto self = weakScreen(shared_from_this());
    texImgPickerView_->openPhotoBlock = [self] {
        if (auto screen = self()) screen->openPhoto();
    };
    view()->addSubview(texImgPickerView_);
    handOverEmitter([&](const auto& emitter) { texImgPickerView_->updateParticleEmitter(emitter); });
}

// Passes the on-screen picture's size to create(), which stores it before the rows are built, so
// position and size ranges can follow the picture.
void QNParticleVC::openMotionConfig(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    if (particleMotionView_) particleMotionView_->removeFromSuperview();
    particleMotionView_ = QNParticleSettingsView::create<QNParticleMotionView>(
        panelFrame(), playerView()->videoPlayer()->bounds().size);
    particleMotionView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    auto self = weakScreen(shared_from_this());
    // The two blocks work as a pair: this one stops the player and the next starts it, so a begin
    // without its update would leave the preview stopped. Both ignore the number passed in.
    particleMotionView_->beginUpdateMaxParticlesBlock = [self](unsigned) {
        if (auto screen = self(); screen && screen->playerView()) screen->playerView()->stopAll();
    };
    particleMotionView_->updateMaxParticlesBlock = [self](unsigned) {
        if (auto screen = self(); screen && screen->playerView()) screen->playerView()->play();
    };
    view()->addSubview(particleMotionView_);
    handOverEmitter([&](const auto& emitter) { particleMotionView_->updateParticleEmitter(emitter); });
}

// Needs no player blocks, unlike the motion panel: its rows write into the emitter while the
// player runs.
void QNParticleVC::openColorConfig(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    if (particleColorView_) particleColorView_->removeFromSuperview();
    particleColorView_ = QNParticleSettingsView::create<QNParticleColorView>(
        panelFrame(), playerView()->videoPlayer()->bounds().size);
    particleColorView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    view()->addSubview(particleColorView_);
    handOverEmitter([&](const auto& emitter) { particleColorView_->updateParticleEmitter(emitter); });
}

// Stops the player while photos are on show; didPickPhoto starts it again.
void QNParticleVC::openPhoto() {
    if (playerView()) playerView()->stopAll();
    auto picker = std::make_shared<QNImageSimplePickerVC>();
    auto self = weakScreen(shared_from_this());
    picker->didSelectedBlock = [self](const std::shared_ptr<const UIImage>& image) {
        if (auto screen = self()) screen->didPickPhoto(image);
    };
    presentViewController(picker, false);
}

// Scales by the longer side, keeping the proportions: 4000 x 3000 has a factor of 0.025 and
// becomes 100 x 75. A side never rounds down to nothing: 5000 x 10 gives 100 x 1. Photos of 100 or
// less keep their size.
CGSize QNParticleVC::textureSizeForPhoto(CGSize photo) {
    const double longer = std::max(photo.width, photo.height);
    if (!(longer > 100)) return photo;
    const double factor = 100 / longer;
    return CGSizeMake(std::max(1.0, std::round(photo.width * factor)), std::max(1.0, std::round(photo.height * factor)));
}

// A missing panel or an image without pixels leaves the texture as it was, but playback resumes
// either way.
void QNParticleVC::didPickPhoto(const std::shared_ptr<const UIImage>& image) {
    if (texImgPickerView_ && image && image->CGImage())
        texImgPickerView_->updateTexImageFromPhoto(PPImageUtils::scaleImage(image, textureSizeForPhoto(image->size())));
    if (playerView()) playerView()->play();
}

void QNParticleVC::resetParticleEmitter() {
    if (auto filter = getCurrParticleFilter())
        if (auto emitter = filter->particleEmitter()) emitter->reset();
}

// Clears out the particles of the finished run, so the next playback starts with a fresh emitter.
void QNParticleVC::didFinishedPlay(const std::shared_ptr<AVPlayer>&) { resetParticleEmitter(); }

// Without a particle filter this shows a short notice and builds nothing, so a caller that goes on
// to use the composition has to check for the filter first, as exportVideo does.
void QNParticleVC::buildComposition() {
    stopSomething();
    if (!getCurrParticleFilter()) {
        ProgressHUD::setMinimumDismissTimeInterval(1.5);
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("no particle effect"));
        return;
    }
    buildSectionComposition("QNParticleCompositor");
}

// Checks for the filter before anything else is set up, since buildComposition would return
// without a composition and exportComposition would still be called.
void QNParticleVC::exportVideo() {
    stopSomething();
    if (!getCurrParticleFilter()) {
        buildComposition();  // says "no particle effect"
        return;
    }
    // The preview's compositor is done with the filter before the emitter
    // restarts for the export's first frame.
    drainPreview();
    resetParticleEmitter();
    buildComposition();
    exportComposition();
}
