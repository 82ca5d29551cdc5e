#pragma once
// A cell of the type lists: a title strip (the height the cell has beyond its
// width) over a square preview image with a thin border. Selected, the border
// and title turn orange. Main thread.
#include "platform/ui/UICollectionViewCell.h"

class UIImageView;
class UILabel;

class QNFilterPreviewCell : public UICollectionViewCell {
public:
    explicit QNFilterPreviewCell(CGRect frame = CGRectZero);

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& title() const { return title_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> title_;
};
