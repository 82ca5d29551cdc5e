#pragma once
// Joins two assets one after the other and previews the result in a
// KKVideoPlayerView filling the view. buildComposition cuts straight from the
// first clip to the second, each upright, centred and unscaled in
// newVideoSize, with both soundtracks; buildComposition2 overlaps them by
// T = min(d1 / 2, d2 / 2, 2 s) with a fade through white drawn by the
// transition compositor and the process-wide current transitioner (which
// stays installed until something replaces it), without sound. show() builds
// the player and gives it the plain join. While the preview plays, every
// progress report moves the transitioner's current time.
//
// Clips without video make no video composition (there is nothing to draw);
// an unset newVideoSize takes the larger of the two display sizes. Main thread.
#include "platform/media/AVPlayer.h"
#include "widgets/trimming/PPPelmarBaseView.h"

#include <memory>
#include <optional>

class AVMutableComposition;
class AVMutableVideoComposition;
class KKVideoPlayerView;
class KKVideoPlayerViewDelegate;
class PPTranstioner;
class UIScrollView;

class PPVideoJoinView : public PPPelmarBaseView {
public:
    explicit PPVideoJoinView(CGRect frame);

    // The base's parameters stay unset: the join view works on two assets.
    void initParameter() override {}
    void show() override;
    void initPlayerView();
    void initMaterialAreaView();

    void buildComposition();
    void buildComposition2();
    void buildTranstioner(CGSize renderSize, float startSeconds, float durationSeconds);
    void refreshPlayerView();
    // The player's reports.
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& player);
    void didFinishedPlay(const std::shared_ptr<AVPlayer>& player);

    // The fragment shader of the fade through white.
    static const char* const kFadeThroughWhiteShader;

    const std::shared_ptr<AVAsset>& asset1() const { return asset1_; }
    void setAsset1(std::shared_ptr<AVAsset> asset) { asset1_ = std::move(asset); }
    const std::shared_ptr<AVAsset>& asset2() const { return asset2_; }
    void setAsset2(std::shared_ptr<AVAsset> asset) { asset2_ = std::move(asset); }
    CGSize newVideoSize() const { return newVideoSize_; }
    void setNewVideoSize(CGSize size) { newVideoSize_ = size; }
    const std::shared_ptr<KKVideoPlayerView>& playerView() const { return playerView_; }
    const std::shared_ptr<UIScrollView>& materialArea() const { return materialArea_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    // Options for the preview's player when it is made (a virtual clock in tests).
    void setPlayerOptions(const AVPlayerOptions& options) { playerOptions_ = options; }

private:
    std::shared_ptr<AVAsset> asset1_, asset2_;
    CGSize newVideoSize_ = CGSizeZero;
    std::shared_ptr<KKVideoPlayerView> playerView_;
    std::shared_ptr<KKVideoPlayerViewDelegate> playerDelegate_;
    std::shared_ptr<UIScrollView> materialArea_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::optional<AVPlayerOptions> playerOptions_;
};
