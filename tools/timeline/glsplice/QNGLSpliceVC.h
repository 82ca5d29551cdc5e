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
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/glsplice/QNAVAssetPreview.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"

#include <memory>
#include <string>
#include <vector>

class QNGLTransVideoPlayer;
class UIButton;
class UIImage;
class UIScrollView;
class UITapGestureRecognizer;

class QNGLSpliceVC : public QNActionBaseVC {
public:
    ~QNGLSpliceVC() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;
    void didCanceledExport() override;

    // --- The strip ---------------------------------------------------------
    void selectAsset();
    void addVideo(const std::shared_ptr<AVAsset>& asset);
    void addImage(const std::shared_ptr<const UIImage>& image);
    void removeAssetSectionBySeq(int64_t sequnce);
    void refreshWorkAreaView();

    // --- Effects -----------------------------------------------------------
    void openTransPicker(const std::shared_ptr<UIButton>& button);
    std::shared_ptr<QNTransSectionInfo> getTransSectionInfoBySeq(int64_t sequnce) const;
    void updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo);

    // --- Time line and export ----------------------------------------------
    double updateAllSectionInfo();
    void handleVideo();
    // Where done writes: the cache's "videoMadeWithQuillon.mp4", unless a
    // screen edits that file as its source.
    static std::string exportPathIn(const std::string& folder);
    // Photos last 4 s and never stretch; effects last at most 2 s.
    static constexpr QNSpliceTimeline::Rules kTimelineRules{
        .stillSeconds = 4, .longestTransitionSeconds = 2, .transitionTimeScale = 600, .stillsStretchUnderEffects = false};

    // --- Data model --------------------------------------------------------
    const std::vector<std::shared_ptr<QNAssetSectionInfo>>& allAssetSectionInfos() const { return allAssetSectionInfos_; }
    const std::vector<std::shared_ptr<QNTransSectionInfo>>& allTransSectionInfos() const { return allTransSectionInfos_; }
    const std::vector<std::shared_ptr<QNAVAssetPreview>>& allAssetPreviewCells() const { return allAssetPreviewCells_; }
    const std::shared_ptr<QNTransSectionInfo>& activeTransSectionInfo() const { return activeTransSectionInfo_; }
    const std::shared_ptr<UIView>& addBtnCell() const { return addBtnCell_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    const std::shared_ptr<QNGLTransVideoPlayer>& gLVideoPlayerView() const { return gLVideoPlayerView_; }
    std::shared_ptr<UIButton> doneButton() const;
    double totalTime() const { return totalTime_; }
    double maxJoinNum() const { return maxJoinNum_; }

private:
    void setupConfig();
    void initView();
    void initWorkAreaView();
    void initAddBtnCell();
    void initGLPlayerView();
    std::shared_ptr<QNAVAssetPreview> addSectionItemWithPreviewImage(const std::shared_ptr<const UIImage>& image);
    void addTransSectionView(const std::shared_ptr<QNAVAssetPreview>& tile);
    void updateTransBtn(QNAVAssetPreview& tile);
    void cancelRun();

    std::vector<std::shared_ptr<QNAssetSectionInfo>> allAssetSectionInfos_;
    std::vector<std::shared_ptr<QNTransSectionInfo>> allTransSectionInfos_;
    std::vector<std::shared_ptr<QNAVAssetPreview>> allAssetPreviewCells_;
    std::shared_ptr<QNTransSectionInfo> activeTransSectionInfo_;
    std::shared_ptr<UIButton> activeTransBtn_;
    std::shared_ptr<UIView> addBtnCell_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<QNGLTransVideoPlayer> gLVideoPlayerView_;
    std::shared_ptr<UITapGestureRecognizer> tapForCancel_;
    double workAreaViewHeight_ = 80;
    double previewCellW_ = 80;
    double previewImgW_ = 60;
    double previewCellJointW_ = 0.8;
    double maxJoinNum_ = 6;
    double margin_ = 0;
    double totalTime_ = 0;
};
