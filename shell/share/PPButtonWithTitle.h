#pragma once
// A titled icon button of the result screens' bottom bar: the icon button
// (which takes the action) above a caption of a fifth of the height. The owner
// sets the icon, the caption and the action. Main thread.
#include "platform/ui/UIView.h"

#include <memory>

class UIButton;
class UILabel;

class PPButtonWithTitle : public UIView {
public:
    explicit PPButtonWithTitle(CGRect frame);

    const std::shared_ptr<UIButton>& imageBtn() const { return imageBtn_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }

private:
    std::shared_ptr<UIButton> imageBtn_;
    std::shared_ptr<UILabel> titleLbl_;
};
