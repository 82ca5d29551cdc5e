#include "tools/overlay/stickerplus/QNDynamicStickerView.h"

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerView::create(CGRect frame) {
    auto view = std::make_shared<QNDynamicStickerView>(frame);
    view->initGestures();
    return view;
}

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerView::copy(const QNDynamicStickerView& source) {
    auto copy = std::make_shared<QNDynamicStickerView>(source.bounds());
    copy->setStartTime(source.startTime());
    copy->setEndTime(source.endTime());
    copy->framePerSecond_ = source.framePerSecond_;
    copy->imagesDir_ = source.imagesDir_;
    copy->allSrcImagesPath_ = source.allSrcImagesPath_;
    copy->allTarImagesPath_ = source.allTarImagesPath_;
    copy->setIsHFlip(source.isHFlip());
    copy->setReplaceColor(source.replaceColor());
    copy->setTransform(source.transform());
    copy->setCenter(source.center());
    if (const auto& record = source.threeAnimasProperty()) copy->setThreeAnimasProperty(record->mutableCopy());
    copy->stickerImageView()->setImage(source.stickerImageView()->image());
    copy->autoresizeImageView();
    return copy;
}
