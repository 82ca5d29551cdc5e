#pragma once
// The base of the two splice screens with effects (Splice+, the GL splice):
// the strip of clip tiles under the player and the records behind it.
//
// - The strip holds a tile per clip, each with a delete button, and the add
//   tile, which opens the video-and-photo picker (addVideo, addImage: the
//   screen's own) and hides at maxJoinNum tiles. Between two tiles a joint
//   button opens the transition picker; "nothing" makes the joint a cut.
// - Clip i is allAssetSectionInfos()[i]; joint i, between clips i and i + 1,
//   is allTransSectionInfos()[i]. Removing the first tile takes the joint
//   after it, any other the joint before it. Tiles, clips and joints share
//   identities (newSequnce).
// - Every change ends in updateAllSectionInfo, the screen's own.
// Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"

#include <functional>
#include <memory>
#include <vector>

class UIButton;
class UIImage;
class UIScrollView;

class QNSpliceStripVC : public QNActionBaseVC {
public:
    // --- The strip ---------------------------------------------------------
    void selectAsset();
    virtual void addVideo(const std::shared_ptr<AVAsset>& asset) = 0;
    virtual void addImage(const std::shared_ptr<const UIImage>& image) = 0;
    std::shared_ptr<QNAVAssetPreviewCell> addSectionItemWithPreviewImage(const std::shared_ptr<const UIImage>& image);
    void removeAssetSectionBySeq(int64_t sequnce);
    // Adds the joint before the tile when it is not the first.
    void addTransSectionView(const std::shared_ptr<QNAVAssetPreviewCell>& tile,
                             const std::shared_ptr<QNAssetSectionInfo>& clip);
    void updateTransBtn(QNAVAssetPreviewCell& tile);
    void refreshWorkAreaView();

    // --- Effects -----------------------------------------------------------
    void openTransPicker(const std::shared_ptr<UIButton>& button);
    std::shared_ptr<QNTransSectionInfo> getTransSectionInfoBySeq(int64_t sequnce) const;
    void updateTransInfo(const std::shared_ptr<QNTransInfo>& transInfo);

    virtual void updateAllSectionInfo() = 0;

    // --- Data model --------------------------------------------------------
    const std::vector<std::shared_ptr<QNAssetSectionInfo>>& allAssetSectionInfos() const { return allAssetSectionInfos_; }
    const std::vector<std::shared_ptr<QNTransSectionInfo>>& allTransSectionInfos() const { return allTransSectionInfos_; }
    const std::vector<std::shared_ptr<QNAVAssetPreviewCell>>& allAssetPreviewCells() const { return allAssetPreviewCells_; }
    const std::shared_ptr<QNTransSectionInfo>& activeTransSectionInfo() const { return activeTransSectionInfo_; }
    const std::shared_ptr<UIView>& addBtnCell() const { return addBtnCell_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    std::shared_ptr<UIButton> doneButton() const;
    double totalTime() const { return totalTime_; }
    double maxJoinNum() const { return maxJoinNum_; }

    // A new identity: the milliseconds since 1970, kept strictly increasing
    // so that two records made within one millisecond stay apart.
    static int64_t newSequnce();

protected:
    // The strip's constants and empty lists.
    void setupConfig(double maxJoinNum);
    // The strip (replacing an earlier one) with its add tile.
    void initWorkAreaView();
    bool isFull() const { return double(allAssetPreviewCells_.size()) >= maxJoinNum_; }
    // The source's time scale as a whole number; 600 when it has none.
    CMTimeScale lineTimeScale() const { return timeScale() >= 1 ? static_cast<CMTimeScale>(timeScale()) : 600; }
    // The screen as its own class, while it lives: for blocks that must not keep it.
    template <class Screen>
    std::function<std::shared_ptr<Screen>()> weakSelf() {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        return [weak] { return std::dynamic_pointer_cast<Screen>(weak.lock()); };
    }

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

private:
    void initAddBtnCell();
};
