/*
 * Lays out one row with a title, a value and two buttons, and forwards taps to the blocks its
 * screen has set. Both buttons and a tap on the value lead to the public edit and clear methods,
 * so code calling these directly takes the same path as a finger. The row changes only its label;
 * keeping the full text is left to the owner of the blocks.
 */
#include "tools/timeline/info/QNEditableItemView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/info/QNExifInfo.h"

namespace {
constexpr double kButtonSide = 25;
// Three lines of a row never show more; a megabyte of text would only cost time.
constexpr size_t kShownCharacters = 1024;
}  // namespace

std::shared_ptr<QNEditableItemView> QNEditableItemView::create(CGRect frame, const std::string& key,
                                                               const std::string& value) {
    // The subviews are built after make_shared because initView takes weak_from_this, which is
    // still empty while the constructor runs.
    auto row = std::make_shared<QNEditableItemView>(frame);
    row->initView(key, value);
    return row;
}

QNEditableItemView::QNEditableItemView(CGRect frame) : UIView(frame) {}

void QNEditableItemView::initView(const std::string& key, const std::string& value) {
    // The unlocalised key is kept, since screens compare and look up rows by it.
    itemName_ = key;
    const double w = bounds().size.width, h = bounds().size.height;
    const auto light = UIColor::colorWithWhite(0.9, 1);
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0, 0.22 * w, h));
    titleLbl_->setText(QNAppCommon::getLocalizedString(key, key) + ":");
    titleLbl_->setTextAlignment(NSTextAlignmentRight);
    titleLbl_->setFont(UIFont::systemFontOfSize(0.4 * h));
    titleLbl_->setTextColor(light);
    titleLbl_->setAdjustsFontSizeToFitWidth(true);
    addSubview(titleLbl_);

    // The row owns its buttons and the tap recogniser, so a strong pointer in their actions would
    // form a cycle and keep the row alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    // Wraps a method as an action that ignores whatever arguments the control passes and does
    // nothing once the row is gone.
    auto call = [weak](void (QNEditableItemView::*method)()) {
        return [weak, method](auto&&...) {
            if (auto row = std::dynamic_pointer_cast<QNEditableItemView>(weak.lock())) (row.get()->*method)();
        };
    };
    // In a row 50 high the inset is 12.5, which puts the clear button 37.5 from the right edge and
    // the edit button 75 from it.
    const double inset = (h - kButtonSide) / 2;
    clearBtn_ = std::make_shared<UIButton>(CGRectMake(w - kButtonSide - inset, inset, kButtonSide, kButtonSide));
    clearBtn_->setImage(UIImage::imageNamed("btn_trash"), UIControlStateNormal);
    clearBtn_->setAccessibilityLabel("clear " + key);
    clearBtn_->addTarget(call(&QNEditableItemView::clearText), UIControlEventTouchUpInside);
    addSubview(clearBtn_);
    editBtn_ = std::make_shared<UIButton>(CGRectMake(clearBtn_->left() - kButtonSide - inset, inset, kButtonSide, kButtonSide));
    editBtn_->setImage(UIImage::imageNamed("text_edit"), UIControlStateNormal);
    editBtn_->setAccessibilityLabel("edit " + key);
    editBtn_->addTarget(call(&QNEditableItemView::beginEditText), UIControlEventTouchUpInside);
    addSubview(editBtn_);

    // Twice the row height is reserved for the buttons. With w 400 and h 50 the title takes 88 and
    // the value runs from 90 to 300, short of the edit button at 325.
    valueLbl_ = std::make_shared<UILabel>(CGRectMake(titleLbl_->right() + 2, 0, w - titleLbl_->width() - 2 * h - 2, h));
    valueLbl_->setTextAlignment(NSTextAlignmentLeft);
    valueLbl_->setFont(UIFont::italicSystemFontOfSize(0.3 * h));
    valueLbl_->setTextColor(light);
    valueLbl_->setAdjustsFontSizeToFitWidth(true);
    valueLbl_->setNumberOfLines(3);
    valueLbl_->setUserInteractionEnabled(true);
    valueLbl_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(call(&QNEditableItemView::beginEditText)));
    addSubview(valueLbl_);
    setValue(value);
}

// Uses the same width formula as initView; both must change together if the buttons' space
// changes.
void QNEditableItemView::setTitleWidth(double width) {
    const double w = bounds().size.width, h = bounds().size.height;
    titleLbl_->setFrame(CGRectMake(0, 0, width, h));
    valueLbl_->setFrame(CGRectMake(width + 2, 0, w - width - 2 * h - 2, h));
}

void QNEditableItemView::setValue(const std::string& value) {
    valueLbl_->setText(QNExifInfo::cutToCharacters(value, kShownCharacters));
}

// A hidden edit button makes the row read-only, which also has to stop taps on the value.
void QNEditableItemView::beginEditText() {
    if (editBtn_->isHidden()) return;
    if (beginEditTextBlock_) beginEditTextBlock_(*this);
}

void QNEditableItemView::clearText() {
    valueLbl_->setText("");
    if (clearTextBlock_) clearTextBlock_(*this);
}
