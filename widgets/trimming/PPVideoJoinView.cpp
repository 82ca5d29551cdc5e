/*
 * Splices two assets into one composition and plays it in a player view. show() makes the player,
 * runs buildComposition and hands the result over; buildComposition2 is an alternative that fills
 * the same two members, composition_ and videoComposition_, so whichever ran last decides what
 * they hold. Of the two, only buildComposition2 installs a transitioner, whose clock then follows
 * the playback reports arriving through JoinPlayerDelegate. Assets, newVideoSize and player
 * options have to be set before show(), which reads them as it runs.
 */
#include "widgets/trimming/PPVideoJoinView.h"

#include "engine/composition/PPTranstioner.h"
#include "engine/composition/PPVideoTransInstruction.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIScrollView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>

// smoothstep(1 - phase, 0, progress) has its first edge above the second,
// which GLSL leaves undefined; 1 - smoothstep(0, 1 - phase, progress) gives
// the same values.
const char* const PPVideoJoinView::kFadeThroughWhiteShader = R"(precision highp float;
uniform sampler2D from;
uniform sampler2D to;
uniform float progress;
uniform vec2 resolution;
const vec3 color = vec3(1.0, 1.0, 1.0);
const float colorPhase = 0.4;
void main() {
    vec2 p = gl_FragCoord.xy / resolution.xy;
    vec4 a = mix(vec4(color, 1.0), texture2D(from, p), 1.0 - smoothstep(0.0, 1.0 - colorPhase, progress));
    vec4 b = mix(vec4(color, 1.0), texture2D(to, p), smoothstep(colorPhase, 1.0, progress));
    gl_FragColor = mix(a, b, progress);
})";

namespace {

// Hands the preview's reports to the join view without owning it.
class JoinPlayerDelegate : public KKVideoPlayerViewDelegate {
public:
    explicit JoinPlayerDelegate(std::weak_ptr<PPVideoJoinView> view) : view_(std::move(view)) {}
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) override {
        // The lock keeps the view alive for the length of the call; a report that comes after the
        // view has gone is dropped.
        if (auto view = view_.lock()) view->monitorPlayProgress(player);
    }
    void didFinishedPlay(const std::shared_ptr<AVPlayer>& player) override {
        if (auto view = view_.lock()) view->didFinishedPlay(player);
    }

private:
    // Weak because the view holds this delegate in playerDelegate_; a strong pointer back would be
    // a cycle that keeps both alive.
    std::weak_ptr<PPVideoJoinView> view_;
};

// Width and height are compared separately, so the result can be larger than both inputs: 1920 x
// 1080 and 1080 x 1920 give 1920 x 1920.
CGSize largerOf(CGSize a, CGSize b) { return CGSizeMake(std::max(a.width, b.width), std::max(a.height, b.height)); }

}  // namespace

PPVideoJoinView::PPVideoJoinView(CGRect frame) : PPPelmarBaseView(frame, nullptr) {}

void PPVideoJoinView::show() { initPlayerView(); }

