/*
 * Drives a screen that joins clips on a strip and plays or exports them through its own GL player.
 * Adding a video or photo makes a tile and a matching clip record; updateAllSectionInfo then lays
 * out the line and hands the records to the player. Done picks an output path and starts the
 * export, whose result or error comes back through blocks set on the player's view. Playback and
 * export share that view and the clip records, so playback is stopped before either the line or
 * the mode changes.
 */
#include "tools/timeline/glsplice/QNGLSpliceVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNSourcePaths.h"
#include "shell/util/PPDateUtils.h"
#include "shell/util/PPDeviceInfoUtils.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <filesystem>

QNGLSpliceVC::~QNGLSpliceVC() {
    // The screen may be released without viewDidDisappear having run, so a running export is ended
    // here too.
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
}

void QNGLSpliceVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initTopToolbarWithAction(weakAction(*this, &QNGLSpliceVC::handleVideo), titleStr());
    initView();
}

void QNGLSpliceVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    // A refused source leaves before the cancel tap is attached to the HUD.
    if (refuseSourceWithoutPicture("This tool needs a video with a picture.")) return;
    // The base's tap on the HUD cancels its own exports only: this one cancels the player's.
    if (!tapForCancel_) {
        tapForCancel_ = std::make_shared<UITapGestureRecognizer>(weakAction(*this, &QNGLSpliceVC::cancelRun));
        // Lets this tap fire beside other recognizers on the HUD, so neither it nor the base's tap
        // shuts the other out.
        tapForCancel_->shouldRecognizeSimultaneously = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
        ProgressHUD::hudView()->addGestureRecognizer(tapForCancel_);
    }
}

void QNGLSpliceVC::viewDidDisappear(bool animated) {
    QNActionBaseVC::viewDidDisappear(animated);
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
    // The HUD view is shared and outlives the screen, so the tap must come off it. Resetting the
    // pointer lets the next viewDidAppear attach a new one, while its null test prevents adding
    // two.
    if (tapForCancel_) {
        ProgressHUD::hudView()->removeGestureRecognizer(tapForCancel_);
        tapForCancel_ = nullptr;
    }
}

void QNGLSpliceVC::initView() {
    // What the file holds: the writer drops an odd last row or column.
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(videoSize()));
    setupConfig(PPDeviceInfoUtils::getTotalMemorySize() <= 2000000000ull ? 3 : 6);
    // The player's height is measured up to workAreaView_, so the work area must exist before
    // initGLPlayerView runs.
    initWorkAreaView();
    addVideo(srcAsset());
    initGLPlayerView();
}

void QNGLSpliceVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (isViewLoaded()) initView();
}

void QNGLSpliceVC::initGLPlayerView() {
    if (gLVideoPlayerView_) {
        // The old player is shut down before it is replaced, so that its export and timer do not
        // run on beside the new one.
        if (gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
        gLVideoPlayerView_->stopPlay();
        gLVideoPlayerView_->removeFromSuperview();
    }
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // Fills the space between the toolbar and the work area with 10 points free on either side: a
    // view 375 wide gives a player 355 wide.
    gLVideoPlayerView_ = std::make_shared<QNGLTransVideoPlayer>(
        CGRectMake(10, top, view()->bounds().size.width - 20, workAreaView_->top() - top), videoSize());
    view()->addSubview(gLVideoPlayerView_);
    // The screen owns the player and the player owns the view that stores these blocks. A strong
    // capture would close that ring and keep all three alive.
    auto self = weakSelf<QNGLSpliceVC>();
    gLVideoPlayerView_->gLVideoView()->didWrittenBlock = [self](const std::string& path) {
        if (auto screen = self()) screen->gotoShare(path);
    };
    gLVideoPlayerView_->gLVideoView()->didFailedBlock = [self](const NSErrorPtr& error) {
        if (auto screen = self()) screen->reportError(error);
    };
    // A new player starts with no clips; this gives it the current line and draws its first frame.
    updateAllSectionInfo();
}

// --- The strip ------------------------------------------------------------

void QNGLSpliceVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    if (!asset || isFull()) return;
    auto tile = addSectionItemWithPreviewImage(PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero));
    tile->asset = asset;
    tile->durationLabel()->setText(PPDateUtils::getFormatStringFromSeconds(CMTimeGetSeconds(asset->duration())));
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->video = asset;
    clip->orientation = PPVideoUtils::getOrientationForAsset(asset);
    clip->durationCMTime = asset->duration();
    // The tile's tag links the clip record to its tile, which is why the tile is made first.
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile, clip);
}

