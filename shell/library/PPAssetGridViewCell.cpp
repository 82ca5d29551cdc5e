/*
 * Draws one library item: its picture, a selection tint and two labels along the bottom for pixel
 * size and duration. The constructor builds the views once; showThumbnail then asks for the
 * picture and fills in picture and labels together when the answer arrives. The stored asset
 * identifier ties an answer to the item the cell currently shows.
 */
#include "shell/library/PPAssetGridViewCell.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/PHImageManager.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/util/PPDateUtils.h"

PPAssetGridViewCell::PPAssetGridViewCell(CGRect frame) : UICollectionViewCell(frame) {
    const double width = frame.size.width, height = frame.size.height;
    imageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, width, height));
    imageView_->setBackgroundColor(UIColor::clearColor());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    contentView()->addSubview(imageView_);

    // Added after the picture so that the half-transparent tint lies over it; the labels come
    // later still and stay on top.
    selectionView_ = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
    selectionView_->setBackgroundColor(UIColor::colorWithRed(1, 0.5, 0, 0.5));
    selectionView_->setHidden(true);
    contentView()->addSubview(selectionView_);

    // A cell of 100 by 100 gets labels 50 wide and 20 high, starting at 80, with a 12 point font.
    const double labelHeight = static_cast<float>(height / 5);
    const double labelWidth = static_cast<float>(width / 2);
    auto makeLabel = [&](double x, NSTextAlignment alignment) {
        auto label = std::make_shared<UILabel>(CGRectMake(x, height - labelHeight, labelWidth, labelHeight));
        label->setTextAlignment(alignment);
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(labelHeight * 0.6));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.5));
        contentView()->addSubview(label);
        return label;
    };
    ratioLabel_ = makeLabel(0, NSTextAlignmentLeft);
    durationLabel_ = makeLabel(labelWidth, NSTextAlignmentRight);
}

void PPAssetGridViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    selectionView_->setHidden(!selected);
    selectionView_->layer()->setBorderWidth(selected ? 2 : 0);
    selectionView_->layer()->setBorderColor(CGColor{1, 1, 0, 1});
}

void PPAssetGridViewCell::showThumbnail(const PHAssetPtr& asset, const std::shared_ptr<PHImageManager>& imageManager,
                                        bool durationForAll) {
    if (!asset || !imageManager) return;
    // Recorded before the request, because the answer is compared with it.
    representedAssetIdentifier_ = asset->localIdentifier();
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeModeExact;
    options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
    options.networkAccessAllowed = true;
    // Scrolling may destroy the cell before the answer comes, so the request must not keep it
    // alive.
    std::weak_ptr<UIView> weakCell = weak_from_this();
    // The picture is fitted within 500 by 500, so one of 4000 by 3000 needs 500 by 375.
    imageManager->requestImageForAsset(
        asset, CGSizeMake(500, 500), PHImageContentModeAspectFit, options,
        [weakCell, asset, durationForAll](std::shared_ptr<const UIImage> image, const PHImageResultInfo&) {
            // Views are touched on the main queue only, whichever thread delivers the picture.
            dispatch_async(dispatch_get_main_queue(), [weakCell, asset, durationForAll, image] {
                auto cell = std::static_pointer_cast<PPAssetGridViewCell>(weakCell.lock());
                // A late answer for an asset this cell no longer shows is dropped.
                if (!cell || !image || cell->representedAssetIdentifier_ != asset->localIdentifier()) return;
                cell->imageView_->setImage(image);
                cell->vidPixelWidth_ = float(asset->pixelWidth());
                cell->vidPixelHeight_ = float(asset->pixelHeight());
                cell->ratioLabel_->setText(stringWithFormat("%lux%lu", asset->pixelWidth(), asset->pixelHeight()));
                const bool showDuration = durationForAll || asset->mediaType() == PHAssetMediaTypeVideo;
                // The empty text clears a duration left from an earlier item when the cell is
                // reused for a photo.
                cell->durationLabel_->setText(showDuration ? PPDateUtils::getFormatStringFromSeconds(asset->duration())
                                                           : std::string());
            });
        });
}
