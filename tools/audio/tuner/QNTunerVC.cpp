/*
 * Lets the user change the volume, pitch, distortion and reverb of a video's sound and export the
 * result. The source's audio is first extracted to a file, which an audio engine then plays in
 * step with the muted video player's callbacks. Export renders the sound through the effects to a
 * second file, joins that with the source's video track in a composition and hands it to the
 * frame's exporter. Extraction and rendering finish asynchronously and return to the main queue,
 * where a generation number or a per-render cancel flag discards results that are no longer
 * wanted.
 */
#include "tools/audio/tuner/QNTunerVC.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetExportSessionPresets.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/audio/tuner/QNAudioEngine.h"
#include "tools/audio/tuner/QNAudioPresetListView.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {
// Gives callbacks a way to reach the screen without owning it; views and sessions held by the
// screen would otherwise keep it alive in a cycle. The returned function yields null once the
// screen is gone, so each caller tests the result.
std::function<std::shared_ptr<QNTunerVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNTunerVC>(weak.lock()); };
}
}  // namespace

// A running render holds its own references to the engine and the flag, so it can outlast the
// screen; setting the flag makes it end early. The tap recogniser sits on the HUD's view rather
// than on one of this screen's, so it has to be taken off by hand.
QNTunerVC::~QNTunerVC() {
    if (renderCancel_) renderCancel_->store(true);
    if (extraction_) extraction_->cancelExport();
    if (renderCancelTap_) ProgressHUD::hudView()->removeGestureRecognizer(renderCancelTap_);
}

// --- Set-up -----------------------------------------------------------------------

void QNTunerVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // What an earlier set-up left running ends before its files go.
    ++setupGeneration_;
    if (extraction_) extraction_->cancelExport();
    extraction_.reset();
    exportWhenReady_ = false;
    cancelRender();
    // The engine has the extracted file open, so it goes before the files are deleted.
    dropEngine();
    audioVolume_ = 1;
    audioPitch_ = 0;
    const std::filesystem::path cache = QNAppCommon::getAppCacheDir();
    if (audioURL_.empty()) audioURL_ = (cache / "audioFromVideoByQuillon.m4a").string();
    if (outAudioURL_.empty()) outAudioURL_ = (cache / "newAudioWithEffectByQuillon.m4a").string();
    // The file names do not depend on the source, so files from an earlier clip are removed before
    // the new sound is extracted.
    PPFileUtils::deleteFile(audioURL_);
    PPFileUtils::deleteFile(outAudioURL_);
    srcAudioTrack_ = PPVideoUtils::firstAudioTrack(srcAsset());
    if (srcAudioTrack_) {
        getAudioFile();
    } else {
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("no audio"));
        ProgressHUD::dismissWithDelay(2);
    }
}

void QNTunerVC::dropEngine() {
    if (audioEngine_) audioEngine_->stop();
    audioEngine_.reset();
}

// Copies the source's sound into a composition of its own and exports that as M4A. Success,
// failure and a session that could not be created all end in the finish lambda, so the HUD is
// dismissed and a waiting export is released in each case. If the extraction fails, audioEngine_
// stays null and the screen works without sound.
void QNTunerVC::getAudioFile() {
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::show();
    auto composition = AVMutableComposition::composition();
    PPVideoUtils::addAudioAsset(srcAsset(), composition);
    auto session = AVAssetExportSession::exportSessionWithAsset(composition, AVAssetExportPresetAppleM4A);
    // The number is captured by value: if a new set-up or leaving the screen raises the member
    // meanwhile, finish sees the difference and leaves the newer state alone.
    const long generation = setupGeneration_;
    auto self = weakScreen(shared_from_this());
    auto finish = [self, generation](bool extracted) {
        auto screen = self();
        if (!screen || screen->setupGeneration_ != generation) return;
        // Must be cleared before exportVideo is called below, which would otherwise take the
        // extraction as still running and only queue itself again.
        screen->extraction_.reset();
        ProgressHUD::dismiss();
        if (extracted) screen->setupAudioEngineWithURL(screen->audioURL_, screen->outAudioURL_);
        if (screen->exportWhenReady_) {
            screen->exportWhenReady_ = false;
            screen->exportVideo();
        }
    };
    if (!session) {
        finish(false);
        return;
    }
    session->setOutputURL(audioURL_);
    session->setOutputFileType(AVFileTypeAppleM4A);
    session->setShouldOptimizeForNetworkUse(true);
    // While this is set, exportVideo postpones its work, so it is stored before the session
    // starts.
    extraction_ = session;
    // The session stores its completion handler, so a strong pointer inside the handler would make
    // the session own itself.
    std::weak_ptr<AVAssetExportSession> weakSession = session;
    session->exportAsynchronouslyWithCompletionHandler([weakSession, finish] {
        auto ended = weakSession.lock();
        const bool extracted = ended && ended->status() == AVAssetExportSessionStatus::Completed;
        if (ended && !extracted)
            std::fprintf(stderr, "The sound could not be taken out: %s\n",
                         ended->error() ? ended->error()->localizedFailureReason().c_str() : "cancelled");
        // The finish lambda touches the screen and the HUD, so it is moved to the main queue.
        dispatch_async(dispatch_get_main_queue(), [finish, extracted] { finish(extracted); });
    });
}

