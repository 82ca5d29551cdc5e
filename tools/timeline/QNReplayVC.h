#pragma once
// The Replay tool: repeats one section of the source 1 to 10 times at 0.1 to
// 5 times its speed, keeping what lies before and after it, with or without
// the source's sound.
//
// A two-row work area holds the section picker, the repeat-count and speed
// sliders (one shown at a time) and the sound switch. Every finished edit
// rebuilds the replay composition (source up to the section, the section
// `currReplayCount` times each scaled by 1 / `currReplayRate`, the rest) with
// an upright video composition, and the player previews it; done rebuilds and
// exports it, so done before any edit exports a copy. While a section edge
// moves the player holds the source, so the seek shows the source frame at the
// edge. A source without video is refused on opening. Main thread.
#include "platform/ui/ValueTrackingSlider.h"
#include "shell/screens/QNActionBaseVC.h"

#include <memory>
#include <vector>

class AVAssetTrack;
class AVMutableComposition;
class AVMutableVideoComposition;
class QNSimpleVideoSectionPicker;
class UIButton;
class UIScrollView;
class UIView;

class QNReplayVC : public QNActionBaseVC, public ValueTrackingSliderDataSource {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void openTimeSectionPicker();
    void openPlayCountSlider();
    void openPlayRateSlider();
    void clearAudio();
    void onReadyView();
    void seekSectionStartTime();
    void seekSectionEndTime();
    void didEndEditingTime();
    void startChanging();
    void onChangingPlayCount();
    void didChangedPlayCount();
    void onChangingPlayRate();
    void didChangedPlayRate();
    void updateTotalTime();
    void didEdited();
    void buildComposition();
    // Done: rebuilds and exports the replay composition.
    void exportVideo();

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider& slider, float value) override;

    int currReplayCount() const { return currReplayCount_; }
    double currReplayRate() const { return currReplayRate_; }
    bool withAudio() const { return withAudio_; }
    const std::shared_ptr<QNSimpleVideoSectionPicker>& timeSectionView() const { return timeSectionView_; }
    const std::shared_ptr<ValueTrackingSlider>& playCountSlider() const { return playCountSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& playRateSlider() const { return playRateSlider_; }
    const std::shared_ptr<UIButton>& clearAudioBtn() const { return clearAudioBtn_; }
    const std::vector<std::shared_ptr<UIButton>>& toolButtons() const { return toolButtons_; }
    const std::shared_ptr<UIView>& activeFuncIndicator() const { return activeFuncIndicator_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void setupConfig();
    void initView();
    void initWorkAreaView();
    void initBtnToolbar();
    void initValSliders();
    void initTimeSectionView();
    void initPlayerView();
    void moveFuncIndicator(const std::shared_ptr<UIButton>& button);
    void showSubTool(const std::shared_ptr<UIView>& view);
    void updateClearAudioBtn();
    void seekTo(double seconds);
    void addCompositionTrack(const std::shared_ptr<AVAssetTrack>& track, const std::string& mediaType);
    void giveSourceBack();

    int currReplayCount_ = 1;
    double currReplayRate_ = 1.0;
    bool withAudio_ = false;
    double rowHeight_ = 45;
    double workAreaViewHeight_ = 90;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<UIScrollView> btnToolbar_;
    std::shared_ptr<UIView> activeFuncIndicator_;
    std::shared_ptr<UIButton> clearAudioBtn_;
    std::vector<std::shared_ptr<UIButton>> toolButtons_;
    std::shared_ptr<QNSimpleVideoSectionPicker> timeSectionView_;
    std::shared_ptr<ValueTrackingSlider> playCountSlider_;
    std::shared_ptr<ValueTrackingSlider> playRateSlider_;
    std::vector<std::shared_ptr<UIView>> allSubToolViews_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    bool playerHoldsEdit_ = false;
};
