/*
 * An image view for the movable shape, which turns taps into callbacks and scales about its own
 * centre. The owner assigns the tap blocks and handles pinch and pan itself.
 */
#include "tools/overlay/pip/QNPIPShapeView.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIGestureRecognizer.h"

QNPIPShapeView::QNPIPShapeView(CGRect frame) : UIImageView(frame) {
    layer()->setBorderColor(UIColor::redColor()->CGColor());
    layer()->setBorderWidth(2);
    // Image views ignore touches by default, so the taps below would not arrive without this.
    setUserInteractionEnabled(true);
    setContentMode(UIViewContentModeScaleToFill);
    // The recognisers belong to the view, so they never outlive `this`.
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) {
        if (didDoubleTapBlock) didDoubleTapBlock(*this);
    });
    doubleTap->numberOfTapsRequired = 2;
    auto singleTap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) {
        if (didSingleTapBlock) didSingleTapBlock(*this);
    });
    singleTap->requireGestureRecognizerToFail(doubleTap);
    addGestureRecognizer(doubleTap);
    addGestureRecognizer(singleTap);
}

// Activating also unhides the view, but deactivating leaves its visibility alone, so a caller that
// wants it hidden must do so afterwards.
void QNPIPShapeView::becomeActive(bool active) {
    if (active) setHidden(false);
    layer()->setBorderWidth(active ? 2 : 0);
}

// A frame at (100, 100) of 80 by 80 with factor 1.5 becomes 120 by 120 at (80, 80); its centre
// stays at (140, 140).
void QNPIPShapeView::scaleView(double factor) {
    const CGRect frame = getRealFrame();
    const double width = frame.size.width * factor, height = frame.size.height * factor;
    setFrame(CGRectMake(CGRectGetMidX(frame) - width / 2, CGRectGetMidY(frame) - height / 2, width, height));
}

CGRect QNPIPShapeView::getRealFrame() const { return frame(); }
