#pragma once
// One tile of the Splice strip: a clip's first frame, its asset, and (for
// every clip after the source) a delete button at the picture's top-right
// corner. The add tile is a tile without an asset. Main thread.
#include "platform/ui/UIView.h"

#include <memory>

class AVAsset;
class UIButton;
class UIImageView;

class QNVideoPreviewCell : public UIView {
public:
    using UIView::UIView;

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<AVAsset> asset) { asset_ = std::move(asset); }
    const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }
    void setImgView(std::shared_ptr<UIImageView> view) { imgView_ = std::move(view); }
    const std::shared_ptr<UIButton>& deleteBtn() const { return deleteBtn_; }
    void setDeleteBtn(std::shared_ptr<UIButton> button) { deleteBtn_ = std::move(button); }

private:
    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UIButton> deleteBtn_;
};
