/*
 * Builds a movable frame around an inner container and turns pan gestures into a new centre, scale
 * or rotation. initView runs first: it makes the container and handles that the other methods use,
 * then attaches the gestures. A drag goes through viewDidPan, which moves the centre. The resize
 * handle goes through didResizedPan, which stores the angle and calls setScale to rebuild the size
 * and apply the rotation. Both gestures save their start in initialPoint_.
 */
#include "widgets/overlay/PPGadgetView.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {

CGColor orange() { return {1, 149.0 / 255, 0, 1}; }

// The resize gesture's start, shared by every frame of the process.
struct ResizeStart {
    double distance = 1;
    double angle = 0;
};
ResizeStart& resizeStart() {
    static ResizeStart start;
    return start;
}

}  // namespace

// Builds no views, because initGestures needs shared_from_this, which works only once a shared_ptr
// owns the object; makeGadget does both steps in order.
PPGadgetView::PPGadgetView(CGRect frame) : UIView(frame) {}

void PPGadgetView::initView() {
    const double w = frame().size.width, h = frame().size.height;
    // The inset of 15 is half a 30-point handle, so the handles' centres sit on the container's
    // corners: a frame 130 wide gives a container from 15 to 115.
    containerView_ = std::make_shared<UIView>(CGRectMake(15, 15, std::max(0.0, w - 30), std::max(0.0, h - 30)));
    containerView_->layer()->setBorderColor(orange());
    containerView_->layer()->setBorderWidth(1);
    containerView_->layer()->setCornerRadius(cornerRadius_);
    addSubview(containerView_);

    deleteView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, btnW_, btnH_));
    deleteView_->setImage(UIImage::imageNamed("btn_delete"));
    deleteView_->setAccessibilityIdentifier("btn_delete");
    addSubview(deleteView_);
    bringSubviewToFront(deleteView_);

    resizeView_ = std::make_shared<UIImageView>(CGRectMake(w - btnW_, h - btnH_, btnW_, btnH_));
    resizeView_->setImage(UIImage::imageNamed("btn_resize"));
    resizeView_->setAccessibilityIdentifier("btn_resize");
    resizeView_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
    addSubview(resizeView_);
    initGestures();
}

void PPGadgetView::initGestures() {
    std::weak_ptr<PPGadgetView> weak = std::static_pointer_cast<PPGadgetView>(shared_from_this());
    // Lets the recognizer hold the view weakly. A strong pointer would close a cycle, view to
    // subview to recognizer to view, and the view would never be freed.
    auto forward = [weak](void (PPGadgetView::*action)(UIGestureRecognizer&)) {
        return [weak, action](UIGestureRecognizer& recognizer) {
            if (auto self = weak.lock()) (self.get()->*action)(recognizer);
        };
    };
    setUserInteractionEnabled(true);
    containerView_->setUserInteractionEnabled(true);
    deleteView_->setUserInteractionEnabled(true);
    resizeView_->setUserInteractionEnabled(true);
    containerView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(forward(&PPGadgetView::viewDidTap)));
    containerView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(forward(&PPGadgetView::viewDidPan)));
    deleteView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(forward(&PPGadgetView::didDeletedTap)));
    resizeView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(forward(&PPGadgetView::didResizedPan)));
}

void PPGadgetView::hiddenBtn(bool hidden, bool containerStyle) {
    if (deleteView_) deleteView_->setHidden(hidden);
    if (resizeView_) resizeView_->setHidden(hidden);
    if (containerView_) containerView_->layer()->setBorderColor(containerStyle ? CGColor{0, 0, 0, 0} : orange());
}

void PPGadgetView::setScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    scale_ = scale;
    // The rotation has to go first: frame() of a turned view is its bounding box, not the size
    // needed below.
    setTransform(CGAffineTransformIdentity);
    containerView_->setTransform(CGAffineTransformMakeScale(scale, scale));
    const CGRect f = frame();
    const CGRect c = containerView_->frame();
    // Resizes about the same centre. With a 100-point container in a 130-point view, scale 2 gives
    // a container of 200 and a view of 230, so the origin moves by (130 - 230) / 2 = -50.
    setFrame(CGRectMake(f.origin.x + (f.size.width - (c.size.width + btnW_)) / 2,
                        f.origin.y + (f.size.height - (c.size.height + btnH_)) / 2, c.size.width + btnW_,
                        c.size.height + btnH_));
    containerView_->setCenter({bounds().size.width / 2, bounds().size.height / 2});
    setTransform(CGAffineTransformMakeRotation(arg_));
    // The container's transform scales the border too, so 0.5 at scale 2 shows as 1 point.
    containerView_->layer()->setBorderWidth(1 / scale);
    containerView_->layer()->setCornerRadius(cornerRadius_ / scale);
}

// Both values are in the container's own coordinates, so the scale multiplies them on screen; the
// next setScale replaces them.
void PPGadgetView::updateContainerWithBorderWidth(double borderWidth, double cornerRadius) {
    containerView_->layer()->setBorderWidth(borderWidth);
    containerView_->layer()->setCornerRadius(cornerRadius);
}

