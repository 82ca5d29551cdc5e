/*
 * Stacks a particle view and a caption in one collection cell. The constructor makes both, so
 * setSelected can dereference them, and updateParticleGLView may later swap the view for a fresh
 * one that has no emitter until a file is set up.
 */
#include "tools/effects/particle/QNParticleCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UILabel.h"
#include "tools/common/QNPreviewCellLook.h"
#include "tools/effects/particle/QNParticleGLView.h"

QNParticleCell::QNParticleCell(CGRect frame) : UICollectionViewCell(frame) {
    updateParticleGLView();
    titleLbl_ = makePreviewCaptionLabel(frame.size);
    contentView()->addSubview(titleLbl_);
}

void QNParticleCell::updateParticleGLView() {
    if (particleGLView_) particleGLView_->removeFromSuperview();
    particleGLView_ = std::make_shared<QNParticleGLView>(CGRectMake(0, 0, frame().size.width, frame().size.height));
    particleGLView_->layer()->setBorderWidth(2);
    particleGLView_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
    // Index 0 keeps a replacement view beneath the caption, which is already in place by then.
    contentView()->insertSubview(particleGLView_, 0);
}

void QNParticleCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    showPreviewSelection(*particleGLView_, *titleLbl_, selected);
}
