#include "tools/timeline/splice_plus/QNSpliceVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/util/PPDateUtils.h"
#include "shell/util/PPFileUtils.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/splice/QNClipStrip.h"
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceCompositor.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

namespace {

constexpr const char* kSpliceErrorDomain = "QNSpliceErrorDomain";

std::function<std::shared_ptr<QNSpliceVC>()> weakSplice(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNSpliceVC>(weak.lock()); };
}

CMTimeScale wholeTimeScale(double timeScale) { return timeScale >= 1 ? static_cast<CMTimeScale>(timeScale) : 600; }

}  // namespace

int64_t QNSpliceVC::newSequnce() {
    static std::atomic<int64_t> last{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t previous = last.load();
    int64_t next;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QNSpliceVC::~QNSpliceVC() {
    composition_.reset();
    videoComposition_.reset();
    PPFileUtils::removeFileInFolder(QNAppCommon::getDirPathForVidByImg());
}

void QNSpliceVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    QNRegisterSpliceCompositorClass();
    setupConfig();
    initView();
}

void QNSpliceVC::setupConfig() {
    workAreaViewHeight_ = 80;
    previewCellW_ = workAreaViewHeight_;
    previewImgW_ = 0.75 * previewCellW_;
    previewCellJointW_ = 0.01 * previewCellW_;
    maxJoinNum_ = 6;
    margin_ = 0;
    allAssetSectionInfos_.clear();
    allTransSectionInfos_.clear();
    for (const auto& tile : allAssetPreviewCells_) tile->removeFromSuperview();
    allAssetPreviewCells_.clear();
    activeTransSectionInfo_.reset();
    activeTransBtn_.reset();
}

void QNSpliceVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNSpliceVC::exportVideo), titleStr());
    initWorkAreaView();
    initPlayerView();
}

void QNSpliceVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!isViewLoaded()) return;
    setupConfig();
    initWorkAreaView();
    initPlayerView();
}

std::shared_ptr<UIButton> QNSpliceVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNSpliceVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    workAreaView_ = QNClipStrip::makeStrip(*view(), workAreaViewHeight_, topToolbar() ? topToolbar()->backgroundColor() : nullptr);
    view()->addSubview(workAreaView_);
    initAddBtnCell();
}

void QNSpliceVC::initAddBtnCell() {
    if (addBtnCell_) addBtnCell_->removeFromSuperview();
    addBtnCell_ = std::make_shared<UIView>(
        CGRectMake(margin_, (workAreaView_->bounds().size.height - previewCellW_) / 2, previewCellW_, previewCellW_));
    workAreaView_->addSubview(addBtnCell_);
    addBtn_ = QNClipStrip::addButtonInTile(*addBtnCell_, previewImgW_, weakAction(*this, &QNSpliceVC::selectAsset));
    setLineForBtn(addBtn_);
}

void QNSpliceVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    auto player = KKVideoPlayerView::create(
        CGRectMake(10, top, view()->bounds().size.width - 20, workAreaView_->top() - top), srcAsset(), newVideoSize());
    setPlayerView(player);
    view()->addSubview(player);
    addVideo(srcAsset());
}

void QNSpliceVC::selectAsset() {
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

void QNSpliceVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    if (!asset || double(allAssetPreviewCells_.size()) >= maxJoinNum_) return;
    auto tile = addSectionItemWithPreviewImage(PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero));
    tile->asset = asset;
    tile->durationLabel()->setText(PPDateUtils::getFormatStringFromSeconds(CMTimeGetSeconds(asset->duration())));
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->video = asset;
    clip->durationCMTime = asset->duration();
    clip->sequnce = tile->tag();
    clip->rotationMode = PPVideoUtils::getRotationModeForAsset(asset);
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile, clip);
}

void QNSpliceVC::addImage(const std::shared_ptr<const UIImage>& image) {
    if (!image || double(allAssetPreviewCells_.size()) >= maxJoinNum_) return;
    auto tile = addSectionItemWithPreviewImage(image);
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->durationCMTime = QNSpliceTimeline::stillStep(wholeTimeScale(timeScale()));
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    writeStillClip(clip, image);
    addTransSectionView(tile, clip);
}