// The new engine becomes audioEngine_ only after its set-up succeeds, so a non-null pointer means
// the sound can be played. The other methods test that pointer before use.
void QNTunerVC::setupAudioEngineWithURL(const std::string& url, const std::string& outURL) {
    auto engine = std::make_shared<QNAudioEngine>();
    NSErrorPtr error;
    if (!engine->setupWithURLAndOutURL(url, outURL, &error)) {
        std::fprintf(stderr, "The Tuner has no sound: %s\n", error ? error->localizedFailureReason().c_str() : "");
        return;
    }
    // Applied after the set-up because that resets the effects to their defaults. The values come
    // from the screen's own fields, which the sliders update even when there is no engine.
    engine->setVolume(audioVolume_);
    engine->setPitch(audioPitch_);
    audioEngine_ = engine;
}

// --- Views ------------------------------------------------------------------------

void QNTunerVC::initView() {
    auto self = weakScreen(shared_from_this());
    // The work area comes before the two lists because they take their position from its frame.
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initAudioDistortionListView();
    initAudioReverbListView();
    initPlayerView();
}

std::vector<QNToolFrameVC::ToolButton> QNTunerVC::toolButtons() {
    auto self = weakScreen(shared_from_this());
    // The order is tied to the open methods, which find their button by index 0 to 3; moving an
    // entry means changing those indices too.
    return {
        {"btn_vol_audio", [self] { if (auto screen = self()) screen->openAudioVolSlider(); }},
        {"btn_audio_pitch", [self] { if (auto screen = self()) screen->openAudioPitchSlider(); }},
        {"btn_audio_distort", [self] { if (auto screen = self()) screen->openAudioDistortion(); }},
        {"btn_audio_reverb", [self] { if (auto screen = self()) screen->openAudioReverb(); }},
    };
}

// Removes the earlier sliders first, so a repeated call does not leave two sets registered as
// sub-tool views.
void QNTunerVC::initValSliders() {
    removeSubToolView(audioVolumeSlider_);
    removeSubToolView(audioPitchSlider_);
    auto self = weakScreen(shared_from_this());
    audioVolumeSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    // Volume runs from silence to five times the normal level and starts at 1, matching the value
    // set in setupConfig.
    configFloatValSlider(*audioVolumeSlider_, 0, 5, 1);
    audioVolumeSlider_->setDataSource(std::dynamic_pointer_cast<ValueTrackingSliderDataSource>(shared_from_this()));
    audioVolumeSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            auto screen = self();
            if (!screen) return;
            screen->audioVolume_ = static_cast<UISlider&>(control).value();
            if (screen->audioEngine_) screen->audioEngine_->setVolume(screen->audioVolume_);
        },
        UIControlEventValueChanged);
    audioPitchSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    // Pitch is in cents, 100 to a semitone, so the range is two octaves down to two octaves up,
    // with 0 for unchanged.
    configIntValSlider(*audioPitchSlider_, -2400, 2400, 0);
    audioPitchSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            auto screen = self();
            if (!screen) return;
            screen->audioPitch_ = static_cast<UISlider&>(control).value();
            if (screen->audioEngine_) screen->audioEngine_->setPitch(screen->audioPitch_);
        },
        UIControlEventValueChanged);
    for (const auto& slider : {audioVolumeSlider_, audioPitchSlider_}) {
        view()->addSubview(slider);
        addSubToolView(slider);
    }
}

void QNTunerVC::initAudioDistortionListView() {
    removeSubToolView(audioDistortionListView_);
    const double top = workAreaView()->frame().origin.y;
    audioDistortionListView_ =
        std::make_shared<QNAudioDistortionListView>(CGRectMake(0, top, view()->bounds().size.width, rowHeight_));
    // Both lists are placed at the same spot, so they start hidden and are shown by their open
    // methods.
    audioDistortionListView_->setHidden(true);
    auto self = weakScreen(shared_from_this());
    audioDistortionListView_->setDidSelectedAudioDistortionBlock([self](long preset) {
        if (auto screen = self()) screen->changeAudioDistortion(preset);
    });
    view()->addSubview(audioDistortionListView_);
    addSubToolView(audioDistortionListView_);
}

