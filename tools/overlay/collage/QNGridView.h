#pragma once
// The grid laid over the collage canvas while a gesture lasts: transparent
// (or filled with bgColor when set), with 1-point lines in gridColor (dark
// grey when none is set). A zero column or row count becomes one line every
// 10 points (the width or height / 10, rounded down) and is kept. Lines run
// at i × width / colCount for i = 0 to colCount, and likewise for rows.
// Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIView.h"

class QNGridView : public UIView {
public:
    explicit QNGridView(CGRect frame);

    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override;

    UIColorPtr bgColor;
    UIColorPtr gridColor;
    long rowCount = 0;
    long colCount = 0;
};
