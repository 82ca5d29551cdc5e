#pragma once
// One GIF of the library in the GIF picker's grid: the thumbnail filling the
// cell, an orange half-transparent overlay with a 2-point border while
// selected, and two labels along the bottom (the pixel size on the left,
// "GIF" on the right). Main thread.
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIImageView.h"

class UILabel;

class PPGifGridViewCell : public UICollectionViewCell {
public:
    explicit PPGifGridViewCell(CGRect frame);
    void setSelected(bool selected) override;
    void prepareForReuse() override;

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UIView>& selectionView() const { return selectionView_; }
    const std::shared_ptr<UILabel>& ratioLabel() const { return ratioLabel_; }
    const std::shared_ptr<UILabel>& rightLabel() const { return rightLabel_; }
    // Which asset the cell shows, so a late thumbnail of another does not land here.
    const std::string& assetIdentifier() const { return assetIdentifier_; }
    void setAssetIdentifier(std::string identifier) { assetIdentifier_ = std::move(identifier); }

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> selectionView_;
    std::shared_ptr<UILabel> ratioLabel_;
    std::shared_ptr<UILabel> rightLabel_;
    std::string assetIdentifier_;
};