void PPVideoJoinView::initPlayerView() {
    playerView_ = std::make_shared<KKVideoPlayerView>(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
    if (playerOptions_) playerView_->setPlayerOptions(*playerOptions_);
    addSubview(playerView_);
    // shared_from_this() needs a view already owned by a shared_ptr, so show() cannot run from the
    // constructor or on a view on the stack.
    playerDelegate_ = std::make_shared<JoinPlayerDelegate>(std::static_pointer_cast<PPVideoJoinView>(shared_from_this()));
    playerView_->setMyDelegate(playerDelegate_);
    buildComposition();
    playerView_->updateComposition(composition_, videoComposition_);
}

// Not part of show(): the caller asks for this area separately. In a view 600 high it starts at y
// = 480.
void PPVideoJoinView::initMaterialAreaView() {
    materialArea_ = std::make_shared<UIScrollView>(CGRectMake(0, bounds().size.height - 120, bounds().size.width, 120));
    materialArea_->setShowsHorizontalScrollIndicator(false);
    materialArea_->setBounces(false);
    materialArea_->setBackgroundColor(UIColor::colorWithWhite(1.0 / 3, 1));
    addSubview(materialArea_);
}

// Both results are replaced before the first check, so an early return leaves an empty composition
// and no video composition, never those of an earlier build.
void PPVideoJoinView::buildComposition() {
    composition_ = AVMutableComposition::composition();
    videoComposition_ = nullptr;
    if (!asset1_ || !asset2_) return;
    const CMTime d1 = asset1_->duration(), d2 = asset2_->duration();
    // The first duration is also the second clip's insertion point, so an indefinite or invalid
    // time cannot be used.
    if (!CMTIME_IS_NUMERIC(d1) || !CMTIME_IS_NUMERIC(d2)) return;
    auto video1 = PPVideoUtils::firstVideoTrack(asset1_), video2 = PPVideoUtils::firstVideoTrack(asset2_);
    auto audio1 = PPVideoUtils::firstAudioTrack(asset1_), audio2 = PPVideoUtils::firstAudioTrack(asset2_);

    std::shared_ptr<AVMutableCompositionTrack> videoOut;
    if (video1 && video2) {
        videoOut = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        videoOut->insertTimeRange(CMTimeRangeMake(kCMTimeZero, d1), video1, kCMTimeZero, nullptr);
        videoOut->insertTimeRange(CMTimeRangeMake(kCMTimeZero, d2), video2, d1, nullptr);
    }
    // Sound does not depend on video here. A clip without sound leaves its stretch silent, and the
    // second soundtrack still starts at d1, in step with its picture.
    if (audio1 || audio2) {
        auto audioOut = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        if (audio1) audioOut->insertTimeRange(CMTimeRangeMake(kCMTimeZero, d1), audio1, kCMTimeZero, nullptr);
        if (audio2) audioOut->insertTimeRange(CMTimeRangeMake(kCMTimeZero, d2), audio2, d1, nullptr);
    }
    if (!videoOut) return;

    const CGSize size1 = PPVideoUtils::getSizeOfAsset(asset1_), size2 = PPVideoUtils::getSizeOfAsset(asset2_);
    CGSize renderSize = newVideoSize_;
    // Written as a negation so that a NaN side also falls back to the clips' own sizes.
    if (!(renderSize.width > 0 && renderSize.height > 0)) renderSize = largerOf(size1, size2);
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(renderSize);
    videoComposition_->setFrameDuration(CMTimeMake(1, 25));
    // The track's own transform comes first and the shift second, so the offset is in output
    // pixels. A 1280 x 720 clip in 1920 x 1080 moves by (320, 180); a clip 1920 wide in an output
    // 1080 wide moves by -420 and loses the same amount on both sides.
    auto centred = [&](const std::shared_ptr<AVAssetTrack>& track, CGSize display, CMTimeRange range) {
        CGAffineTransform transform = getTransform(track);
        const double dx = renderSize.width != display.width ? (renderSize.width - display.width) / 2 : 0;
        const double dy = renderSize.height != display.height ? (renderSize.height - display.height) / 2 : 0;
        transform = CGAffineTransformConcat(transform, CGAffineTransformMakeTranslation(dx, dy));
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(videoOut);
        layer->setTransform(transform, kCMTimeZero);
        auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
        instruction->setTimeRange(range);
        instruction->setLayerInstructions({layer});
        return instruction;
    };
    // Both clips share one composition track, so each needs an instruction of its own to get its
    // own transform. The ranges meet at d1 without gap or overlap, as a video composition
    // requires.
    videoComposition_->setInstructions({centred(video1, size1, CMTimeRangeMake(kCMTimeZero, d1)),
                                        centred(video2, size2, CMTimeRangeMake(d1, d2))});
}

// With clips of 10 s and 6 s the transition is min(5, 3, 2) = 2 s: the second clip starts at 8 s,
// the first ends at 10 s and the whole lasts 14 s, giving instructions for 0 to 8, 8 to 10 and 10
// to 14. The clips overlap in time, which one track cannot hold, hence two tracks.
void PPVideoJoinView::buildComposition2() {
    composition_ = AVMutableComposition::composition();
    videoComposition_ = nullptr;
    if (!asset1_ || !asset2_) return;
    const CMTime duration1 = asset1_->duration(), duration2 = asset2_->duration();
    auto video1 = PPVideoUtils::firstVideoTrack(asset1_), video2 = PPVideoUtils::firstVideoTrack(asset2_);
    if (!video1 || !video2 || !CMTIME_IS_NUMERIC(duration1) || !CMTIME_IS_NUMERIC(duration2)) return;
    const double d1 = CMTimeGetSeconds(duration1), d2 = CMTimeGetSeconds(duration2);
    const double transition = std::min({d1 / 2, d2 / 2, 2.0});
    if (!(transition > 0)) return;
    const CMTimeScale scale = duration1.timescale;
    // Times are cut down to whole ticks of the first clip's time scale, so the boundaries shared
    // by neighbouring instructions are the same CMTime and leave no gap.
    auto timeOf = [scale](double seconds) {
        return CMTimeMake(static_cast<CMTimeValue>(std::trunc(seconds * scale)), scale);
    };
    const CMTime total = timeOf(d1 + d2 - transition);
    const CMTime secondStart = timeOf(std::max(d1 - transition, 0.0));
    const CMTime end1 = timeOf(d1);

    auto track1 = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    track1->insertTimeRange(CMTimeRangeMake(kCMTimeZero, duration1), video1, kCMTimeZero, nullptr);
    auto track2 = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    track2->insertTimeRange(CMTimeRangeMake(kCMTimeZero, duration2), video2, secondStart, nullptr);
    const CMPersistentTrackID id1 = track1->trackID(), id2 = track2->trackID();

    const CGSize renderSize =
        largerOf(PPVideoUtils::getSizeOfAsset(asset1_), PPVideoUtils::getSizeOfAsset(asset2_));
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(renderSize);
    videoComposition_->setFrameDuration(CMTimeMake(1, 25));
    videoComposition_->setCustomVideoCompositorClass("PPVideoTransitionCompositor");

    std::vector<AVVideoCompositionInstructionPtr> instructions;
    // The transition is at most half of the first clip, so this start is zero only when the cut to
    // whole ticks makes it so: 0.5 s at a time scale of 1 becomes 0. The fade then opens the
    // composition, and no empty instruction is added.
    if (secondStart > kCMTimeZero) {
        auto first = PPVideoTransInstruction::initTrackID(0, {id1}, CMTimeRangeMake(kCMTimeZero, secondStart));
        first->setNeedTrans(0);
        first->setNeedTransform(1);
        first->setTransform(getTransformForLB(video1));
        first->setBackgroundTrackID(id1);
        instructions.push_back(first);
    }
    // During the overlap the compositor needs both frames: the outgoing clip is the foreground
    // with the "from" transform, the incoming one the background with the "to" transform. Swapping
    // one pair without the other would turn a clip by the wrong transform.
    auto middle = PPVideoTransInstruction::initTrackID(0, {id1, id2}, CMTimeRangeFromTimeToTime(secondStart, end1));
    middle->setForegroundTrackID(id1);
    middle->setBackgroundTrackID(id2);
    middle->setNeedTrans(1);
    middle->setNeedFromTF(1);
    middle->setNeedToTF(1);
    middle->setFromTF(getTransformForLB(video1));
    middle->setToTF(getTransformForLB(video2));
    instructions.push_back(middle);
    if (end1 < total) {
        auto last = PPVideoTransInstruction::initTrackID(0, {id2}, CMTimeRangeFromTimeToTime(end1, total));
        last->setNeedTrans(0);
        last->setNeedTransform(1);
        last->setTransform(getTransformForLB(video2));
        last->setBackgroundTrackID(id2);
        instructions.push_back(last);
    }
    videoComposition_->setInstructions(std::move(instructions));
    // The start is read back from the truncated secondStart, so the fade begins exactly where the
    // middle instruction does.
    buildTranstioner(renderSize, static_cast<float>(CMTimeGetSeconds(secondStart)), static_cast<float>(transition));
}

void PPVideoJoinView::buildTranstioner(CGSize renderSize, float startSeconds, float durationSeconds) {
    auto transtioner = std::make_shared<PPTranstioner>(kFadeThroughWhiteShader);
    transtioner->setTransStartTime(startSeconds);
    transtioner->setTransDuration(durationSeconds);
    transtioner->setResolution(renderSize);
    transtioner->setFromRotationMode(asset1_);
    transtioner->setToRotationMode(asset2_);
    // Installed last, once its values are set, so nothing picks up a half-filled transitioner.
    PPTranstioner::setCurrTranstioner(transtioner);
}

void PPVideoJoinView::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    auto transtioner = PPTranstioner::getCurrTranstioner();
    if (!transtioner || !player) return;
    const double seconds = CMTimeGetSeconds(player->currentTime());
    // An invalid or indefinite player time converts to NaN, which must not reach the fade's
    // progress; the last good time stays in force.
    if (std::isfinite(seconds)) transtioner->setTransCurrTime(static_cast<float>(seconds));
}

void PPVideoJoinView::didFinishedPlay(const std::shared_ptr<AVPlayer>&) { refreshPlayerView(); }

// Clearing the video composition first makes setting the same object again a real change of value.
// Without a video composition there is nothing to renew.
void PPVideoJoinView::refreshPlayerView() {
    if (!playerView_ || !playerView_->playerItem() || !videoComposition_) return;
    playerView_->playerItem()->setVideoComposition(nullptr);
    playerView_->playerItem()->setVideoComposition(videoComposition_);
}
