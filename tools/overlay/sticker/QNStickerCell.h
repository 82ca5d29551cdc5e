#pragma once
// One shipped sticker in the picker's grid: the image at 80 % of the cell's
// side that limits it, centred; a 1-point orange border while selected.
// Main thread.
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIImageView.h"

class QNStickerCell : public UICollectionViewCell {
public:
    explicit QNStickerCell(CGRect frame);
    // Nothing is shown for an image without pixels.
    void addImage(const UIImagePtr& image);
    void setSelected(bool selected) override;
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    // The image view's frame for an image in a cell.
    static CGRect imageFrame(CGSize image, CGSize cell);

private:
    std::shared_ptr<UIImageView> imageView_;
};
