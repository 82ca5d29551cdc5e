/*
 * Fills the strip with the part-blur entries, selects the first and forwards chosen entries to a
 * block supplied by the owner.
 */
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"

#include "engine/filters/QNFilterResHandler.h"

QNPartBlurFilterListView::QNPartBlurFilterListView(CGRect frame)
    : QNDistortTypeView(frame, QNFilterResHandler::getFilterEffectListOfPartBlur()) {
    selectEntry(0);
}

void QNPartBlurFilterListView::didSelectFilter(const QNFilterEffectPtr& effect) {
    if (didSelectedFilterBlock) didSelectedFilterBlock(effect);
}

std::shared_ptr<QNPartBlurFilterListView> QNPartBlurFilterListView::makeInFrameOf(
    const UIView& slider, std::function<void(const QNFilterEffectPtr&)> block) {
    auto list = std::make_shared<QNPartBlurFilterListView>(slider.frame());
    // The strip lays itself out from x 0.
    CGRect frame = list->frame();
    frame.origin.x = slider.frame().origin.x;
    list->setFrame(frame);
    list->setHidden(true);
    // Set only after construction, so the constructor's selection of entry 0 cannot reach the
    // block; the owner has to apply the first entry itself.
    list->didSelectedFilterBlock = std::move(block);
    return list;
}
