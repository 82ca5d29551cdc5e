/*
 * Turns the strip's records into a playable and exportable composition. The source becomes the
 * first clip, and added videos and photos follow. Each change runs layout, then buildComposition,
 * then hands the result to the player. A photo is first encoded in the background to a short
 * movie, which is repeated to fill the still's time, and the preview is rebuilt when that movie
 * arrives. Records and the composition are touched on the main queue, while the redrawing and
 * encoding run off it.
 */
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
#include "shell/util/PPDateUtils.h"
#include "shell/util/PPFileUtils.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceCompositor.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kSpliceErrorDomain = "QNSpliceErrorDomain";

}  // namespace

// The compositions are let go first, because they may refer to still movies in the folder cleared
// here.
QNSpliceVC::~QNSpliceVC() {
    composition_.reset();
    videoComposition_.reset();
    PPFileUtils::removeFileInFolder(QNAppCommon::getDirPathForVidByImg());
}

void QNSpliceVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // Must come before initView: adding the source there already builds a composition that names
    // the compositor class.
    QNRegisterSpliceCompositorClass();
    setupConfig(6);
    initView();
}

// The order matters, since the player's frame fills the space between the toolbar's bottom and the
// strip's top.
void QNSpliceVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNSpliceVC::exportVideo), titleStr());
    initWorkAreaView();
    initPlayerView();
}

void QNSpliceVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded only the source is kept, and viewDidLoad builds the rest from it.
    // Later a new source clears the strip and starts it again.
    if (!isViewLoaded()) return;
    setupConfig(6);
    initWorkAreaView();
    initPlayerView();
}

void QNSpliceVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    auto player = KKVideoPlayerView::create(
        CGRectMake(10, top, view()->bounds().size.width - 20, workAreaView_->top() - top), srcAsset(), newVideoSize());
    // The player has to be set before addVideo, whose update hands it the first composition. The
    // lists must be empty here for the source to become clip 0.
    setPlayerView(player);
    view()->addSubview(player);
    addVideo(srcAsset());
}

// A null asset or a full strip is ignored; with a limit of 6, a seventh clip is dropped. The order
// is fixed: the tile provides the identity, the record must be in the list, and only then may
// addTransSectionView lay out the line.
void QNSpliceVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    if (!asset || isFull()) return;
    auto tile = addSectionItemWithPreviewImage(PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero));
    tile->asset = asset;
    tile->durationLabel()->setText(PPDateUtils::getFormatStringFromSeconds(CMTimeGetSeconds(asset->duration())));
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->video = asset;
    // layout reads a video's duration from here and never derives it from the asset.
    clip->durationCMTime = asset->duration();
    clip->sequnce = tile->tag();
    clip->rotationMode = PPVideoUtils::getRotationModeForAsset(asset);
    allAssetSectionInfos_.push_back(clip);
    addTransSectionView(tile, clip);
}

// The clip joins the line at once, with its movie still to come. Until stillClipPath is set, its
// time is reserved but addImageAssetSection inserts nothing.
void QNSpliceVC::addImage(const std::shared_ptr<const UIImage>& image) {
    if (!image || isFull()) return;
    auto tile = addSectionItemWithPreviewImage(image);
    auto clip = std::make_shared<QNAssetSectionInfo>();
    clip->durationCMTime = QNSpliceTimeline::stillStep(lineTimeScale());
    clip->sequnce = tile->tag();
    allAssetSectionInfos_.push_back(clip);
    writeStillClip(clip, image);
    addTransSectionView(tile, clip);
}

