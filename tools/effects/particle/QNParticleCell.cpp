#include "tools/effects/particle/QNParticleCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "tools/effects/particle/QNParticleGLView.h"

namespace {
UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
}  // namespace

QNParticleCell::QNParticleCell(CGRect frame) : UICollectionViewCell(frame) {
    updateParticleGLView();
    const double w = frame.size.width, h = frame.size.height;
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(0, h - 0.2 * h, w, 0.2 * h));
    titleLbl_->setBackgroundColor(UIColor::clearColor());
    titleLbl_->setTextAlignment(NSTextAlignmentCenter);
    titleLbl_->setFont(UIFont::systemFontOfSize(0.6 * 0.2 * h));
    titleLbl_->setTextColor(UIColor::whiteColor());
    contentView()->addSubview(titleLbl_);
}

void QNParticleCell::updateParticleGLView() {
    if (particleGLView_) particleGLView_->removeFromSuperview();
    particleGLView_ = std::make_shared<QNParticleGLView>(CGRectMake(0, 0, frame().size.width, frame().size.height));
    particleGLView_->layer()->setBorderWidth(2);
    particleGLView_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
    contentView()->insertSubview(particleGLView_, 0);
}

void QNParticleCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    const auto colour = selected ? orange() : UIColor::clearColor();
    particleGLView_->layer()->setBorderColor(colour->CGColor());
    titleLbl_->setTextColor(selected ? orange() : UIColor::whiteColor());
}
