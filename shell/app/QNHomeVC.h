#pragma once
// The home screen: the app's name with two icons sliding in to meet above it,
// START rising to the bottom safe-area line, and the settings button at the
// top right. START checks Photos access (asking, or explaining with an
// alert), makes the missing filter previews and pushes the video picker;
// the settings button presents the settings screen full screen.
//
// share, addTestBtn/test and useSystemImagePicker are kept for the developer:
// no control of the screen reaches them. Main thread.
#include "shell/screens/QNBaseVC.h"

#include <memory>

class UIButton;
class UIImageView;
class UILabel;

class QNHomeVC : public QNBaseVC {
public:
    void viewDidLoad() override;
    // A new window size: the screen is built again in its final, slid-in state.
    void viewWillTransitionToSize(CGSize size) override;

    void initView();
    void animateIcoLeft();
    void animateIcoRight();
    void start();
    void openSettings();
    void share();
    void addTestBtn();
    void test();
    void useSystemImagePicker();

    const std::shared_ptr<UIImageView>& icoLeftView() const { return icoLeftView_; }
    const std::shared_ptr<UIImageView>& icoRightView() const { return icoRightView_; }
    const std::shared_ptr<UILabel>& appNameLbl() const { return appNameLbl_; }
    const std::shared_ptr<UIButton>& startBtn() const { return startBtn_; }
    const std::shared_ptr<UIButton>& settingBtn() const { return settingBtn_; }

private:
    std::shared_ptr<UIImageView> icoLeftView_;
    std::shared_ptr<UIImageView> icoRightView_;
    std::shared_ptr<UILabel> appNameLbl_;
    std::shared_ptr<UIButton> startBtn_;
    std::shared_ptr<UIButton> settingBtn_;
    std::shared_ptr<UIButton> testBtn_;
    bool animated_ = true;
};
