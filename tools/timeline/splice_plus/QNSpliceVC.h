#pragma once
// The Splice+ tool: joins up to six clips, videos and photos, one after
// another, with a transition effect at any joint.
//
// - The strip under the player holds a tile per clip (the source first; each
//   with a delete button) and the add tile, which opens the video-and-photo
//   picker and hides at six clips. Between two tiles an effect button opens
//   the transition picker; "nothing" makes the joint a cut again.
// - Every change lays the time line out again (QNSpliceTimeline), rebuilds
//   the composition and restarts the preview from the start. Own parts play
//   on the main track, overlaps on the outgoing and incoming tracks with both
//   clips' sound; QNSpliceCompositor draws every frame through the current
//   filter, a QNSpliceFilter bound to the source's display size.
// - A photo is redrawn at the output size and written, off the main thread,
//   as a 0.5 s still-clip file "<sequnce>.mp4" in the cache's "vidByImg"
//   folder; the composition uses only finished files, repeated to the
//   still's length (black until its file is there). The folder is emptied
//   when the tool goes away.
// - Done with no clip left tells the user so and writes nothing; otherwise it
//   exports the composition through the base (no audio mix).
// Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"

#include <memory>
#include <vector>

class AVMutableComposition;
class AVMutableCompositionTrack;
class AVMutableVideoComposition;
class QNAVAssetPreviewCell;
class UIButton;
class UIImage;
class UIScrollView;

class QNSpliceVC : public QNActionBaseVC {
public:
    ~QNSpliceVC() override;
    void viewDidLoad() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    // --- The strip ---------------------------------------------------------
    void selectAsset();
    void addVideo(const std::shared_ptr<AVAsset>& asset);
    void addImage(const std::shared_ptr<const UIImage>& image);
    std::shared_ptr<QNAVAssetPreviewCell> addSectionItemWithPreviewImage(const std::shared_ptr<const UIImage>& image);
    void removeAssetSectionBySeq(int64_t sequnce);
    void addTransSectionView(const std::shared_ptr<QNAVAssetPreviewCell>& tile,
                             const std::shared_ptr<QNAssetSectionInfo>& clip);
    void updateTransBtn(QNAVAssetPreviewCell& tile);
    void refreshWorkAreaView();

    // --- Effects -----------------------------------------------------------
    void openTransPicker(const std::shared_ptr<UIButton>& button);
    std::shared_ptr<QNTransSectionInfo> getTransSectionInfoBySeq(int64_t sequnce) const;
    void updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo);

    // --- Time line, preview and export -------------------------------------
    void updateAllSectionInfo();
    void updatePlayerView();
    void buildComposition();
    void exportVideo();

    // --- Data model --------------------------------------------------------
    const std::vector<std::shared_ptr<QNAssetSectionInfo>>& allAssetSectionInfos() const { return allAssetSectionInfos_; }
    const std::vector<std::shared_ptr<QNTransSectionInfo>>& allTransSectionInfos() const { return allTransSectionInfos_; }
    const std::vector<std::shared_ptr<QNAVAssetPreviewCell>>& allAssetPreviewCells() const { return allAssetPreviewCells_; }
    const std::shared_ptr<QNTransSectionInfo>& activeTransSectionInfo() const { return activeTransSectionInfo_; }
    const std::shared_ptr<UIView>& addBtnCell() const { return addBtnCell_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    double totalTime() const { return totalTime_; }
    double maxJoinNum() const { return maxJoinNum_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;
    // Photos whose still-clip file is still being written.
    int pendingStillClips() const { return pendingStillClips_; }

    // A new identity: the milliseconds since 1970, kept strictly increasing
    // so that two records made within one millisecond stay apart.
    static int64_t newSequnce();

private:
    void setupConfig();
    void initView();
    void initWorkAreaView();
    void initAddBtnCell();
    void initPlayerView();
    void writeStillClip(const std::shared_ptr<QNAssetSectionInfo>& clip, const std::shared_ptr<const UIImage>& image);
    // Lays the clip's finished still-clip file into the track over
    // [atTime, atTime + length), repeated; nothing while it is unwritten.
    void addImageAssetSection(const QNAssetSectionInfo& clip, std::shared_ptr<AVMutableCompositionTrack>& track,
                              CMTime atTime, CMTime length);

    std::vector<std::shared_ptr<QNAssetSectionInfo>> allAssetSectionInfos_;
    std::vector<std::shared_ptr<QNTransSectionInfo>> allTransSectionInfos_;
    std::vector<std::shared_ptr<QNAVAssetPreviewCell>> allAssetPreviewCells_;
    std::shared_ptr<QNTransSectionInfo> activeTransSectionInfo_;
    std::shared_ptr<UIButton> activeTransBtn_;
    std::shared_ptr<UIView> addBtnCell_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIScrollView> workAreaView_;
    double workAreaViewHeight_ = 80;
    double previewCellW_ = 80;
    double previewImgW_ = 60;
    double previewCellJointW_ = 0.8;
    double maxJoinNum_ = 6;
    double margin_ = 0;
    double totalTime_ = 0;
    int pendingStillClips_ = 0;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