void QNSpliceVC::writeStillClip(const std::shared_ptr<QNAssetSectionInfo>& clip,
                                const std::shared_ptr<const UIImage>& image) {
    const CGSize size = newVideoSize();
    const std::string path =
        (std::filesystem::path(QNAppCommon::getDirPathForVidByImg()) / (std::to_string(clip->sequnce) + ".mp4")).string();
    const CMTime duration = CMTimeMake(wholeTimeScale(timeScale()) / 2, wholeTimeScale(timeScale()));
    const int fps = std::max(1, static_cast<int>(videoFrameRate()));
    ++pendingStillClips_;
    auto self = weakSplice(shared_from_this());
    // Redrawing a large photo and encoding it would stall the preview.
    dispatch_async(dispatch_get_global_queue(), [self, clip, image, size, path, duration, fps] {
        const auto redrawn = PPImageUtils::scaleImage(image, size);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (!redrawn) {
            dispatch_async(dispatch_get_main_queue(), [self] {
                if (auto tool = self()) --tool->pendingStillClips_;
            });
            return;
        }
        PPImageUtils::createVideoWithImage(
            redrawn, path, size, duration, fps,
            [self, clip, redrawn](const std::string& outputPath, const NSErrorPtr&) {
                dispatch_async(dispatch_get_main_queue(), [self, clip, redrawn, outputPath] {
                    auto tool = self();
                    if (!tool) return;
                    --tool->pendingStillClips_;
                    clip->image = redrawn;
                    clip->stillClipPath = outputPath;
                    // Only a clip still on the strip needs its preview again.
                    const auto& clips = tool->allAssetSectionInfos_;
                    if (!outputPath.empty() && std::find(clips.begin(), clips.end(), clip) != clips.end())
                        tool->updateAllSectionInfo();
                });
            });
    });
}

std::shared_ptr<QNAVAssetPreviewCell> QNSpliceVC::addSectionItemWithPreviewImage(
    const std::shared_ptr<const UIImage>& image) {
    auto tile = std::make_shared<QNAVAssetPreviewCell>(addBtnCell_->frame());
    workAreaView_->addSubview(tile);
    if (image) {
        const double scale = addBtnCell_->contentScaleFactor();
        tile->imgView()->setImage(
            PPImageUtils::scaleImage(image, CGSizeMake(addBtnCell_->width() * scale, addBtnCell_->height() * scale)));
    }
    tile->setTag(newSequnce());
    auto self = weakSplice(shared_from_this());
    tile->readyRemoveItemBlock = [self](QNAVAssetPreviewCell& removed) {
        auto tool = self();
        if (!tool) return;
        tool->stopSomething();
        auto& tiles = tool->allAssetPreviewCells_;
        tiles.erase(std::remove_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.get() == &removed; }),
                    tiles.end());
    };
    tile->didRemovedItemBlock = [self](QNAVAssetPreviewCell& removed) {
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

void QNSpliceVC::addTransSectionView(const std::shared_ptr<QNAVAssetPreviewCell>& tile,
                                     const std::shared_ptr<QNAssetSectionInfo>&) {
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
        slot->sequnce = newSequnce();
        button->setTag(slot->sequnce);
        allTransSectionInfos_.push_back(slot);
        activeTransSectionInfo_ = slot;
    }
    updateAllSectionInfo();
}

void QNSpliceVC::updateTransBtn(QNAVAssetPreviewCell& tile) {
    if (!tile.addTransBtn) return;
    tile.addTransBtn->setCenter(CGPointMake(tile.left() - previewCellJointW_ * 0.5, tile.centerY()));
}

