/*
 * Keeps a shape image centred in a view that can be scaled. Measuring and resizing first turn the
 * rotation out of the transform and put it back afterwards, because the frame of a rotated view is
 * only its bounding box.
 */
#include "tools/overlay/magnifier/QNGadgetView.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIImageView.h"

QNGadgetView::QNGadgetView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    shapeImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    shapeImageView_->setContentMode(UIViewContentModeScaleToFill);
    addSubview(shapeImageView_);
}

CGRect QNGadgetView::getRealFrame() {
    if (rotation_ == 0) return frame();
    setTransform(CGAffineTransformRotate(transform(), -rotation_));
    const CGRect real = frame();
    setTransform(CGAffineTransformRotate(transform(), rotation_));
    return real;
}

void QNGadgetView::scaleView(double factor) {
    const CGRect real = getRealFrame();
    const double width = real.size.width * factor, height = real.size.height * factor;
    // A step that would break a limit is ignored, not clamped: at the default limit, 1000 times
    // 1.1 is 1100, above 1080, and nothing changes. A view already too large can still shrink.
    const bool growing = factor >= 1 && width < maxLength_ && height < maxLength_;
    const bool shrinking = factor <= 1 && width > minLength_ && height > minLength_;
    if (!growing && !shrinking) return;
    if (rotation_ != 0) setTransform(CGAffineTransformRotate(transform(), -rotation_));
    setFrame(CGRectMake(CGRectGetMidX(real) - width / 2, CGRectGetMidY(real) - height / 2, width, height));
    // Needs the new frame in place, since the image is centred within the current bounds.
    scaleImageView(factor);
    if (rotation_ != 0) setTransform(CGAffineTransformRotate(transform(), rotation_));
}

void QNGadgetView::scaleImageView(double factor) {
    const CGRect image = shapeImageView_->frame();
    const double width = image.size.width * factor, height = image.size.height * factor;
    shapeImageView_->setFrame(
        CGRectMake((bounds().size.width - width) / 2, (bounds().size.height - height) / 2, width, height));
}