void QNTunerVC::initAudioReverbListView() {
    removeSubToolView(audioReverbListView_);
    const double top = workAreaView()->frame().origin.y;
    audioReverbListView_ =
        std::make_shared<QNAudioReverbListView>(CGRectMake(0, top, view()->bounds().size.width, rowHeight_));
    audioReverbListView_->setHidden(true);
    auto self = weakScreen(shared_from_this());
    audioReverbListView_->setDidSelectedAudioReverbBlock([self](long preset) {
        if (auto screen = self()) screen->changeAudioReverb(preset);
    });
    view()->addSubview(audioReverbListView_);
    addSubToolView(audioReverbListView_);
}

void QNTunerVC::initPlayerView() {
    // The player's area ends at the volume slider's top edge, so that slider must already exist
    // and have its frame.
    initPlayerViewAbove(audioVolumeSlider_->frame().origin.y);
    // The source's own sound is never heard here: the engine plays it.
    if (playerView() && playerView()->player()) playerView()->player()->setVolume(0);
}

// Formats with one decimal, so 2.34 shows as "2.3". Only the volume slider is given this data
// source.
std::optional<std::string> QNTunerVC::sliderStringForValue(ValueTrackingSlider&, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::string(text);
}

void QNTunerVC::openAudioVolSlider() {
    moveFuncIndicator(*toolbarButtons()[0]);
    showViews({audioVolumeSlider_});
}

void QNTunerVC::openAudioPitchSlider() {
    moveFuncIndicator(*toolbarButtons()[1]);
    showViews({audioPitchSlider_});
}

void QNTunerVC::openAudioDistortion() {
    moveFuncIndicator(*toolbarButtons()[2]);
    showViews({audioDistortionListView_});
}

void QNTunerVC::openAudioReverb() {
    moveFuncIndicator(*toolbarButtons()[3]);
    showViews({audioReverbListView_});
}

// Unlike volume and pitch, the preset is kept by the engine alone, so a new engine starts without
// one. The reverb works the same way.
void QNTunerVC::changeAudioDistortion(long preset) {
    if (audioEngine_) audioEngine_->setDistortionPreset(preset);
}

void QNTunerVC::changeAudioReverb(long preset) {
    if (audioEngine_) audioEngine_->setReverbPreset(preset);
}

// --- The player's callbacks ----------------------------------------------------------

void QNTunerVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (audioEngine_) audioEngine_->play();
}

// Pausing keeps the queued sound, so the next start carries on from the same place as the video.
void QNTunerVC::didStopPlay(const std::shared_ptr<AVPlayer>&) {
    if (audioEngine_) audioEngine_->pause();
}

// A full stop rather than a pause: the file is queued anew and the next start begins at zero.
void QNTunerVC::didFinishedPlay(const std::shared_ptr<AVPlayer>&) {
    if (audioEngine_) audioEngine_->stop();
}

// Brings the sound to the video's position after a jump; without a player it goes back to the
// start.
void QNTunerVC::didFinishedPlayTimeChanged(const std::shared_ptr<AVPlayer>& player) {
    if (audioEngine_) audioEngine_->seek(player ? CMTimeGetSeconds(player->currentTime()) : 0);
}

void QNTunerVC::stopSomething() {
    QNToolFrameVC::stopSomething();
    cancelRender();
    if (audioEngine_) audioEngine_->stop();
}

void QNTunerVC::viewDidDisappear(bool animated) {
    QNToolFrameVC::viewDidDisappear(animated);
    if (extraction_) {
        // Leaving while the sound is taken out: the set-up is dropped.
        ++setupGeneration_;
        extraction_->cancelExport();
        extraction_.reset();
        exportWhenReady_ = false;
        // The raised generation makes the finish lambda return early, so the HUD it would have
        // dismissed is dismissed here.
        ProgressHUD::dismiss();
    }
}

// --- Export -------------------------------------------------------------------------

void QNTunerVC::exportVideo() {
    if (isExporting() || rendering_) return;
    if (extraction_) {
        // Done waits for the sound: an early export would have none.
        exportWhenReady_ = true;
        return;
    }
    // Has to come before the render starts, because it also cancels a running one.
    stopSomething();
    // buildComposition repeats this test to decide whether to add the rendered file, so the two
    // conditions must stay the same.
    if (audioEngine_ && audioEngine_->volume() > 0)
        renderAndExport();
    else
        startCompositionExport();
}

