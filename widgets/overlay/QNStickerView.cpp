#include "widgets/overlay/QNStickerView.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "widgets/cells/PPViewCategory.h"

#include <cstdio>
#include <functional>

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
    setBounds(CGRectMake(rect.origin.x, rect.origin.y, rect.size.width * scale, rect.size.height * scale));
}

void QNStickerView::hFlip() {
    setTransform(CGAffineTransformScale(transform(), -1, 1));
    isHFlip_ = !isHFlip_;
}

std::shared_ptr<QNStickerView> QNStickerView::copy(const QNStickerView& source) {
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
    if (threeAnimasProperty_) return;
    auto record = std::make_shared<QNThreeAnimasProperty>();
    char key[64];
    std::snprintf(key, sizeof key, "threeAnimasKey-%ld", static_cast<long>(std::hash<const void*>{}(this)));
    record->setAnimaKey(key);
    record->setBeginTime(startTime_);
    record->setEndTime(endTime_);
    record->setInAnimaType(QNAnimaTypeNone);
    record->setInDuration(0.001);
    record->setOutAnimaType(QNAnimaTypeNone);
    record->setOutDuration(0.001);
    record->setOverallAnimaType(QNAnimaTypeOverallNone);
    record->setOverallDuration(0.5);
    record->setMaxOpacity(1);
    record->setInWithOpacity(true);
    record->setOutWithOpacity(true);
    threeAnimasProperty_ = record;
}

void QNStickerView::refreshAnima(bool reverse) {
    PPViewCategory::refreshAnimation(stickerImageView_, threeAnimasProperty_, reverse);
}
