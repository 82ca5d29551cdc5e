/*
 * Paints a filled ellipse in the middle of an otherwise clear view and repaints it when its colour
 * changes.
 */
#include "tools/timeline/crop/CLClippingCircle.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

CLClippingCircle::CLClippingCircle(CGRect frame) : UIView(frame), bgColor_(UIColor::blackColor()) {
    setBackgroundColor(UIColor::clearColor());
}

void CLClippingCircle::setBgColor(UIColorPtr color) {
    bgColor_ = std::move(color);
    setNeedsDisplay();
}

void CLClippingCircle::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context || !bgColor_) return;
    const CGRect r = bounds();
    const double w = r.size.width, h = r.size.height;
    context->setFillColor(bgColor_->CGColor());
    // In a 60 by 60 view the dot spans 20 to 40 on both axes.
    context->fillEllipseInRect(CGRectMake(w / 2 - w / 6, h / 2 - h / 6, w / 3, h / 3));
}