void QNSpliceVC::removeAssetSectionBySeq(int64_t sequnce) {
    const auto found = std::find_if(allAssetSectionInfos_.begin(), allAssetSectionInfos_.end(),
                                    [&](const auto& clip) { return clip->sequnce == sequnce; });
    if (found != allAssetSectionInfos_.end()) {
        const size_t k = static_cast<size_t>(found - allAssetSectionInfos_.begin());
        allAssetSectionInfos_.erase(found);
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

void QNSpliceVC::refreshWorkAreaView() {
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

void QNSpliceVC::openTransPicker(const std::shared_ptr<UIButton>& button) {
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

std::shared_ptr<QNTransSectionInfo> QNSpliceVC::getTransSectionInfoBySeq(int64_t sequnce) const {
    for (const auto& slot : allTransSectionInfos_)
        if (slot->sequnce == sequnce) return slot;
    return nullptr;
}

void QNSpliceVC::updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo) {
    if (!activeTransSectionInfo_) return;
    activeTransSectionInfo_->transInfo = transInfo;
    const bool none = !transInfo || transInfo->name == "nothing";
    if (activeTransBtn_)
        activeTransBtn_->setImage(UIImage::imageNamed(none ? "btn_trans_no" : "btn_trans_has"), UIControlStateNormal);
    updateAllSectionInfo();
}

void QNSpliceVC::updateAllSectionInfo() {
    totalTime_ = QNSpliceTimeline::layout(allAssetSectionInfos_, allTransSectionInfos_, wholeTimeScale(timeScale()));
    updatePlayerView();
}

void QNSpliceVC::updatePlayerView() {
    if (playerView()) playerView()->resetAll();
    buildComposition();
    if (!playerView()) return;
    playerView()->updateTotalTime(totalTime_);
    playerView()->updateComposition(composition_, videoComposition_, nullptr);
}

void QNSpliceVC::addImageAssetSection(const QNAssetSectionInfo& clip, std::shared_ptr<AVMutableCompositionTrack>& track,
                                      CMTime atTime, CMTime length) {
    if (clip.stillClipPath.empty()) return;
    const auto file = AVURLAsset::URLAssetWithURL(clip.stillClipPath);
    const auto fileTrack = PPVideoUtils::firstVideoTrack(file);
    if (!fileTrack) return;
    const CMTime fileLength = fileTrack->timeRange().duration;
    if (!CMTIME_IS_NUMERIC(fileLength) || fileLength <= kCMTimeZero) return;
    const CMTime end = atTime + length;
    for (CMTime at = atTime; at < end; at = at + fileLength) {
        const CMTime piece = CMTimeMinimum(fileLength, end - at);
        PPVideoUtils::addVidToCompositionTrack(track, composition_, CMTimeRangeMake(kCMTimeZero, piece), file, at);
    }
}

void QNSpliceVC::buildComposition() {
    stopSomething();
    const CGSize renderSize = PPVideoUtils::getSizeOfAsset(srcAsset());
    auto filter = std::dynamic_pointer_cast<QNSpliceFilter>(QNBaseFilter::getCurrFilter());
    if (!filter || filter->inputTextureSize().width != renderSize.width ||
        filter->inputTextureSize().height != renderSize.height) {
        QNBaseFilter::setCurrFilter(QNSpliceFilter::initWithAsset(srcAsset()));
    }
    composition_ = AVMutableComposition::composition();
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setCustomVideoCompositorClass("QNSpliceCompositor");
    videoComposition_->setRenderSize(renderSize);
    videoComposition_->setFrameDuration(CMTimeMake(1, std::max(1, static_cast<int32_t>(videoFrameRate()))));

    std::shared_ptr<AVMutableCompositionTrack> mainVideo, mainAudio, fromVideo, fromAudio, toVideo, toAudio;
    struct Part {
        CMTimeRange range;
        std::shared_ptr<const QNAssetSectionInfo> clip;
        std::shared_ptr<const QNTransSectionInfo> slot;
    };
    std::vector<Part> parts;

    for (const auto& clip : allAssetSectionInfos_) {
        const CMTime begin = clip->beginCMTime, ownBegin = clip->beginCMTimeWithoutTrans;
        const CMTime ownLength = clip->endCMTimeWithoutTrans - ownBegin;
        if (ownLength <= kCMTimeZero) continue;  // wholly under its effects
        if (clip->video) {
            const CMTimeRange range = CMTimeRangeMake(ownBegin - begin, ownLength);
            PPVideoUtils::addVidToCompositionTrack(mainVideo, composition_, range, clip->video, ownBegin);
            PPVideoUtils::addAudioToCompositionTrack(mainAudio, composition_, range, clip->video, ownBegin);
        } else {
            addImageAssetSection(*clip, mainVideo, ownBegin, ownLength);
        }
        parts.push_back({CMTimeRangeMake(ownBegin, ownLength), std::make_shared<QNAssetSectionInfo>(*clip), nullptr});
    }

    for (const auto& slot : allTransSectionInfos_) {
        const CMTime length = slot->durationOfCMTime;
        if (length <= kCMTimeZero || !slot->from || !slot->to || !slot->transInfo) continue;
        const QNAssetSectionInfo& from = *slot->from;
        const QNAssetSectionInfo& to = *slot->to;
        const CMTime start = from.endCMTimeWithoutTrans;
        if (from.video) {
            const CMTimeRange range = CMTimeRangeMake(start - from.beginCMTime, length);
            PPVideoUtils::addVidToCompositionTrack(fromVideo, composition_, range, from.video, start);
            PPVideoUtils::addAudioToCompositionTrack(fromAudio, composition_, range, from.video, start);
        } else {
            addImageAssetSection(from, fromVideo, start, length);
        }
        if (to.video) {
            const CMTimeRange range = CMTimeRangeMake(kCMTimeZero, length);
            PPVideoUtils::addVidToCompositionTrack(toVideo, composition_, range, to.video, start);
            PPVideoUtils::addAudioToCompositionTrack(toAudio, composition_, range, to.video, start);
        } else {
            addImageAssetSection(to, toVideo, start, length);
        }
        slot->transInfo->transStartTime = CMTimeGetSeconds(slot->beginCMTimeOfTrans);
        slot->transInfo->transDuration = CMTimeGetSeconds(length);
        // The renderer's own copy, which later edits never reach.
        auto copied = std::make_shared<QNTransSectionInfo>(*slot);
        copied->from = std::make_shared<QNAssetSectionInfo>(from);
        copied->to = std::make_shared<QNAssetSectionInfo>(to);
        copied->transInfo = std::make_shared<QNTransInfo>(*slot->transInfo);
        parts.push_back({CMTimeRangeMake(start, length), nullptr, copied});
    }

    auto idOf = [](const std::shared_ptr<AVMutableCompositionTrack>& track) {
        return track ? track->trackID() : kCMPersistentTrackID_Invalid;
    };
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.range.start < b.range.start; });
    std::vector<AVVideoCompositionInstructionPtr> instructions;
    for (const Part& part : parts) {
        std::shared_ptr<QNSpliceCompositionInstruction> instruction;
        if (part.clip) {
            instruction = QNSpliceCompositionInstruction::initWithoutTransitionWithSourceTrackID(idOf(mainVideo), part.range);
            instruction->foregroundTrackID = idOf(mainVideo);
            instruction->assetSectionInfo = part.clip;
        } else {
            instruction = QNSpliceCompositionInstruction::initTransitionWithSourceTrackIDs({idOf(fromVideo), idOf(toVideo)},
                                                                                           part.range);
            instruction->foregroundTrackID = idOf(fromVideo);
            instruction->backgroundTrackID = idOf(toVideo);
            instruction->transSectionInfo = part.slot;
        }
        instructions.push_back(instruction);
    }
    videoComposition_->setInstructions(instructions);
}

void QNSpliceVC::exportVideo() {
    buildComposition();
    if (allAssetSectionInfos_.empty() || totalTime_ <= 0) {
        stopSomething();
        const std::string reason = QNAppCommon::getLocalizedString("Add a clip or a photo to join first.");
        reportError(NSError::make(kSpliceErrorDomain, 1, reason, reason));
        return;
    }
    stopSomething();
    startExportWithAsset(composition_, videoComposition_);
}

void QNSpliceVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}
