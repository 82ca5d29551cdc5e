#include "tools/timeline/transitions/QNTransCell.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "tools/timeline/transitions/QNTransGLView.h"

namespace {
UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
}  // namespace

QNTransCell::QNTransCell(CGRect frame) : UICollectionViewCell(frame) {
    updateTransGLView();
    const double w = frame.size.width, h = frame.size.height;
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(0, h - 0.2 * h, w, 0.2 * h));
    titleLbl_->setBackgroundColor(UIColor::clearColor());
    titleLbl_->setTextAlignment(NSTextAlignmentCenter);
    titleLbl_->setFont(UIFont::systemFontOfSize(0.6 * 0.2 * h));
    titleLbl_->setTextColor(UIColor::whiteColor());
    contentView()->addSubview(titleLbl_);
}

QNTransCell::~QNTransCell() { stopSomething(); }

void QNTransCell::updateTransGLView() {
    if (transGLView_) transGLView_->removeFromSuperview();
    const double w = frame().size.width, h = frame().size.height;
    transGLView_ = std::make_shared<QNTransGLView>(CGRectMake(0, 0, w, h));
    transGLView_->fromImage = UIImage::imageNamed("trans-a.jpg");
    transGLView_->toImage = UIImage::imageNamed("trans-b.jpg");
    transGLView_->pixelWidth = w * transGLView_->contentScaleFactor();
    transGLView_->pixelHeight = h * transGLView_->contentScaleFactor();
    transGLView_->layer()->setBorderWidth(2);
    transGLView_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
    contentView()->insertSubview(transGLView_, 0);
}

void QNTransCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    transGLView_->layer()->setBorderColor((selected ? orange() : UIColor::clearColor())->CGColor());
    titleLbl_->setTextColor(selected ? orange() : UIColor::whiteColor());
}

void QNTransCell::stopSomething() {
    if (transGLView_) transGLView_->stop();
}
