#include "shell/share/QNResultScreen.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/share/PPButtonWithTitle.h"
#include "widgets/panels/PPTopToolbar.h"

#include <functional>

void QNResultScreen::saveOnce(const Store& store, std::function<void(bool stored)> after) {
    if (saving_) return;
    if (hasSaved_) {
        ProgressHUD::showSuccessWithStatus(localized("Saved into Photo"));
        if (after) after(true);
        return;
    }
    saving_ = true;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    store([weak, after = std::move(after)](bool stored) {
        auto self = std::dynamic_pointer_cast<QNResultScreen>(weak.lock());
        if (!self) return;
        self->saving_ = false;
        if (stored) self->hasSaved_ = true;
        if (after) after(stored);
    });
}

void QNResultScreen::initResultTopToolbar() {
    auto backBtn = std::make_shared<UIButton>();
    backBtn->setImage(UIImage::imageNamed("backIcon"), UIControlStateNormal);
    backBtn->setShowsTouchWhenHighlighted(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    backBtn->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::dynamic_pointer_cast<QNResultScreen>(weak.lock())) self->back();
        },
        UIControlEventTouchUpInside);
    initTopToolbar(std::string(), backBtn, nullptr);
}

void QNResultScreen::initBottomBarView() {
    const double toolbarHeight = topToolbar() ? topToolbar()->height() : kTopToolbarHeight;
    const double panelHeight = static_cast<float>(toolbarHeight * 1.2f);
    const double width = view()->bounds().size.width;
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    btnPanel_ = std::make_shared<UIView>(CGRectMake(0, screenHeight - QNBaseVC::bottomSafeAreaInset() - panelHeight, width, panelHeight));
    btnPanel_->setBackgroundColor(UIColor::colorWithHexString("121212")->colorWithAlphaComponent(0.8));
    view()->addSubview(btnPanel_);

    struct Item {
        const char* caption;
        const char* icon;
        void (QNResultScreen::*action)();
    };
    const Item items[] = {
        {"Save", "saveIcon", &QNResultScreen::saveToPhotosAlbum},
        {"Share", "shareIcon", &QNResultScreen::share},
        {"Again", "redoIcon", &QNResultScreen::continueActon},
        {"Workspace", "workspaceIcon", &QNResultScreen::goWorkspace},
        {"Home", "homeIcon", &QNResultScreen::goHome},
    };
    barButtons_.clear();
    const double buttonWidth = width / 5;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (int i = 0; i < 5; ++i) {
        auto button = std::make_shared<PPButtonWithTitle>(CGRectMake(i * buttonWidth, 0, buttonWidth, panelHeight));
        button->imageBtn()->setImage(UIImage::imageNamed(items[i].icon), UIControlStateNormal);
        button->titleLbl()->setText(QNAppCommon::getLocalizedString(items[i].caption));
        button->titleLbl()->setTextColor(UIColor::colorWithWhite(1, 0.6));
        auto action = items[i].action;
        button->imageBtn()->addTarget(
            [weak, action](UIControl&, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNResultScreen>(weak.lock())) ((*self).*action)();
            },
            UIControlEventTouchUpInside);
        btnPanel_->addSubview(button);
        barButtons_.push_back(button);
    }
}

double QNResultScreen::contentTop() const { return topToolbar() ? topToolbar()->bottom() : kTopToolbarHeight; }

double QNResultScreen::contentBottom() const {
    return btnPanel_ ? btnPanel_->top() : const_cast<QNResultScreen*>(this)->view()->bounds().size.height;
}