void QNSpliceVC::writeStillClip(const std::shared_ptr<QNAssetSectionInfo>& clip,
                                const std::shared_ptr<const UIImage>& image) {
    const CGSize size = newVideoSize();
    // The clip's identity names the file, so two stills never write to the same path.
    const std::string path =
        (std::filesystem::path(QNAppCommon::getDirPathForVidByImg()) / (std::to_string(clip->sequnce) + ".mp4")).string();
    // About half a second is enough, as the movie is repeated later: 300/600 at scale 600, or
    // 12/25 at scale 25.
    const CMTime duration = CMTimeMake(lineTimeScale() / 2, lineTimeScale());
    const int fps = std::max(1, static_cast<int>(videoFrameRate()));
    // Raised here and lowered on the main queue in both outcomes below, so the count needs no
    // lock.
    ++pendingStillClips_;
    auto self = weakSelf<QNSpliceVC>();
    // Redrawing a large photo and encoding it would stall the preview.
    dispatch_async(dispatch_get_global_queue(), [self, clip, image, size, path, duration, fps] {
        const auto redrawn = PPImageUtils::scaleImage(image, size);
        std::error_code ignored;
        // The error_code form does not throw when there is no old file to remove.
        std::filesystem::remove(path, ignored);
        // Without a redrawn image there is nothing to encode. The count still has to go down, and
        // the clip stays without a movie.
        if (!redrawn) {
            dispatch_async(dispatch_get_main_queue(), [self] {
                if (auto tool = self()) --tool->pendingStillClips_;
            });
            return;
        }
        PPImageUtils::createVideoWithImage(
            redrawn, path, size, duration, fps,
            [self, clip, redrawn](const std::string& outputPath, const NSErrorPtr&) {
                // The clip's fields are written on the main queue because layout and
                // buildComposition read them there. The block holds the clip itself, so the record
                // outlives its removal from the strip.
                dispatch_async(dispatch_get_main_queue(), [self, clip, redrawn, outputPath] {
                    auto tool = self();
                    if (!tool) return;
                    --tool->pendingStillClips_;
                    clip->image = redrawn;
                    clip->stillClipPath = outputPath;
                    // Only a clip still on the strip needs its preview again.
                    const auto& clips = tool->allAssetSectionInfos_;
                    // An empty path means no movie was made, so a rebuild would change nothing.
                    if (!outputPath.empty() && std::find(clips.begin(), clips.end(), clip) != clips.end())
                        tool->updateAllSectionInfo();
                });
            });
    });
}

// The times must be laid out first, as buildComposition reads them from the records.
void QNSpliceVC::updateAllSectionInfo() {
    totalTime_ = QNSpliceTimeline::layout(allAssetSectionInfos_, allTransSectionInfos_, lineTimeScale());
    updatePlayerView();
}

void QNSpliceVC::updatePlayerView() {
    if (playerView()) playerView()->resetAll();
    // Built even without a player.
    buildComposition();
    if (!playerView()) return;
    playerView()->updateTotalTime(totalTime_);
    playerView()->updateComposition(composition_, videoComposition_, nullptr);
}

// Fills the span by laying the short movie end to end: a 0.5 s file over 1.2 s gives pieces of
// 0.5, 0.5 and 0.2 s. The track is passed by reference because it may still be null at the first
// insertion.
void QNSpliceVC::addImageAssetSection(const QNAssetSectionInfo& clip, std::shared_ptr<AVMutableCompositionTrack>& track,
                                      CMTime atTime, CMTime length) {
    if (clip.stillClipPath.empty()) return;
    const auto file = AVURLAsset::URLAssetWithURL(clip.stillClipPath);
    const auto fileTrack = PPVideoUtils::firstVideoTrack(file);
    if (!fileTrack) return;
    const CMTime fileLength = fileTrack->timeRange().duration;
    // A zero or undefined length would never move the loop below forward.
    if (!CMTIME_IS_NUMERIC(fileLength) || fileLength <= kCMTimeZero) return;
    const CMTime end = atTime + length;
    for (CMTime at = atTime; at < end; at = at + fileLength) {
        const CMTime piece = CMTimeMinimum(fileLength, end - at);
        PPVideoUtils::addVidToCompositionTrack(track, composition_, CMTimeRangeMake(kCMTimeZero, piece), file, at);
    }
}

