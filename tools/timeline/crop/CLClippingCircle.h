#pragma once
// One corner handle of the crop frame: a 60-point clear touch target with a
// dot of a third of its size in the middle. Main thread.
#include "platform/ui/UIView.h"

class CLClippingCircle : public UIView {
public:
    explicit CLClippingCircle(CGRect frame);

    const UIColorPtr& bgColor() const { return bgColor_; }
    void setBgColor(UIColorPtr color);

    bool drawsOwnContent() const override { return true; }
    void drawRect(CGRect rect) override;

private:
    UIColorPtr bgColor_;
};
