#pragma once
// The part of the common screen base that the start-up screens use: the dark
// background and the top toolbar below the top safe area. It stands in until
// the screens derive from the shared screen base; then this file goes.
// Main thread.
#include "platform/ui/UIViewController.h"

#include <memory>
#include <optional>
#include <string>

class PPTopToolbar;
class UIButton;

class QNScreenBase : public UIViewController {
public:
    static constexpr double kTopToolbarHeight = 60;

    void viewDidLoad() override;
    // Does nothing when all three are empty; otherwise adds a toolbar across the top.
    void initTopToolbar(const std::optional<std::string>& title, std::shared_ptr<UIButton> leftBtn,
                        std::shared_ptr<UIButton> rightBtn);
    const std::shared_ptr<PPTopToolbar>& topToolbar() const { return topToolbar_; }
    void setTopToolbar(std::shared_ptr<PPTopToolbar> toolbar) { topToolbar_ = std::move(toolbar); }
    virtual bool checkPhotoLibraryAccess() { return true; }

private:
    std::shared_ptr<PPTopToolbar> topToolbar_;
};