// Fits the view around the container's present size. It sets bounds and centre, which a rotation
// leaves alone.
void PPGadgetView::resizeViewByContainer() {
    const CGPoint centre = center();
    const CGSize container = containerView_->frame().size;
    setBounds(CGRectMake(0, 0, container.width + btnW_, container.height + btnH_));
    setCenter(centre);
    containerView_->setCenter({bounds().size.width / 2, bounds().size.height / 2});
    deleteView_->setFrame(CGRectMake(0, 0, btnW_, btnH_));
    resizeView_->setFrame(
        CGRectMake(bounds().size.width - btnW_, bounds().size.height - btnH_, btnW_, btnH_));
}

void PPGadgetView::viewDidPan(UIGestureRecognizer& recognizer) {
    auto parent = superview();
    if (!parent) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (recognizer.state() == UIGestureRecognizerStateBegan) {
        // The translation counts from the start of the gesture, so each step adds it to this saved
        // centre, not to the current one.
        initialPoint_ = center();
        hiddenBtn(true);
        if (beginMoveBlock_) beginMoveBlock_(*this);
    }
    if (recognizer.state() == UIGestureRecognizerStateCancelled) {
        // A move the system took away must not leave the handles hidden.
        hiddenBtn(false);
        return;
    }
    const CGPoint t = pan.translationInView(parent.get());
    const CGRect f = frame();
    const CGSize area = parent->frame().size;
    // For a 130-point frame in a 400-point superview, the centre stays between 30 - 65 = -35 and
    // 400 + 65 - 30 = 435.
    const double x = std::min(area.width + f.size.width / 2 - reservedWidth_,
                              std::max(initialPoint_.x + t.x, reservedWidth_ - f.size.width / 2));
    const double y = std::min(area.height + f.size.height / 2 - reservedHeight_,
                              std::max(initialPoint_.y + t.y, reservedHeight_ - f.size.height / 2));
    if (std::isfinite(x) && std::isfinite(y)) setCenter({x, y});
    if (recognizer.state() == UIGestureRecognizerStateEnded) {
        hiddenBtn(false);
        if (didMovedBlock_) didMovedBlock_(*this);
    }
}

void PPGadgetView::didResizedPan(UIGestureRecognizer& recognizer) {
    auto parent = superview();
    if (!parent) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    const CGPoint c = center();
    if (recognizer.state() == UIGestureRecognizerStateBegan) {
        initialPoint_ = resizeView_->convertPointToView(
            {resizeView_->bounds().size.width / 2, resizeView_->bounds().size.height / 2}, parent.get());
        resizeStart().distance = std::hypot(initialPoint_.x - c.x, initialPoint_.y - c.y);
        resizeStart().angle = std::atan2(initialPoint_.y - c.y, initialPoint_.x - c.x);
        initialArg_ = arg_;
        initialScale_ = scale_;
    }
    if (recognizer.state() == UIGestureRecognizerStateCancelled) return;
    const CGPoint t = pan.translationInView(parent.get());
    const double vx = initialPoint_.x + t.x - c.x, vy = initialPoint_.y + t.y - c.y;
    // Subtracting the start angle avoids a jump when the drag begins: a finger that went from 45
    // to 90 degrees adds 45 to initialArg_. Set before setScale, which applies it.
    arg_ = std::atan2(vy, vx) + initialArg_ - resizeStart().angle;
    const double start = resizeStart().distance;
    // A handle that started on the centre gives no distance to scale by.
    double newScale = scale_;
    // A finger going from 100 to 150 points away turns scale 1 into 1.5; at 10 points, 0.1 is
    // raised to 0.2.
    if (start > 0 && std::isfinite(start)) newScale = std::max(std::hypot(vx, vy) * initialScale_ / start, 0.2);
    setScale(newScale);
    if (recognizer.state() == UIGestureRecognizerStateEnded && didResizedBlock_) didResizedBlock_(*this);
}

// The closure in initGestures holds a locked pointer, so the object outlives this call even if the
// superview had the last reference.
void PPGadgetView::didDeletedTap(UIGestureRecognizer&) { removeFromSuperview(); }

// The base returns this view when the point is inside it but on no subview; null lets the search
// go on behind it.
std::shared_ptr<UIView> PPGadgetView::hitTest(CGPoint point, UIEvent* event) {
    auto hit = UIView::hitTest(point, event);
    return hit.get() == this ? nullptr : hit;
}

void QNShapeGadgetView::initView() {
    PPGadgetView::initView();
    initShapeView();
    // Only detached: deleteView_ stays set, because resizeViewByContainer uses it without a check.
    deleteView_->removeFromSuperview();
}

void QNShapeGadgetView::initShapeView() {
    shapeView_ = std::make_shared<UIImageView>(CGRect{{0, 0}, containerView_->frame().size});
    containerView_->addSubview(shapeView_);
}

// Turns the view back, reads the frame and turns it again: a 100 by 40 view at 90 degrees has a 40
// by 100 frame but returns 100 by 40. The transform must carry arg_, as it does after setScale;
// setArg alone only stores the angle.
CGRect QNShapeGadgetView::getRealFrame() {
    if (arg_ == 0) return frame();
    setTransform(CGAffineTransformRotate(transform(), -arg_));
    const CGRect real = frame();
    setTransform(CGAffineTransformRotate(transform(), arg_));
    return real;
}