void QNTunerVC::renderAndExport() {
    // Removes the previous result, so an old render cannot be taken for this one.
    PPFileUtils::deleteFile(outAudioURL_);
    rendering_ = true;
    // Each render gets a flag of its own. Late callbacks of a cancelled render still see their
    // flag set, even when a new render has made rendering_ true again.
    renderCancel_ = std::make_shared<std::atomic<bool>>(false);
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    updateProgress(0);
    auto self = weakScreen(shared_from_this());
    renderCancelTap_ = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer&) {
        if (auto screen = self()) screen->cancelRender();
    });
    ProgressHUD::hudView()->addGestureRecognizer(renderCancelTap_);
    // Strong copies for the worker: the engine and the flag must live until the render returns,
    // even if the screen goes first. The control takes only a raw pointer to the flag.
    auto engine = audioEngine_;
    auto cancel = renderCancel_;
    const std::string out = outAudioURL_;
    dispatch_async(dispatch_get_global_queue(), [self, engine, cancel, out] {
        // Shared so that copies of the progress function count together. Updates go to the main
        // queue only when the whole percentage changes: 0.412 and 0.418 both give 41, so the
        // second is dropped.
        auto shownPercent = std::make_shared<int>(0);
        QNAudioRenderControl control;
        control.cancel = cancel.get();
        control.progress = [self, cancel, shownPercent](double fraction) {
            const int percent = int(fraction * 100);
            if (percent == *shownPercent) return;
            *shownPercent = percent;
            dispatch_async(dispatch_get_main_queue(), [self, cancel, fraction] {
                auto screen = self();
                if (screen && !cancel->load() && screen->rendering_) screen->updateProgress(fraction);
            });
        };
        NSErrorPtr error;
        const bool rendered = engine->exportEffectAudioToFile(out, &error, control);
        dispatch_async(dispatch_get_main_queue(), [self, cancel, rendered, error] {
            auto screen = self();
            // cancelRender has already cleared the state and the HUD, so a cancelled render must
            // not reach finishRender, even if it had just completed.
            if (!screen || cancel->load()) return;
            screen->finishRender(rendered, error);
        });
    });
}

void QNTunerVC::cancelRender() {
    // Without a running render this does nothing, which leaves a HUD shown for another reason
    // alone and makes repeated calls harmless.
    if (!rendering_) return;
    rendering_ = false;
    if (renderCancel_) renderCancel_->store(true);
    if (renderCancelTap_) ProgressHUD::hudView()->removeGestureRecognizer(renderCancelTap_);
    renderCancelTap_.reset();
    ProgressHUD::dismiss();
}

// Removes the tap in both cases, since there is no render left to cancel. On success the HUD is
// not dismissed, as the composition export follows at once.
void QNTunerVC::finishRender(bool rendered, const NSErrorPtr& error) {
    rendering_ = false;
    if (renderCancelTap_) ProgressHUD::hudView()->removeGestureRecognizer(renderCancelTap_);
    renderCancelTap_.reset();
    if (!rendered) {
        ProgressHUD::dismiss();
        reportError(error);
        return;
    }
    startCompositionExport();
}

void QNTunerVC::startCompositionExport() {
    buildComposition();
    if (composition_) startExportWithAsset(composition_, videoComposition_, audioMix_);
}

// Rebuilds the composition from nothing for each export: the source's video over its full
// duration, then the rendered sound if there is any. The source's own audio track is not added,
// since the rendered file replaces it.
void QNTunerVC::buildComposition() {
    composition_ = AVMutableComposition::composition();
    auto videoTrack = PPVideoUtils::firstVideoTrack(srcAsset());
    const CMTime duration = srcAsset()->duration();
    if (videoTrack) {
        auto track = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, duration), videoTrack, kCMTimeZero, nullptr);
    }
    // Clears the mix of an earlier export, which would otherwise be passed along with a
    // composition that has no sound.
    audioMix_.reset();
    if (audioEngine_ && audioEngine_->volume() > 0) mixAddedAudio(outAudioURL_);
    // The last argument is the length of one frame: a rate of 30 gives 1/30 second.
    videoComposition_ = PPVideoUtils::uprightVideoComposition(composition_, videoTrack, videoSize(),
                                                              CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
}

void QNTunerVC::mixAddedAudio(const std::string& url) {
    // Full level: the volume was applied by the render.
    audioMix_ = AVMutableAudioMix::audioMix();
    auto asset = AVURLAsset::URLAssetWithURL(url);
    auto sound = PPVideoUtils::firstAudioTrack(asset);
    if (!sound) return;
    auto track = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    // The shorter length wins. With 10 seconds of video, 10.05 seconds of sound is cut to 10, so
    // it does not extend the export; 9.5 seconds is used whole and the rest stays silent.
    const CMTime length = CMTimeMinimum(srcAsset()->duration(), CMTimeRangeGetEnd(sound->timeRange()));
    track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, length), sound, kCMTimeZero, nullptr);
}
