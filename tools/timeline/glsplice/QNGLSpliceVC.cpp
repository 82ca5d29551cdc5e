#include "tools/timeline/glsplice/QNGLSpliceVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/screens/QNSourcePaths.h"
#include "shell/util/PPDateUtils.h"
#include "shell/util/PPDeviceInfoUtils.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/splice/QNClipStrip.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "tools/timeline/splice_plus/QNSpliceVC.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <filesystem>

namespace {

std::function<std::shared_ptr<QNGLSpliceVC>()> weakSplice(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNGLSpliceVC>(weak.lock()); };
}

CMTimeScale wholeTimeScale(double timeScale) { return timeScale >= 1 ? static_cast<CMTimeScale>(timeScale) : 600; }

}  // namespace

QNGLSpliceVC::~QNGLSpliceVC() {
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
}

void QNGLSpliceVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initTopToolbarWithAction(weakAction(*this, &QNGLSpliceVC::handleVideo), titleStr());
    initView();
}

void QNGLSpliceVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    if (refuseSourceWithoutPicture("This tool needs a video with a picture.")) return;
    // The base's tap on the HUD cancels its own exports only: this one cancels the player's.
    if (!tapForCancel_) {
        tapForCancel_ = std::make_shared<UITapGestureRecognizer>(weakAction(*this, &QNGLSpliceVC::cancelRun));
        tapForCancel_->shouldRecognizeSimultaneously = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
        ProgressHUD::hudView()->addGestureRecognizer(tapForCancel_);
    }
}

void QNGLSpliceVC::viewDidDisappear(bool animated) {
    QNActionBaseVC::viewDidDisappear(animated);
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
    if (tapForCancel_) {
        ProgressHUD::hudView()->removeGestureRecognizer(tapForCancel_);
        tapForCancel_ = nullptr;
    }
}

void QNGLSpliceVC::initView() {
    // What the file holds: the writer drops an odd last row or column.
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(videoSize()));
    setupConfig();
    initWorkAreaView();
    initGLPlayerView();
}

void QNGLSpliceVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (isViewLoaded()) initView();
}

void QNGLSpliceVC::setupConfig() {
    workAreaViewHeight_ = 80;
    previewCellW_ = workAreaViewHeight_;
    previewImgW_ = 0.75 * previewCellW_;
    previewCellJointW_ = 0.01 * previewCellW_;
    maxJoinNum_ = PPDeviceInfoUtils::getTotalMemorySize() <= 2000000000ull ? 3 : 6;
    margin_ = 0;
    allAssetSectionInfos_.clear();
    allTransSectionInfos_.clear();
    for (const auto& tile : allAssetPreviewCells_) tile->removeFromSuperview();
    allAssetPreviewCells_.clear();
    activeTransSectionInfo_.reset();
    activeTransBtn_.reset();
}

std::shared_ptr<UIButton> QNGLSpliceVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNGLSpliceVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    workAreaView_ = QNClipStrip::makeStrip(*view(), workAreaViewHeight_, topToolbar() ? topToolbar()->backgroundColor() : nullptr);
    view()->addSubview(workAreaView_);
    initAddBtnCell();
    addVideo(srcAsset());
}

void QNGLSpliceVC::initAddBtnCell() {
    if (addBtnCell_) addBtnCell_->removeFromSuperview();
    addBtnCell_ = std::make_shared<UIView>(
        CGRectMake(margin_, (workAreaView_->bounds().size.height - previewCellW_) / 2, previewCellW_, previewCellW_));
    workAreaView_->addSubview(addBtnCell_);
    addBtn_ = QNClipStrip::addButtonInTile(*addBtnCell_, previewImgW_, weakAction(*this, &QNGLSpliceVC::selectAsset));
    setLineForBtn(addBtn_);
}