// Own parts go on the main pair of tracks. During an effect two clips play at once, so the
// outgoing and the incoming clip each get a pair of their own. Each stretch of time then becomes
// one instruction telling the compositor which tracks to read.
void QNSpliceVC::buildComposition() {
    stopSomething();
    const CGSize renderSize = PPVideoUtils::getSizeOfAsset(srcAsset());
    auto filter = std::dynamic_pointer_cast<QNSpliceFilter>(QNBaseFilter::getCurrFilter());
    // The current filter is reused only if it is a splice filter of the same size; otherwise a new
    // one replaces it.
    if (!filter || filter->inputTextureSize().width != renderSize.width ||
        filter->inputTextureSize().height != renderSize.height) {
        QNBaseFilter::setCurrFilter(QNSpliceFilter::initWithAsset(srcAsset()));
    }
    composition_ = AVMutableComposition::composition();
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setCustomVideoCompositorClass("QNSpliceCompositor");
    videoComposition_->setRenderSize(renderSize);
    // The lower bound of 1 avoids a zero timescale when the frame rate is below 1.
    videoComposition_->setFrameDuration(CMTimeMake(1, std::max(1, static_cast<int32_t>(videoFrameRate()))));

    std::shared_ptr<AVMutableCompositionTrack> mainVideo, mainAudio, fromVideo, fromAudio, toVideo, toAudio;
    // Holds either a clip or a slot, never both; the loop that makes the instructions tells them
    // apart by clip.
    struct Part {
        CMTimeRange range;
        std::shared_ptr<const QNAssetSectionInfo> clip;
        std::shared_ptr<const QNTransSectionInfo> slot;
    };
    std::vector<Part> parts;

    for (const auto& clip : allAssetSectionInfos_) {
        const CMTime begin = clip->beginCMTime, ownBegin = clip->beginCMTimeWithoutTrans;
        const CMTime ownLength = clip->endCMTimeWithoutTrans - ownBegin;
        // For example, a 2 s video between two 1 s effects has no time alone.
        if (ownLength <= kCMTimeZero) continue;  // wholly under its effects
        if (clip->video) {
            // Skips the head already shown under the effect before it. A 4 s clip that begins at
            // 2.5 s and is alone from 4 s is read from 1.5 s on, for 2.5 s.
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
        // Cuts add no part, as the two own parts meet directly. from and to are filled in by
        // layout, so it must have run.
        if (length <= kCMTimeZero || !slot->from || !slot->to || !slot->transInfo) continue;
        const QNAssetSectionInfo& from = *slot->from;
        const QNAssetSectionInfo& to = *slot->to;
        const CMTime start = from.endCMTimeWithoutTrans;
        if (from.video) {
            // The outgoing clip gives its tail: for a 4 s clip beginning at 0 and an effect at 2.5
            // s, that is 2.5 s to 4 s.
            const CMTimeRange range = CMTimeRangeMake(start - from.beginCMTime, length);
            PPVideoUtils::addVidToCompositionTrack(fromVideo, composition_, range, from.video, start);
            PPVideoUtils::addAudioToCompositionTrack(fromAudio, composition_, range, from.video, start);
        } else {
            addImageAssetSection(from, fromVideo, start, length);
        }
        if (to.video) {
            // The incoming clip gives its head, placed at the same start, and its own part carries
            // on from there.
            const CMTimeRange range = CMTimeRangeMake(kCMTimeZero, length);
            PPVideoUtils::addVidToCompositionTrack(toVideo, composition_, range, to.video, start);
            PPVideoUtils::addAudioToCompositionTrack(toAudio, composition_, range, to.video, start);
        } else {
            addImageAssetSection(to, toVideo, start, length);
        }
        // Set before the copy below, so that the renderer's effect carries its start and length in
        // seconds.
        slot->transInfo->transStartTime = CMTimeGetSeconds(slot->beginCMTimeOfTrans);
        slot->transInfo->transDuration = CMTimeGetSeconds(length);
        // The renderer's own copy, which later edits never reach.
        auto copied = std::make_shared<QNTransSectionInfo>(*slot);
        copied->from = std::make_shared<QNAssetSectionInfo>(from);
        copied->to = std::make_shared<QNAssetSectionInfo>(to);
        copied->transInfo = std::make_shared<QNTransInfo>(*slot->transInfo);
        parts.push_back({CMTimeRangeMake(start, length), nullptr, copied});
    }

    // A track that was never created, such as an effect track on a strip of cuts, gives the
    // invalid ID.
    auto idOf = [](const std::shared_ptr<AVMutableCompositionTrack>& track) {
        return track ? track->trackID() : kCMPersistentTrackID_Invalid;
    };
    // The own parts were gathered first and the effects after them, but AVFoundation needs
    // instructions in time order without overlaps. Two 4 s clips give 0 to 2.5 s, the effect from
    // 2.5 to 4 s, then 4 to 6.5 s.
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
            // The outgoing clip is the foreground and the incoming one the background; swapping
            // them would reverse the effect.
            instruction->foregroundTrackID = idOf(fromVideo);
            instruction->backgroundTrackID = idOf(toVideo);
            instruction->transSectionInfo = part.slot;
        }
        instructions.push_back(instruction);
    }
    videoComposition_->setInstructions(instructions);
}

// Builds a new composition, apart from the objects last handed to the player. An empty strip or a
// zero length reports an error and starts no export.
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

// Runs before pickers open, tiles go and compositions are rebuilt, so it must also work while
// there is no player yet.
void QNSpliceVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}
