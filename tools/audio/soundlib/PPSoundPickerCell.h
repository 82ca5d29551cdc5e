#pragma once
// One row of the sound picker: the sound's duration ("mm:ss", "00:00" for a
// sound that does not decode), its title, a progress bar of the preview, a
// play button and an add button. A tap on the left area plays too. The row
// reports its play and add actions through two blocks; the panel drives its
// icon, bar and mark. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UILabel;

class PPSoundPickerCell : public UIView {
public:
    static std::shared_ptr<PPSoundPickerCell> create(CGRect frame);

    void showWithAudio(const std::string& url, const std::string& title);
    void play();
    void pausePlay();
    void didPlayed();
    void stopPlay();
    void updatePlayTime(double seconds);
    void updateStatus(bool marked);

    const std::string& soundURL() const { return soundURL_; }
    double duration() const { return duration_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    const std::shared_ptr<UILabel>& durationLbl() const { return durationLbl_; }
    const std::shared_ptr<UIView>& playProgressView() const { return playProgressView_; }
    const std::shared_ptr<UIButton>& playBtn() const { return playBtn_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::string& playImageName() const { return playImageName_; }

    std::function<void(PPSoundPickerCell&)> didSelectedBlock, didPlayedBlock;

private:
    explicit PPSoundPickerCell(CGRect frame) : UIView(frame) {}
    void initView();
    void setPlayImage(const char* name);

    static constexpr double kToolsViewW = 100;
    std::string soundURL_;
    double duration_ = 0;
    std::shared_ptr<UIView> audioInfoView_, toolsView_, playProgressView_;
    std::shared_ptr<UILabel> titleLbl_, durationLbl_;
    std::shared_ptr<UIButton> playBtn_, addBtn_;
    std::string playImageName_;
};
