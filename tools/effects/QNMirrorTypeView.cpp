/*
 * Fills the inherited distortion type strip with the mirror entries instead.
 */
#include "tools/effects/QNMirrorTypeView.h"

#include "engine/filters/QNFilterResHandler.h"

QNMirrorTypeView::QNMirrorTypeView(CGRect frame)
    : QNDistortTypeView(frame, QNFilterResHandler::getFilterEffectListOfMirror()) {}
