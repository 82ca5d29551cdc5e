/*
 * Keeps a rotation angle beside the view's transform so that size changes can be made on the
 * upright frame. Scaling turns the view back by rotation_, sets the new frame and turns it forward
 * again. That holds as long as turns go through rotate(), which updates both the angle and the
 * transform.
 */
#include "tools/effects/pixelateplus/QNBlurGadgetView.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIImageView.h"

QNBlurGadgetView::QNBlurGadgetView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    const double w = frame.size.width, h = frame.size.height;
    shapeImageView_ = std::make_shared<UIImageView>(CGRectMake(0.1 * w, 0.1 * h, 0.8 * w, 0.8 * h));
    shapeImageView_->setContentMode(UIViewContentModeScaleToFill);
    addSubview(shapeImageView_);
}

CGRect QNBlurGadgetView::getRealFrame() {
    if (rotation_ == 0) return frame();
    setTransform(CGAffineTransformRotate(transform(), -rotation_));
    const CGRect real = frame();
    setTransform(CGAffineTransformRotate(transform(), rotation_));
    return real;
}

void QNBlurGadgetView::scaleView(double factor) {
    const CGRect real = getRealFrame();
    const double width = real.size.width * factor, height = real.size.height * factor;
    // Without a parent the limit is set one point above the new size, so the upper test passes and
    // the 10-point minimum still applies.
    const CGSize parent = superview() ? superview()->bounds().size : CGSizeMake(width + 1, height + 1);
    if (width <= 10 || height <= 10 || width >= parent.width || height >= parent.height) return;
    if (rotation_ != 0) setTransform(CGAffineTransformRotate(transform(), -rotation_));
    setFrame(CGRectMake(CGRectGetMidX(real) - width / 2, CGRectGetMidY(real) - height / 2, width, height));
    scaleImageView(factor);
    if (rotation_ != 0) setTransform(CGAffineTransformRotate(transform(), rotation_));
}

void QNBlurGadgetView::scaleImageView(double factor) {
    const CGRect image = shapeImageView_->frame();
    const double width = image.size.width * factor, height = image.size.height * factor;
    // The origin is taken from bounds(), so the outer frame must be resized first: going from 200
    // to 100 points takes the image from 160 to 80, at offset 10.
    shapeImageView_->setFrame(
        CGRectMake((bounds().size.width - width) / 2, (bounds().size.height - height) / 2, width, height));
}

void QNBlurGadgetView::rotate(double radians) {
    rotation_ += radians;
    setTransform(CGAffineTransformRotate(transform(), radians));
}
