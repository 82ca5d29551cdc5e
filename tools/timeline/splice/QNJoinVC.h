#pragma once
// The Splice tool: joins up to six videos end to end, each fitted unstretched
// into the source's display size and centred on black.
//
// The strip at the bottom holds one tile per clip (the source first, without
// a delete button) and the add tile, which opens the simple video picker and
// hides once six clips are there. Every change rebuilds the composition (one
// video and one audio track; a clip without a picture takes no time, a clip
// without sound leaves silence) with one built-in compositor instruction per
// clip whose layer transform fits it, and restarts the preview from the
// start; until the first change the player shows the source itself. Done
// exports the last built composition through the base. Main thread.
#include "shell/screens/QNActionBaseVC.h"

#include <memory>
#include <vector>

class AVMutableComposition;
class AVMutableVideoComposition;
class QNVideoPreviewCell;
class UIButton;
class UIScrollView;

class QNJoinVC : public QNActionBaseVC {
public:
    void viewDidLoad() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    // The add tile: presents the simple video picker.
    void selectVideo();
    void addVideo(const std::shared_ptr<AVAsset>& asset);
    // A tile's delete button.
    void removeVideo(const UIButton& sender);
    void refreshWorkAreaView();
    void updatePlayerView();
    void buildComposition();
    // Done: exports the joined composition.
    void joinHandle();

    // The transform that fits a clip of display size srcSize into inSize,
    // upright, aspect kept, centred.
    static CGAffineTransform transformVideo(const std::shared_ptr<AVAsset>& asset, CGSize srcSize, CGSize inSize);

    // --- Data model ---------------------------------------------------------
    const std::vector<std::shared_ptr<QNVideoPreviewCell>>& allVideoPreview() const { return allVideoPreview_; }
    const std::shared_ptr<QNVideoPreviewCell>& addBtnCell() const { return addBtnCell_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    double totalTime() const { return totalTime_; }
    double maxJoinNum() const { return maxJoinNum_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void setupConfig();
    void initView();
    void initWorkAreaView();
    void initAddBtnCell();
    void initPlayerView();

    std::vector<std::shared_ptr<QNVideoPreviewCell>> allVideoPreview_;
    std::shared_ptr<QNVideoPreviewCell> addBtnCell_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<UIScrollView> workAreaView_;
    double workAreaViewHeight_ = 80;
    double previewCellW_ = 80;
    double previewImgW_ = 60;
    double previewCellJointW_ = 0.8;
    double deleteBtnW_ = 20;
    double maxJoinNum_ = 6;
    double margin_ = 0;
    double totalTime_ = 0;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
