#pragma once
// A cell of the crop ratio bar: an aspect-filled image (0.6 of the cell's
// height, rounded corners) over a white caption. Selected, the image gets an
// orange background and the caption turns orange. Main thread.
#include "platform/ui/UICollectionViewCell.h"

class UIImageView;
class UILabel;

class PPEffectTypeViewCell : public UICollectionViewCell {
public:
    explicit PPEffectTypeViewCell(CGRect frame = CGRectZero);

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> titleLbl_;
};
