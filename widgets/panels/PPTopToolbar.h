#pragma once
// The bar across the top of every screen: an optional title and optional left
// and right buttons, laid out inside the bar's current frame. A bar given
// nothing stays transparent and empty. Main thread.
#include "platform/ui/UIView.h"

#include <memory>
#include <optional>
#include <string>

class UIButton;
class UILabel;

class PPTopToolbar : public UIView {
public:
    using UIView::UIView;

    void initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                        std::shared_ptr<UIButton> rightBtn);

    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    const std::shared_ptr<UIButton>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<UIButton>& rightBtn() const { return rightBtn_; }

private:
    std::shared_ptr<UILabel> titleLbl_;
    std::shared_ptr<UIButton> leftBtn_;
    std::shared_ptr<UIButton> rightBtn_;
};
