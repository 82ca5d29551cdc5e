/*
 * Draws evenly spaced lines across the view's current bounds. Missing counts are filled in at the
 * first draw and then stay, so a later change of size stretches the cells and adds no lines.
 */
#include "tools/overlay/collage/QNGridView.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>

QNGridView::QNGridView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    // Touches pass through the grid to the views beneath it.
    setUserInteractionEnabled(false);
}

void QNGridView::drawRect(CGRect) {
    const double width = bounds().size.width, height = bounds().size.height;
    // A width of 95 gives 9 columns about 10.6 points apart, drawn with 10 lines. Below 10 the
    // count stays 0, and the loop's test then avoids dividing by zero.
    if (colCount == 0) colCount = static_cast<long>(std::floor(width / 10));
    if (rowCount == 0) rowCount = static_cast<long>(std::floor(height / 10));
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    if (bgColor) {
        context->setFillColor(bgColor->CGColor());
        context->fillRect(CGRectMake(0, 0, width, height));
    }
    context->setStrokeColor((gridColor ? gridColor : UIColor::colorWithWhite(1.0 / 3, 1))->CGColor());
    context->setLineWidth(1);
    context->beginPath();
    for (long i = 0; colCount > 0 && i <= colCount; ++i) {
        const double x = double(i) * width / double(colCount);
        context->moveToPoint(x, 0);
        context->addLineToPoint(x, height);
    }
    for (long i = 0; rowCount > 0 && i <= rowCount; ++i) {
        const double y = double(i) * height / double(rowCount);
        context->moveToPoint(0, y);
        context->addLineToPoint(width, y);
    }
    context->strokePath();
    context->restoreGState();
}