void QNGLSpliceVC::addImage(const std::shared_ptr<const UIImage>& image) {
    if (!image || isFull()) return;
    auto tile = addSectionItemWithPreviewImage(image);
    auto clip = std::make_shared<QNAssetSectionInfo>();
    // Size in pixels of the player's picture: 300 x 200 points at scale 2 gives 600 x 400. Until a
    // player exists the video size stands in. The lower bound of 1 below keeps a tiny picture from
    // rounding to an empty one.
    CGSize pixels = videoSize();
    if (gLVideoPlayerView_) {
        const auto& picture = gLVideoPlayerView_->gLVideoView();
        const double scale = picture->contentScaleFactor();
        pixels = CGSizeMake(picture->width() * scale, picture->height() * scale);
    }
    // Redrawn upright, so the picture is turned once, here.
    clip->image = PPImageUtils::scaleImage(image, CGSizeMake(std::max(1.0, std::round(pixels.width)),
                                                             std::max(1.0, std::round(pixels.height))));
    clip->orientation = UIImageOrientationUp;
    clip->durationCMTime = CMTimeMakeWithSeconds(kTimelineRules.stillSeconds, lineTimeScale());
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile, clip);
}

// --- Time line and export -------------------------------------------------

void QNGLSpliceVC::updateAllSectionInfo() {
    totalTime_ = QNSpliceTimeline::layout(allAssetSectionInfos_, allTransSectionInfos_, lineTimeScale(),
                                          kTimelineRules);
    if (auto done = doneButton()) done->setEnabled(totalTime_ > 0);
    if (gLVideoPlayerView_) {
        // Must precede updatePlayerView: stopping cancels the readers of the clips the view still
        // lists, and a clip dropped from the new list would otherwise keep its reader open.
        gLVideoPlayerView_->stopPlay();
        gLVideoPlayerView_->updatePlayerView(totalTime_, allAssetSectionInfos_, allTransSectionInfos_);
        gLVideoPlayerView_->seekVideoToTime(0);
    }
}

std::string QNGLSpliceVC::exportPathIn(const std::string& folder) {
    std::string path;
    // Takes the first name that no screen uses as its source: if the plain name is in use, n = 2
    // gives the "-2" name. Should all 9999 names be in use, the last one is returned.
    for (int n = 1; n < 10000; ++n) {
        const std::string name =
            n == 1 ? "videoMadeWithQuillon.mp4" : "videoMadeWithQuillon-" + std::to_string(n) + ".mp4";
        path = (std::filesystem::path(folder) / name).string();
        if (!QNSourcePaths::isInUse(path)) break;
    }
    return path;
}

void QNGLSpliceVC::handleVideo() {
    stopSomething();
    if (!gLVideoPlayerView_ || gLVideoPlayerView_->isExporting() || allAssetSectionInfos_.empty() || totalTime_ <= 0)
        return;
    // The path has to be set before exportTransVideo, which opens the writer at once.
    gLVideoPlayerView_->gLVideoView()->exportPath = exportPathIn(QNAppCommon::getAppCacheDir());
    NSErrorPtr error;
    // Reports a file that could not be started; errors during the run arrive through
    // didFailedBlock.
    if (!gLVideoPlayerView_->exportTransVideo(&error)) reportError(error);
}

void QNGLSpliceVC::cancelRun() {
    // The HUD also serves other work, so a tap counts here only while the player is exporting.
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) cancelExport();
}

void QNGLSpliceVC::didCanceledExport() {
    QNActionBaseVC::didCanceledExport();
    // Needs no isExporting test, because the player's cancelExport copes with having no run.
    if (gLVideoPlayerView_) gLVideoPlayerView_->cancelExport();
}

void QNGLSpliceVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    // An export is left alone: stopPlay also clears the clips' readers and the view, which the
    // export loop is still drawing with.
    if (gLVideoPlayerView_ && !gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->stopPlay();
}