void QNGLSpliceVC::initGLPlayerView() {
    if (gLVideoPlayerView_) {
        if (gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->cancelExport();
        gLVideoPlayerView_->stopPlay();
        gLVideoPlayerView_->removeFromSuperview();
    }
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    gLVideoPlayerView_ = std::make_shared<QNGLTransVideoPlayer>(
        CGRectMake(10, top, view()->bounds().size.width - 20, workAreaView_->top() - top), videoSize());
    view()->addSubview(gLVideoPlayerView_);
    auto self = weakSplice(shared_from_this());
    gLVideoPlayerView_->gLVideoView()->didWrittenBlock = [self](const std::string& path) {
        if (auto screen = self()) screen->gotoShare(path);
    };
    gLVideoPlayerView_->gLVideoView()->didFailedBlock = [self](const NSErrorPtr& error) {
        if (auto screen = self()) screen->reportError(error);
    };
    updateAllSectionInfo();
}

// --- The strip ------------------------------------------------------------

void QNGLSpliceVC::selectAsset() {
    stopSomething();
    auto picker = std::make_shared<QNVidAndImagePickerVC>();
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    auto self = weakSplice(shared_from_this());
    picker->didSelectedVideoBlock = [self](const std::shared_ptr<AVAsset>& asset) {
        if (auto tool = self()) tool->addVideo(asset);
    };
    picker->didSelectedImageBlock = [self](const std::shared_ptr<const UIImage>& image) {
        if (auto tool = self()) tool->addImage(image);
    };
    presentViewController(picker, true);
}

void QNGLSpliceVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    if (!asset || double(allAssetPreviewCells_.size()) >= maxJoinNum_) return;
    auto tile = addSectionItemWithPreviewImage(PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero));
    tile->asset = asset;
    tile->durationLabel()->setText(PPDateUtils::getFormatStringFromSeconds(CMTimeGetSeconds(asset->duration())));
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->video = asset;
    clip->orientation = PPVideoUtils::getOrientationForAsset(asset);
    clip->durationCMTime = asset->duration();
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile);
}

void QNGLSpliceVC::addImage(const std::shared_ptr<const UIImage>& image) {
    if (!image || double(allAssetPreviewCells_.size()) >= maxJoinNum_) return;
    auto tile = addSectionItemWithPreviewImage(image);
    auto clip = std::make_shared<QNAssetSectionInfo>();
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
    clip->durationCMTime = CMTimeMakeWithSeconds(kTimelineRules.stillSeconds, wholeTimeScale(timeScale()));
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile);
}

std::shared_ptr<QNAVAssetPreview> QNGLSpliceVC::addSectionItemWithPreviewImage(const std::shared_ptr<const UIImage>& image) {
    auto tile = std::make_shared<QNAVAssetPreview>(addBtnCell_->frame());
    workAreaView_->addSubview(tile);
    if (image) {
        const double scale = addBtnCell_->contentScaleFactor();
        tile->imgView()->setImage(
            PPImageUtils::scaleImage(image, CGSizeMake(addBtnCell_->width() * scale, addBtnCell_->height() * scale)));
    }
    tile->setTag(QNSpliceVC::newSequnce());
    auto self = weakSplice(shared_from_this());
    tile->readyRemoveItemBlock = [self](QNAVAssetPreview& removed) {
        auto tool = self();
        if (!tool) return;
        tool->stopSomething();
        auto& tiles = tool->allAssetPreviewCells_;
        tiles.erase(std::remove_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.get() == &removed; }),
                    tiles.end());
    };
    tile->didRemovedItemBlock = [self](QNAVAssetPreview& removed) {
        auto tool = self();
        if (!tool) return;
        tool->removeAssetSectionBySeq(removed.tag());
        tool->refreshWorkAreaView();
    };
    addBtnCell_->setLeft(addBtnCell_->left() + addBtnCell_->width() + previewCellJointW_);
    allAssetPreviewCells_.push_back(tile);
    refreshWorkAreaView();
    return tile;
}

void QNGLSpliceVC::addTransSectionView(const std::shared_ptr<QNAVAssetPreview>& tile) {
    if (allAssetPreviewCells_.size() > 1) {
        const double side = tile->width() * 0.5;
        auto button = std::make_shared<UIButton>(CGRectMake(0, 0, side, side));
        button->setImage(UIImage::imageNamed("btn_trans_no"), UIControlStateNormal);
        button->setAccessibilityLabel("btn_trans");
        button->setShowsTouchWhenHighlighted(true);
        auto self = weakSplice(shared_from_this());
        std::weak_ptr<UIButton> weakButton = button;
        button->addTarget(
            [self, weakButton](UIControl&, UIControlEvents) {
                auto tool = self();
                auto pressed = weakButton.lock();
                if (tool && pressed) tool->openTransPicker(pressed);
            },
            UIControlEventTouchUpInside);
        workAreaView_->addSubview(button);
        tile->addTransBtn = button;
        updateTransBtn(*tile);

        auto slot = std::make_shared<QNTransSectionInfo>();
        slot->sequnce = QNSpliceVC::newSequnce();
        button->setTag(slot->sequnce);
        allTransSectionInfos_.push_back(slot);
        activeTransSectionInfo_ = slot;
    }
    updateAllSectionInfo();
}

void QNGLSpliceVC::updateTransBtn(QNAVAssetPreview& tile) {
    if (!tile.addTransBtn) return;
    tile.addTransBtn->setCenter(CGPointMake(tile.left() - previewCellJointW_ * 0.5, tile.centerY()));
}

