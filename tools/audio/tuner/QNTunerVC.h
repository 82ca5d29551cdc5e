#pragma once
// The Tuner: changes the voice of a video with a volume (0 to 5), a pitch
// (-2400 to 2400 cents), one distortion and one reverb preset, heard live.
//
// - Set-up (opening, Again): the controls return to their defaults, the
//   working files in the app cache are deleted and the source's first sound
//   track is taken out into "audioFromVideoByQuillon.m4a" under the HUD; the
//   engine (QNAudioEngine) is set up on it when that ends. A source without
//   sound shows "no audio" for 2 s and then has no engine: the preview is
//   silent and the export has no sound. A failed extraction does the same
//   after dismissing the HUD. Again or leaving stops and drops the old engine
//   and cancels a running extraction before the files go; a late completion
//   of an earlier set-up is ignored.
// - Preview: the player shows the source muted while the engine plays the
//   extracted sound, kept in step through the player's callbacks.
// - Done (waiting for a running extraction first): at a volume above 0 the
//   sound is rendered offline into "newAudioWithEffectByQuillon.m4a" on a
//   worker under the HUD (a tap on it cancels); a failed render shows the
//   reason and exports nothing. Then the source's picture, upright, with that
//   sound (none at volume 0) goes to the common export.
// - A source without a picture is refused on opening. Main thread.
#include <atomic>
#include <memory>
#include <string>

#include "tools/common/QNToolFrameVC.h"

class AVAssetExportSession;
class AVAssetTrack;
class AVMutableAudioMix;
class QNAudioDistortionListView;
class QNAudioEngine;
class QNAudioReverbListView;
class UITapGestureRecognizer;

class QNTunerVC : public QNToolFrameVC, public ValueTrackingSliderDataSource {
public:
    ~QNTunerVC() override;

    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;
    void stopSomething() override;
    void viewDidDisappear(bool animated) override;

    void getAudioFile();
    void setupAudioEngineWithURL(const std::string& url, const std::string& outURL);
    void openAudioVolSlider();
    void openAudioPitchSlider();
    void openAudioDistortion();
    void openAudioReverb();
    void changeAudioDistortion(long preset);
    void changeAudioReverb(long preset);
    void exportVideo();
    void mixAddedAudio(const std::string& url);

    // KKVideoPlayerViewDelegate
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;
    void didStopPlay(const std::shared_ptr<AVPlayer>& player) override;
    void didFinishedPlay(const std::shared_ptr<AVPlayer>& player) override;
    void didFinishedPlayTimeChanged(const std::shared_ptr<AVPlayer>& player) override;

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider& slider, float value) override;

    double audioVolume() const { return audioVolume_; }
    double audioPitch() const { return audioPitch_; }
    const std::string& audioURL() const { return audioURL_; }
    const std::string& outAudioURL() const { return outAudioURL_; }
    const std::shared_ptr<QNAudioEngine>& audioEngine() const { return audioEngine_; }
    const std::shared_ptr<AVAssetTrack>& srcAudioTrack() const { return srcAudioTrack_; }
    const std::shared_ptr<ValueTrackingSlider>& audioVolumeSlider() const { return audioVolumeSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& audioPitchSlider() const { return audioPitchSlider_; }
    const std::shared_ptr<QNAudioDistortionListView>& audioDistortionListView() const { return audioDistortionListView_; }
    const std::shared_ptr<QNAudioReverbListView>& audioReverbListView() const { return audioReverbListView_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    // Whether the sound is being taken out or rendered (tests).
    bool isExtracting() const { return extraction_ != nullptr; }
    bool isRendering() const { return rendering_; }

private:
    void initAudioDistortionListView();
    void initAudioReverbListView();
    void initPlayerView();
    void dropEngine();
    void renderAndExport();
    void finishRender(bool rendered, const NSErrorPtr& error);
    void startCompositionExport();
    void cancelRender();

    double audioVolume_ = 1;
    double audioPitch_ = 0;
    std::string audioURL_;
    std::string outAudioURL_;
    std::shared_ptr<QNAudioEngine> audioEngine_;
    std::shared_ptr<AVAssetTrack> srcAudioTrack_;
    std::shared_ptr<ValueTrackingSlider> audioVolumeSlider_;
    std::shared_ptr<ValueTrackingSlider> audioPitchSlider_;
    std::shared_ptr<QNAudioDistortionListView> audioDistortionListView_;
    std::shared_ptr<QNAudioReverbListView> audioReverbListView_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    std::shared_ptr<AVAssetExportSession> extraction_;
    long setupGeneration_ = 0;
    bool exportWhenReady_ = false;
    bool rendering_ = false;
    std::shared_ptr<std::atomic<bool>> renderCancel_;
    std::shared_ptr<UITapGestureRecognizer> renderCancelTap_;
};
