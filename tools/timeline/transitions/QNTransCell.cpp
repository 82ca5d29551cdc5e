/*
 * Builds a picker tile from a live effect preview with a caption over it. The tile sizes the
 * preview and gives it its two pictures, but neither sets a shader nor starts it; the picker does
 * both when it fills the tile. Stopping belongs to the tile, which does it on reuse and on
 * destruction.
 */
#include "tools/timeline/transitions/QNTransCell.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UILabel.h"
#include "tools/common/QNPreviewCellLook.h"
#include "tools/timeline/transitions/QNTransGLView.h"

QNTransCell::QNTransCell(CGRect frame) : UICollectionViewCell(frame) {
    updateTransGLView();
    titleLbl_ = makePreviewCaptionLabel(frame.size);
    contentView()->addSubview(titleLbl_);
}

QNTransCell::~QNTransCell() { stopSomething(); }

void QNTransCell::updateTransGLView() {
    if (transGLView_) transGLView_->removeFromSuperview();
    const double w = frame().size.width, h = frame().size.height;
    transGLView_ = std::make_shared<QNTransGLView>(CGRectMake(0, 0, w, h));
    transGLView_->fromImage = UIImage::imageNamed("trans-a.jpg");
    transGLView_->toImage = UIImage::imageNamed("trans-b.jpg");
    // The GL view draws in pixels, not points: a 100-point side at scale 3 needs 300.
    transGLView_->pixelWidth = w * transGLView_->contentScaleFactor();
    transGLView_->pixelHeight = h * transGLView_->contentScaleFactor();
    transGLView_->layer()->setBorderWidth(2);
    transGLView_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
    // Index 0 keeps a replacement preview beneath the caption, which is already in place by then.
    contentView()->insertSubview(transGLView_, 0);
}

void QNTransCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    showPreviewSelection(*transGLView_, *titleLbl_, selected);
}

void QNTransCell::stopSomething() {
    if (transGLView_) transGLView_->stop();
}
