#pragma once
// The colour bar: a scrolling row of 108 fixed colour swatches, 32 points
// wide, optionally led by a transparent swatch that reports the clear colour.
// A tap marks the swatch with a 2-point orange border, makes its colour the
// selected colour and runs didSelectColorBlock with the bar; seekColor marks
// and scrolls to a swatch without reporting. The row is built by
// showWithAlpha (again on each call) from the bar's frame at that time.
// Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIScrollView;

class QNColorPickerBar : public UIView {
public:
    // Black background; colorVals holds the 108 swatch colours.
    explicit QNColorPickerBar(CGRect frame = CGRectZero);

    void showWithAlpha(bool withAlpha);
    void seekColor(const UIColorPtr& color);

    const UIColorPtr& selectedColor() const { return selectedColor_; }
    void setSelectedColor(UIColorPtr color) { selectedColor_ = std::move(color); }
    std::function<void(QNColorPickerBar&)> didSelectColorBlock;
    void setDidSelectColorBlock(std::function<void(QNColorPickerBar&)> block) { didSelectColorBlock = std::move(block); }

    const std::shared_ptr<UIScrollView>& colorBar() const { return colorBar_; }
    const std::shared_ptr<UIButton>& alphaBtn() const { return alphaBtn_; }
    double colorBtnW() const { return colorBtnW_; }
    double spacing() const { return spacing_; }
    const std::vector<std::string>& colorVals() const { return colorVals_; }
    // The 108 colour swatches, in order (the transparent one is alphaBtn).
    const std::vector<std::shared_ptr<UIButton>>& colorButtons() const { return colorButtons_; }

    // A swatch's action.
    void didSelectColor(UIButton& button);

private:
    void markOnly(const UIButton* button);
    UIColorPtr selectedColor_;
    std::shared_ptr<UIScrollView> colorBar_;
    std::shared_ptr<UIButton> alphaBtn_;
    std::vector<std::shared_ptr<UIButton>> colorButtons_;
    double colorBtnW_ = 32;
    double spacing_ = 0;
    std::vector<std::string> colorVals_;
};
