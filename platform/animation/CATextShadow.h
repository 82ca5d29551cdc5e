#pragma once
// Text drawn with a shadow under it, as a label with a shadow colour draws:
// the text's silhouette (fill, outline and underline) in one colour, moved by
// the offset. The text is set and outlined once for both. Threads and sizes
// as CATextDraw (CATextDrawing.h).
#include "platform/animation/CATextDrawing.h"

struct CATextShadow {
    CGColor color{0, 0, 0, 1};
    CGSize offset{0, 0};
};

bool CATextDraw(_cairo* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically,
                const CATextShadow& shadow);
