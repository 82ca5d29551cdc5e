/*
 * One factory, create, wires up gestures for a sticker in use; the other, copy, only transfers
 * fields onto a fresh view.
 */
#include "tools/overlay/dynsticker/QNDynStickerView.h"

std::shared_ptr<QNDynStickerView> QNDynStickerView::create(CGRect frame) {
    auto view = std::make_shared<QNDynStickerView>(frame);
    view->initGestures();
    return view;
}

std::shared_ptr<QNDynStickerView> QNDynStickerView::copy(const QNDynStickerView& source) {
    auto copy = std::make_shared<QNDynStickerView>(source.bounds());
    copy->copyFieldsFrom(source);
    return copy;
}
