/*
 * Shows an image in a view whose red border marks it as active, and passes taps on to the owner's
 * blocks. create() constructs the view first and adds the recognisers second, while copy() leaves
 * them out. The animation record is filled in on demand or by a setter, and refreshAnima applies
 * it to the image view.
 */
#include "widgets/overlay/QNStickerView.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNItemAnimation.h"


QNStickerView::QNStickerView(CGRect frame) : UIView(frame) {
    layer()->setBorderColor(CGColor{1, 0, 0, 1});
    layer()->setBorderWidth(2);
    setUserInteractionEnabled(true);
    stickerImageView_ = std::make_shared<UIImageView>(bounds());
    addSubview(stickerImageView_);
    autoresizeImageView();
}

std::shared_ptr<QNStickerView> QNStickerView::create(CGRect frame) {
    auto view = std::make_shared<QNStickerView>(frame);
    view->initGestures();
    return view;
}

void QNStickerView::initGestures() {
    // shared_from_this works only once a shared_ptr owns the view, so this cannot run in the
    // constructor. The handlers hold a weak pointer because a strong one would keep the view alive
    // through its own recognisers.
    std::weak_ptr<QNStickerView> weak = std::static_pointer_cast<QNStickerView>(shared_from_this());
    auto single = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->handleSingleTap();
    });
    auto twice = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->handleDoubleTap();
    });
    twice->numberOfTapsRequired = 2;
    single->requireGestureRecognizerToFail(twice);
    addGestureRecognizer(single);
    addGestureRecognizer(twice);
}

void QNStickerView::autoresizeImageView() {
    stickerImageView_->setAutoresizingMask(
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin |
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void QNStickerView::becomeActive(bool active) {
    if (active) {
        setHidden(false);
        layer()->setBorderWidth(2);
    } else {
        layer()->setBorderWidth(0);
    }
}

void QNStickerView::scaleView(CGRect rect, double scale) {
    // The scale applies to the given rect, not the current bounds, so repeating a call does not
    // accumulate: 100 x 50 at 1.5 is 150 x 75 each time.
    setBounds(CGRectMake(rect.origin.x, rect.origin.y, rect.size.width * scale, rect.size.height * scale));
}

void QNStickerView::hFlip() {
    // Mirrors on top of the present transform, so a second call restores it. setIsHFlip changes
    // the flag alone.
    setTransform(CGAffineTransformScale(transform(), -1, 1));
    isHFlip_ = !isHFlip_;
}

std::shared_ptr<QNStickerView> QNStickerView::copy(const QNStickerView& source) {
    // Bounds are used because the frame of a rotated view is its enclosing box; transform and
    // centre then place the copy. Sequence, initial bounds and tap blocks keep their defaults.
    auto copy = std::make_shared<QNStickerView>(source.bounds());
    copy->startTime_ = source.startTime_;
    copy->endTime_ = source.endTime_;
    copy->isHFlip_ = source.isHFlip_;
    copy->replaceColor_ = source.replaceColor_;
    copy->setTransform(source.transform());
    copy->setCenter(source.center());
    copy->threeAnimasProperty_ = source.threeAnimasProperty_ ? source.threeAnimasProperty_->mutableCopy() : nullptr;
    copy->stickerImageView_->setImage(source.stickerImageView_->image());
    copy->autoresizeImageView();
    return copy;
}

void QNStickerView::initThreeAnimasProperty() {
    // An existing record stays, so later changes to the span do not reach it from here.
    if (!threeAnimasProperty_) threeAnimasProperty_ = QNDefaultItemAnimation(this, startTime_, endTime_);
}

void QNStickerView::refreshAnima(bool reverse) {
    PPViewCategory::refreshAnimation(stickerImageView_, threeAnimasProperty_, reverse);
}
