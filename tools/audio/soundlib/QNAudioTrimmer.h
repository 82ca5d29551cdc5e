#pragma once
// The clip trimmer: a play button beside a QNAudioSectionPicker. Play previews
// just the section: a new preview starts at the section's start, a paused one
// resumes where it stopped, and a 0.04 s check stops it at the section's end
// (read on every tick, so moving the end while playing moves the stop). A file
// that cannot be played starts nothing and leaves "btn_play". The owner hears
// of each start or resume through startPlayBlock and silences the trimmer with
// stopPlay; dropping the trimmer stops its preview. Main thread.
#include "platform/audio/AVAudioPlayer.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

class NSTimer;
class QNAudioSectionPicker;
class UIButton;

class QNAudioTrimmer : public UIView, public AVAudioPlayerDelegate {
public:
    static std::shared_ptr<QNAudioTrimmer> create(CGRect frame, std::string audioURL);
    ~QNAudioTrimmer() override;

    void playItem();
    void playAudioFile(const std::string& url);
    void stopPlay();
    void periodicTimeObserver();
    void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;

    const std::string& audioURL() const { return audioURL_; }
    const std::shared_ptr<QNAudioSectionPicker>& audioSectionPicker() const { return audioSectionPicker_; }
    const std::shared_ptr<UIButton>& playBtn() const { return playBtn_; }
    const std::shared_ptr<AVAudioPlayer>& kkPlayer() const { return kkPlayer_; }
    // "btn_play" or "btn_pause", the play button's image.
    const std::string& playImageName() const { return playImageName_; }
    void setStartPlayBlock(std::function<void(QNAudioTrimmer&)> block) { startPlayBlock_ = std::move(block); }

private:
    QNAudioTrimmer(CGRect frame, std::string audioURL);
    void initView();
    void setPlayImage(const char* name);

    std::string audioURL_;
    std::shared_ptr<QNAudioSectionPicker> audioSectionPicker_;
    std::shared_ptr<UIButton> playBtn_;
    std::shared_ptr<AVAudioPlayer> kkPlayer_;
    std::shared_ptr<NSTimer> timer_;
    std::function<void(QNAudioTrimmer&)> startPlayBlock_;
    std::string playImageName_;
};
