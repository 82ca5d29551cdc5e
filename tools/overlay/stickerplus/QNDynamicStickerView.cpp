/*
 * Makes animated sticker views, either a blank one with its gestures installed or a duplicate that
 * carries over another view's settings.
 */
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerView::create(CGRect frame) {
    auto view = std::make_shared<QNDynamicStickerView>(frame);
    view->initGestures();
    return view;
}

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerView::copy(const QNDynamicStickerView& source) {
    auto copy = std::make_shared<QNDynamicStickerView>(source.bounds());
    copy->copyFieldsFrom(source);
    // mutableCopy gives the duplicate its own record object; a source without a record skips the
    // step.
    if (const auto& record = source.threeAnimasProperty()) copy->setThreeAnimasProperty(record->mutableCopy());
    return copy;
}

void QNDynamicStickerView::copyFieldsFrom(const QNDynamicStickerView& source) {
    setStartTime(source.startTime());
    setEndTime(source.endTime());
    framePerSecond_ = source.framePerSecond_;
    imagesDir_ = source.imagesDir_;
    allSrcImagesPath_ = source.allSrcImagesPath_;
    allTarImagesPath_ = source.allTarImagesPath_;
    setIsHFlip(source.isHFlip());
    setReplaceColor(source.replaceColor());
    setTransform(source.transform());
    // The constructor received just the source's bounds, so the position on screen comes from
    // here.
    setCenter(source.center());
    stickerImageView()->setImage(source.stickerImageView()->image());
    autoresizeImageView();
}
