#pragma once
// The Dub tool: a voice recorded over a chosen section of the video and mixed
// with the video's own sound.
//
// The bottom panel (as high as the top toolbar) holds five buttons: section,
// voice level, microphone, background level, trash. Holding the microphone
// records (KKAudioRecorder) while the player plays from the section start at
// the background level; lifting the finger anywhere (inside, outside, a
// cancelled touch) ends it and the preview is rebuilt. Every change rebuilds
// the composition, its upright video composition and the audio mix (outside
// the section the video's sound unchanged, inside it the voice cut to the
// section's length over the video's sound at the background level); done
// exports the same three.
//
// The recording is this screen's own file, "dubbedSound-" and six random
// letters, ".caf", in the app's own temporary folder (dubFolder): made at the
// first recording, so two copies of the app recording at once never share
// one, and removed with the screen. It becomes the dub only when it
// completes: a recording that cannot start or fails says why in an alert and
// leaves the earlier one in use.
// A new source (Again) forgets the recording, as the trash button does. A
// source without a picture is refused on opening. Main thread.
#include "platform/ui/ValueTrackingSlider.h"
#include "shell/screens/QNActionBaseVC.h"
#include "tools/audio/dub/KKAudioRecorder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;
class AVAssetTrack;
class QNSimpleVideoSectionPicker;
class UIButton;
class UIScrollView;
class UIView;

class QNDubVC : public QNActionBaseVC, public KKRecorderDelegate {
public:
    ~QNDubVC() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void openTimeSectionPicker();
    void openAudioVolSlider();
    void openBgAudioVolSlider();
    void startDubAction();
    void endDubAction();
    bool checkRecordPermission();
    void unAuthorizedHandler();
    void didChangedAudioVolSlider();
    void didChangedBgAudioVolSlider();
    void onReadyView();
    void seekSectionStartTime();
    void seekSectionEndTime();
    void didEndEditingTime();
    void removeItem();
    void didEdited();
    void exportVideo();
    // False when nothing could be built.
    bool buildComposition();

    // The player view's own question stays answered by the base screen.
    using QNActionBaseVC::respondsTo;
    bool respondsTo(KKRecorderDelegateMethod method) const override;
    void recorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) override;

    // The app's own folder in the system's temporary directory (mode 0700,
    // ours, not a link); empty with an error when it cannot be had.
    static std::filesystem::path dubFolder(NSErrorPtr* error);
    // The "Microphone" row of the app's settings page, bound to the session's permission (once).
    static void registerMicrophoneSetting();

    double audioVolume() const { return audioVolume_; }
    double bgAudioVolume() const { return bgAudioVolume_; }
    const std::optional<std::string>& audioURL() const { return audioURL_; }
    const std::shared_ptr<KKAudioRecorder>& audioRecorder() const { return audioRecorder_; }
    const std::shared_ptr<QNSimpleVideoSectionPicker>& timeSectionView() const { return timeSectionView_; }
    const std::shared_ptr<ValueTrackingSlider>& audioVolumeSlider() const { return audioVolumeSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& bgAudioVolumeSlider() const { return bgAudioVolumeSlider_; }
    const std::vector<std::shared_ptr<UIButton>>& toolButtons() const { return toolButtons_; }
    const std::shared_ptr<UIButton>& microphoneButton() const { return toolButtons_.at(2); }
    const std::shared_ptr<UIView>& activeFuncIndicator() const { return activeFuncIndicator_; }
    const std::shared_ptr<UIScrollView>& workAreaView() const { return workAreaView_; }
    const std::shared_ptr<UIScrollView>& btnToolbar() const { return btnToolbar_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void setupConfig();
    void initRecorder();
    void initView();
    void initWorkAreaView();
    void initBtnToolbar();
    void initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset);
    void initValSliders();
    void configValSlider(ValueTrackingSlider& slider);
    void initPlayerView();
    void moveFuncIndicator(const std::shared_ptr<UIButton>& button);
    void showViews(const std::shared_ptr<UIView>& shown);
    void seekTo(double seconds);
    CMTime mediaTime(double seconds) const;
    void mixAudioTracks();
    void mixAddedAudioAndBgAudio(const std::shared_ptr<AVAssetTrack>& sourceSound);
    void mixAddedAudio();
    std::shared_ptr<AVAssetTrack> recordedTrack() const;
    // This screen's recording file, made on first use; empty with an error
    // when the folder or the file cannot be had.
    std::string recordingPath(NSErrorPtr* error);
    void endPlaybackAfterRecording();

    double workAreaViewHeight_ = 60;
    double audioVolume_ = 1;
    double bgAudioVolume_ = 1;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<UIScrollView> btnToolbar_;
    std::shared_ptr<UIView> activeFuncIndicator_;
    std::vector<std::shared_ptr<UIButton>> toolButtons_;
    std::shared_ptr<QNSimpleVideoSectionPicker> timeSectionView_;
    std::shared_ptr<ValueTrackingSlider> audioVolumeSlider_;
    std::shared_ptr<ValueTrackingSlider> bgAudioVolumeSlider_;
    std::vector<std::shared_ptr<UIView>> allSubToolViews_;
    std::shared_ptr<KKAudioRecorder> audioRecorder_;
    std::string recordingPath_;
    std::optional<std::string> audioURL_;
    bool playingForRecording_ = false;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
};
