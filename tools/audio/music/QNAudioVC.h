#pragma once
// The Audio tool: up to ten sound clips laid over a video, each a sound from
// the picker panel cut to a range (the trimmer), placed at a section of the
// video (the section picker) and given its own volume and the video's volume
// under it. The work area holds the clip tool bar (trim, place, clip volume,
// source volume, copy, delete) above a strip of numbered tabs, one per clip,
// and the add button; one control at a time shows above it.
//
// - Every edit only rewinds the player; starting playback at the start or the
//   end rebuilds the composition and the mix (QNAudioMixBuilder) so the
//   preview plays the latest clip list. Done builds once more and exports.
// - A sound without audio or without duration is not added: the HUD says
//   "No audio in the video.". A source without sound disables the source
//   volume tool; a source without a picture is refused on opening.
// - The trimmer's preview and the player never play together.
// Main thread.
#include <memory>
#include <vector>

#include "tools/audio/music/QNAudioInfo.h"
#include "tools/audio/soundlib/PPSoundLibPickerView.h"
#include "tools/common/QNToolFrameVC.h"

class AVMutableAudioMix;
class QNAudioTrimmer;
class QNTabViewCell;

class QNAudioVC : public QNToolFrameVC, public PPSoundLibPickerDelegate {
public:
    ~QNAudioVC() override;

    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;
    void stopSomething() override;

    void addAudio();
    void didSelected(PPSoundLibPickerView& panel) override;
    void didCanceled(PPSoundLibPickerView& panel) override;
    // False (and the HUD's error) for a sound without audio.
    bool newAudioInfoWithURL(const std::string& url);
    void handleNewAudioInfo(const QNAudioInfoPtr& info);
    void tapTabLabel(uint64_t sequence);
    void setCurrActiveAudioInfo(const QNAudioInfoPtr& info);
    void refreshTabView();
    void openAudioSectionPicker();
    void openTimeSectionPicker();
    void adjustAudioVol();
    void adjustVideoVol();
    void copyAudio();
    void removeAudio();
    void didEndEditingAudioTime(double start, double end);
    void didEndEditingTime(double start, double end);
    void didChangedAudioVolume(double sliderValue);
    void didChangedBgAudioVolume(double sliderValue);
    void showAudioPickerView(bool show);
    void handleAfterValueChange();
    void refreshPlayerView();
    void renderAudios();

    void onReadyPlay(const std::shared_ptr<AVPlayer>& player) override;
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;

    const std::vector<QNAudioInfoPtr>& allAudiosInfo() const { return allAudiosInfo_; }
    const std::vector<std::shared_ptr<QNTabViewCell>>& allTabViewCells() const { return allTabViewCells_; }
    const QNAudioInfoPtr& currActiveAudioInfo() const { return currActiveAudioInfo_; }
    const std::shared_ptr<UIScrollView>& tabView() const { return tabView_; }
    const std::shared_ptr<UIButton>& addBtn() const { return addBtn_; }
    const std::shared_ptr<ValueTrackingSlider>& audioVolumeSlider() const { return audioVolumeSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& bgAudioVolumeSlider() const { return bgAudioVolumeSlider_; }
    const std::shared_ptr<QNAudioTrimmer>& audioTrimmer() const { return audioTrimmer_; }
    const std::shared_ptr<PPSoundLibPickerView>& soundLibPickerView() const { return soundLibPickerView_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    double tabW() const { return tabW_; }
    static constexpr size_t kMaxNum = 10;

private:
    void initTabView();
    void initSoundLibPickerView();
    void initAudioTrimmer(const std::string& url);
    void updateAudioToolbar();
    void showControl(const std::shared_ptr<UIView>& control);
    void hideAllControlViews();
    double workAreaTop() const;

    std::vector<QNAudioInfoPtr> allAudiosInfo_;
    std::vector<std::shared_ptr<QNTabViewCell>> allTabViewCells_;
    QNAudioInfoPtr currActiveAudioInfo_;
    double tabW_ = 36;
    std::shared_ptr<UIScrollView> tabView_;
    std::shared_ptr<UIButton> addBtn_;
    std::shared_ptr<ValueTrackingSlider> audioVolumeSlider_, bgAudioVolumeSlider_;
    std::shared_ptr<QNAudioTrimmer> audioTrimmer_;
    std::shared_ptr<PPSoundLibPickerView> soundLibPickerView_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    uint64_t lastSequence_ = 0;
};
