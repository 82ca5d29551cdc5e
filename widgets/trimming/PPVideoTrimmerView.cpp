/*
 * Turns the section chosen on a slider into a composition that either keeps that section or leaves
 * it out. Slider hooks are passed on to the delegate; the end of an edit, or a change of the
 * keep/cut selector, goes through endEditing, which rebuilds the composition between its two
 * reports. Sources with a rotation also get a video composition that turns them upright.
 */
#include "widgets/trimming/PPVideoTrimmerView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"

#include <cmath>
#include <cstdint>
#include <limits>

PPVideoTrimmerView::PPVideoTrimmerView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPPelmarBaseView(frame, std::move(asset)) {
    auto* self = this;
    PPSectionSliderHooks hooks;
    hooks.onReady = [self] { self->notifyDelegateOnReady(); };
    hooks.startChanging = hooks.endChanging = hooks.windowChanging = [self] { self->notifyDelegateOfTimeChanging(); };
    hooks.endEditing = [self] { self->notifyDelegateOfEndEditing(); };
    hooks.segmentChanged = [self](long index) {
        self->tell([self](PPVideoTrimmerDelegate& d) { d.trimmerViewOnReady(*self); });
        // Other indexes leave the type as it was, but the recolouring and the rebuild still run.
        if (index == 0 || index == 1) self->trimType_ = index;
        self->changeTrimType();
        self->endEditing();
    };
    slider_ = std::make_shared<PPSectionSlider>(PPSectionSliderStyle::editor(), std::move(hooks));
    PPVideoTrimmerView::initParameter();
}

void PPVideoTrimmerView::initParameter() {
    PPPelmarBaseView::initParameter();
    // The slider is made in this class's constructor body, after the base is constructed, and its
    // parameters depend on the duration the base call has just set.
    if (slider_) slider_->computeParameters(frame().size, videoDuration_);
}

void PPVideoTrimmerView::show() {
    PPPelmarBaseView::show();
    auto strip = slider_->build(*this, themeColor_);
    addFrames(asset_, strip);
    slider_->buildSegment(*this, themeColor_);
}

void PPVideoTrimmerView::notifyDelegateOnReady() {
    tell([this](PPVideoTrimmerDelegate& d) { d.trimmerViewOnReady(*this); });
}

void PPVideoTrimmerView::notifyDelegateOfTimeChanging() {
    tell([this](PPVideoTrimmerDelegate& d) { d.trimmerViewTimeChanging(*this); });
}

void PPVideoTrimmerView::notifyDelegateOfEndEditing() { endEditing(); }

void PPVideoTrimmerView::endEditing() {
    tell([this](PPVideoTrimmerDelegate& d) { d.trimmerViewTimeChanging(*this); });
    // Built before the last report, so the delegate finds the new composition in
    // trimmerViewDidEndEditing.
    buildTrimComposition();
    tell([this](PPVideoTrimmerDelegate& d) { d.trimmerViewDidEndEditing(*this); });
}

void PPVideoTrimmerView::buildTrimComposition() {
    composition_ = AVMutableComposition::composition();
    auto videoTrack = PPVideoUtils::firstVideoTrack(asset_);
    auto audioTrack = PPVideoUtils::firstAudioTrack(asset_);
    // A NaN time scale fails both comparisons, and the upper bound keeps the conversion to
    // CMTimeScale in range.
    const bool timesUsable = timeScale_ >= 1 && timeScale_ <= std::numeric_limits<int32_t>::max();
    // Seconds as a whole count in the duration's time scale, cut toward zero.
    auto timeOf = [this](double seconds) {
        const double value = std::trunc(std::max(0.0, seconds) * timeScale_);
        return CMTimeMake(static_cast<CMTimeValue>(value), static_cast<CMTimeScale>(std::trunc(timeScale_)));
    };
    auto insert = [this](const std::shared_ptr<AVAssetTrack>& source, const AVMediaType& type,
                         const std::vector<std::pair<CMTimeRange, CMTime>>& pieces) {
        if (!source) return;
        auto track = composition_->addMutableTrackWithMediaType(type, kCMPersistentTrackID_Invalid);
        for (const auto& [range, at] : pieces) {
            // Cutting from the very start or to the very end makes one piece empty; it is skipped.
            if (CMTIMERANGE_IS_INVALID(range) || CMTIMERANGE_IS_EMPTY(range)) continue;
            track->insertTimeRange(range, source, at, nullptr);
        }
    };
    if (timesUsable && asset_) {
        const double start = trimmedStartTime(), end = trimmedEndTime();
        std::vector<std::pair<CMTimeRange, CMTime>> pieces;
        // For a 10 s asset with the section from 2 to 5 s, type 0 gives 3 s taken from 2 s. Type 1
        // gives 0 to 2 s followed by 5 to 10 s placed at 2 s, 7 s in all.
        if (trimType_ == 0) {
            pieces.push_back({CMTimeRangeMake(timeOf(start), timeOf(end - start)), kCMTimeZero});
        } else if (trimType_ == 1) {
            pieces.push_back({CMTimeRangeMake(kCMTimeZero, timeOf(start)), kCMTimeZero});
            pieces.push_back({CMTimeRangeMake(timeOf(end), timeOf(videoDuration_ - end)), timeOf(start)});
        }
        if (!pieces.empty()) {
            insert(videoTrack, AVMediaTypeVideo, pieces);
            insert(audioTrack, AVMediaTypeAudio, pieces);
        }
    }

    // Without a rotation the frames need no transform, so a video composition from an earlier
    // build is dropped too.
    if (PPVideoUtils::getRotationModeForAsset(asset_) == 0) {
        videoComposition_ = nullptr;
        return;
    }
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    const auto tracks = composition_->tracks();
    if (!tracks.empty()) {
        // Video is inserted before audio, so the front track is the video track whenever the asset
        // has one.
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(tracks.front());
        layer->setTransform(getTransform(videoTrack), kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    // The object is kept between edits, with its size and frame rate set once; the instructions
    // are replaced each time because they refer to the new composition's track and duration.
    if (!videoComposition_) {
        videoComposition_ = AVMutableVideoComposition::videoComposition();
        videoComposition_->setRenderSize(videoSize_);
        videoComposition_->setFrameDuration(CMTimeMake(1, 25));
    }
    videoComposition_->setInstructions({instruction});
}

std::string PPVideoTrimmerView::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
