#pragma once
// One clip tile of the Splice+ strip: the clip's picture (aspect-filled, three
// quarters of the tile), a delete button at its top-right corner and, for a
// video, its duration along the picture's bottom. The effect button of the
// slot before the clip lives in the strip; the tile only refers to it.
// Deleting runs readyRemoveItemBlock, takes the effect button and the tile out
// of the strip, then runs didRemovedItemBlock. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class AVAsset;
class UIButton;
class UIImageView;
class UILabel;

class QNAVAssetPreviewCell : public UIView {
public:
    explicit QNAVAssetPreviewCell(CGRect frame);

    // The delete button's action.
    void removeItem();

    std::shared_ptr<AVAsset> asset;
    std::shared_ptr<UIButton> addTransBtn;
    std::function<void(QNAVAssetPreviewCell&)> readyRemoveItemBlock;
    std::function<void(QNAVAssetPreviewCell&)> didRemovedItemBlock;

    const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<UIButton>& deleteBtn() const { return deleteBtn_; }
    const std::shared_ptr<UILabel>& durationLabel() const { return durationLabel_; }

private:
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UIButton> deleteBtn_;
    std::shared_ptr<UILabel> durationLabel_;
};