void QNGLSpliceVC::removeAssetSectionBySeq(int64_t sequnce) {
    const auto found = std::find_if(allAssetSectionInfos_.rbegin(), allAssetSectionInfos_.rend(),
                                    [&](const auto& clip) { return clip->sequnce == sequnce; });
    if (found != allAssetSectionInfos_.rend()) {
        const size_t k = static_cast<size_t>(allAssetSectionInfos_.rend() - found) - 1;
        if (auto& reader = allAssetSectionInfos_[k]->videoReader) reader->cancelReading();
        allAssetSectionInfos_.erase(allAssetSectionInfos_.begin() + static_cast<long>(k));
        if (!allTransSectionInfos_.empty()) {
            const size_t slot = k == 0 ? 0 : k - 1;
            if (slot < allTransSectionInfos_.size()) {
                if (allTransSectionInfos_[slot] == activeTransSectionInfo_) activeTransSectionInfo_.reset();
                allTransSectionInfos_.erase(allTransSectionInfos_.begin() + static_cast<long>(slot));
            }
        }
    }
    updateAllSectionInfo();
}

void QNGLSpliceVC::refreshWorkAreaView() {
    std::vector<UIView*> tiles;
    for (const auto& tile : allAssetPreviewCells_) tiles.push_back(tile.get());
    QNClipStrip::layout(*workAreaView_, tiles, *addBtnCell_, margin_, previewCellW_, previewCellJointW_, maxJoinNum_);
    // The first clip has no joint before it.
    for (size_t i = 0; i < allAssetPreviewCells_.size(); ++i) {
        auto& tile = *allAssetPreviewCells_[i];
        if (i == 0 && tile.addTransBtn) {
            tile.addTransBtn->removeFromSuperview();
            tile.addTransBtn.reset();
        }
        updateTransBtn(tile);
    }
}

// --- Effects --------------------------------------------------------------

void QNGLSpliceVC::openTransPicker(const std::shared_ptr<UIButton>& button) {
    stopSomething();
    activeTransBtn_ = button;
    activeTransSectionInfo_ = getTransSectionInfoBySeq(button->tag());
    auto picker = std::make_shared<QNTransPickerVC>();
    auto self = weakSplice(shared_from_this());
    picker->didSelectedBlock = [self](const std::shared_ptr<QNTransInfo>& info) {
        if (auto tool = self()) tool->updateTransInfo(info);
    };
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(picker, true);
}

std::shared_ptr<QNTransSectionInfo> QNGLSpliceVC::getTransSectionInfoBySeq(int64_t sequnce) const {
    for (const auto& slot : allTransSectionInfos_)
        if (slot->sequnce == sequnce) return slot;
    return nullptr;
}

void QNGLSpliceVC::updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo) {
    if (!activeTransSectionInfo_) return;
    activeTransSectionInfo_->transInfo = transInfo;
    const bool none = !transInfo || transInfo->name == "nothing";
    if (activeTransBtn_)
        activeTransBtn_->setImage(UIImage::imageNamed(none ? "btn_trans_no" : "btn_trans_has"), UIControlStateNormal);
    updateAllSectionInfo();
}

// --- Time line and export -------------------------------------------------

double QNGLSpliceVC::updateAllSectionInfo() {
    totalTime_ = QNSpliceTimeline::layout(allAssetSectionInfos_, allTransSectionInfos_, wholeTimeScale(timeScale()),
                                          kTimelineRules);
    if (auto done = doneButton()) done->setEnabled(totalTime_ > 0);
    if (gLVideoPlayerView_) {
        gLVideoPlayerView_->stopPlay();
        gLVideoPlayerView_->updatePlayerView(totalTime_, allAssetSectionInfos_, allTransSectionInfos_);
        gLVideoPlayerView_->seekVideoToTime(0);
    }
    return totalTime_;
}

std::string QNGLSpliceVC::exportPathIn(const std::string& folder) {
    std::string path;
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
    gLVideoPlayerView_->gLVideoView()->exportPath = exportPathIn(QNAppCommon::getAppCacheDir());
    NSErrorPtr error;
    if (!gLVideoPlayerView_->exportTransVideo(&error)) reportError(error);
}

void QNGLSpliceVC::cancelRun() {
    if (gLVideoPlayerView_ && gLVideoPlayerView_->isExporting()) cancelExport();
}

void QNGLSpliceVC::didCanceledExport() {
    QNActionBaseVC::didCanceledExport();
    if (gLVideoPlayerView_) gLVideoPlayerView_->cancelExport();
}

void QNGLSpliceVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (gLVideoPlayerView_ && !gLVideoPlayerView_->isExporting()) gLVideoPlayerView_->stopPlay();
}
