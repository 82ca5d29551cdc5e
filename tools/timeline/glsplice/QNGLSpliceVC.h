#pragma once
// The GL splice screen: joins the source with further videos and photos, a
// transition effect in any joint, played and written by its own GL player
// (QNGLTransVideoPlayer) instead of a composition. Opened by class name only.
//
// - The strip under the player holds a tile per clip (the source first) and
//   the add tile, which opens the video-and-photo picker and hides at
//   maxJoinNum tiles (6; 3 with at most 2,000,000,000 bytes of memory). A
//   joint's button opens the transition picker; "nothing" makes it a cut.
// - The line (QNSpliceTimeline with this screen's rules): a video lasts its
//   own duration, a photo 4 s; an effect lasts the least of 2 s and half of
//   each neighbouring video. Every change lays it out again, stops playback
//   and shows the first frame. Photos are redrawn upright at the picture's
//   pixel size.
// - Done writes "videoMadeWithQuillon.mp4" in the app cache (replacing an
//   earlier one, or "videoMadeWithQuillon-2.mp4"... while a screen edits that
//   file as its source) and opens the result screen; a failure shows its
//   reason, a tap on the HUD cancels. Done is disabled on an empty line.
// - Leaving (or going away) stops playback and cancels an export.
// Main thread.
#include "tools/timeline/glsplice/QNAVAssetPreview.h"
#include "tools/timeline/splice_plus/QNSpliceStripVC.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"

#include <memory>
#include <string>

class QNGLTransVideoPlayer;
class UITapGestureRecognizer;

class QNGLSpliceVC : public QNSpliceStripVC {
public:
    ~QNGLSpliceVC() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;
    void didCanceledExport() override;

    void addVideo(const std::shared_ptr<AVAsset>& asset) override;
    void addImage(const std::shared_ptr<const UIImage>& image) override;

    // --- Time line and export ----------------------------------------------
    void updateAllSectionInfo() override;
    void handleVideo();
    // Where done writes: the cache's "videoMadeWithQuillon.mp4", unless a
    // screen edits that file as its source.
    static std::string exportPathIn(const std::string& folder);
    // Photos last 4 s and never stretch; effects last at most 2 s.
    static constexpr QNSpliceTimeline::Rules kTimelineRules{
        .stillSeconds = 4, .longestTransitionSeconds = 2, .transitionTimeScale = 600, .stillsStretchUnderEffects = false};

    const std::shared_ptr<QNGLTransVideoPlayer>& gLVideoPlayerView() const { return gLVideoPlayerView_; }

private:
    void initView();
    void initGLPlayerView();
    void cancelRun();

    std::shared_ptr<QNGLTransVideoPlayer> gLVideoPlayerView_;
    std::shared_ptr<UITapGestureRecognizer> tapForCancel_;
};
