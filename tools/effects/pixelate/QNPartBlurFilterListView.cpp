#include "tools/effects/pixelate/QNPartBlurFilterListView.h"

#include "engine/filters/QNFilterResHandler.h"

QNPartBlurFilterListView::QNPartBlurFilterListView(CGRect frame)
    : QNDistortTypeView(frame, QNFilterResHandler::getFilterEffectListOfPartBlur()) {
    selectEntry(0);
}

void QNPartBlurFilterListView::didSelectFilter(const QNFilterEffectPtr& effect) {
    if (didSelectedFilterBlock) didSelectedFilterBlock(effect);
}
