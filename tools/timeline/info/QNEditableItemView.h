#pragma once
// One editable row of the Info tool: the localised key, the value (up to
// three lines, a tap on it acts as the edit button), an edit button and a
// clear button. The row holds its screen's two blocks; clearing empties the
// label first, then tells the screen. Made with create. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UILabel;

class QNEditableItemView : public UIView {
public:
    using Block = std::function<void(QNEditableItemView&)>;

    static std::shared_ptr<QNEditableItemView> create(CGRect frame, const std::string& key, const std::string& value);
    explicit QNEditableItemView(CGRect frame);

    void beginEditText();
    void clearText();
    // The shown value (long texts are cut for the label only).
    void setValue(const std::string& value);
    // Widens (or narrows) the title column; the value keeps the rest.
    void setTitleWidth(double width);

    const std::string& itemName() const { return itemName_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    const std::shared_ptr<UILabel>& valueLbl() const { return valueLbl_; }
    const std::shared_ptr<UIButton>& editBtn() const { return editBtn_; }
    const std::shared_ptr<UIButton>& clearBtn() const { return clearBtn_; }
    void setBeginEditTextBlock(Block block) { beginEditTextBlock_ = std::move(block); }
    void setClearTextBlock(Block block) { clearTextBlock_ = std::move(block); }

private:
    void initView(const std::string& key, const std::string& value);

    std::string itemName_;
    std::shared_ptr<UILabel> titleLbl_;
    std::shared_ptr<UILabel> valueLbl_;
    std::shared_ptr<UIButton> editBtn_;
    std::shared_ptr<UIButton> clearBtn_;
    Block beginEditTextBlock_;
    Block clearTextBlock_;
};
