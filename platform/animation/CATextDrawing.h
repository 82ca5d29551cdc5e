#pragma once
// Text set with Pango on a Cairo context: what text layers, labels, buttons
// and text views draw with. Sizes are in the context's units (points).
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <string>

struct _cairo;

struct CATextStyle {
    // A fontconfig family ("Sans" for the system font) or a full font name.
    std::string fontFamily = "Sans";
    double fontSize = 17;
    bool bold = false;
    bool italic = false;
    CGColor color{0, 0, 0, 1};
    // 0 left, 1 centre, 2 right.
    int alignment = 0;
    // 0: as many lines as needed; 1: one line, cut at the end.
    int numberOfLines = 1;
};

// The size the text takes, wrapped at `maxWidth` (<= 0: no wrapping).
CGSize CATextMeasure(const std::string& text, const CATextStyle& style, double maxWidth);
// Draws the text in `rect`, vertically centred when `centreVertically`.
void CATextDraw(_cairo* cr, const std::string& text, const CATextStyle& style, CGRect rect, bool centreVertically);

// The caret rectangle (width 1) before the byte at `byteIndex` of the text laid
// out as CATextDraw would at `maxWidth`, from the top-left of the text.
CGRect CATextCaretRect(const std::string& text, const CATextStyle& style, double maxWidth, size_t byteIndex);
