#pragma once
// The grid cell of the video pickers: the thumbnail filling the cell, a
// selection overlay, and along the bottom the pixel size ("%lux%lu", left) and
// the duration (right).
//
// A cell is reused for other items while their pictures are still on the way,
// so each cell remembers which asset it shows (representedAssetIdentifier) and
// showThumbnail ignores answers meant for another one. Main thread.
#include "platform/library/PHAsset.h"
#include "platform/ui/UICollectionViewCell.h"

#include <memory>
#include <string>

class PHImageManager;
class UIImageView;
class UILabel;

class PPAssetGridViewCell : public UICollectionViewCell {
public:
    explicit PPAssetGridViewCell(CGRect frame);

    void setSelected(bool selected) override;

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UIView>& selectionView() const { return selectionView_; }
    const std::shared_ptr<UILabel>& ratioLabel() const { return ratioLabel_; }
    const std::shared_ptr<UILabel>& durationLabel() const { return durationLabel_; }
    float vidPixelWidth() const { return vidPixelWidth_; }
    float vidPixelHeight() const { return vidPixelHeight_; }
    void setVidPixelWidth(float width) { vidPixelWidth_ = width; }
    void setVidPixelHeight(float height) { vidPixelHeight_ = height; }
    // Declared for the owners; nothing creates or reads them.
    const std::shared_ptr<UIView>& gradientView() const { return gradientView_; }
    const std::shared_ptr<UIImageView>& smallVideoIconImageView() const { return smallVideoIconImageView_; }
    bool colorsSelection = false;
    bool showsDarkGradient = false;

    const std::string& representedAssetIdentifier() const { return representedAssetIdentifier_; }

    // Asks the manager for the asset's 500 x 500 picture; when it comes back for
    // the asset this cell still shows, the cell shows it with the size and (for
    // videos, or for every asset when durationForAll) the duration.
    void showThumbnail(const PHAssetPtr& asset, const std::shared_ptr<PHImageManager>& imageManager,
                       bool durationForAll);

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> selectionView_;
    std::shared_ptr<UILabel> ratioLabel_;
    std::shared_ptr<UILabel> durationLabel_;
    std::shared_ptr<UIView> gradientView_;
    std::shared_ptr<UIImageView> smallVideoIconImageView_;
    float vidPixelWidth_ = 0;
    float vidPixelHeight_ = 0;
    std::string representedAssetIdentifier_;
};
