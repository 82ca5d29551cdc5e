/*
 * Lets the user hold a button to speak over a video and mixes the recording into a chosen section
 * of it. The press starts the recorder and plays the preview from the section's start; the release
 * stops the recorder, whose finish report sets audioURL_. A new take, volume or section then goes
 * through didEdited, which rebuilds composition_, videoComposition_ and audioMix_ from scratch for
 * the player, and exportVideo rebuilds the same three for the export. The views are laid out from
 * one another's frames, so the order of the init calls matters.
 */
#include "tools/audio/dub/QNDubVC.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>

#include "engine/media/PPVideoUtils.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "tools/common/QNWeakAction.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace {

constexpr double kButtonSide = 27;
constexpr double kSliderHeight = 45;
// The recording's name: the X's become this screen's own letters.
constexpr const char* kRecordingPattern = "dubbedSound-XXXXXX.caf";
// mkstemps needs this to find the X's, which must stand directly before the suffix. Change it
// together with the pattern's ending.
constexpr int kRecordingSuffixLength = 4;  // ".caf"

NSErrorPtr folderError(const std::string& reason) {
    return NSError::make(NSCocoaErrorDomain, 0, "The recording could not be started.", reason);
}

}  // namespace

// --- Temporary folder and settings ------------------------------------------

fs::path QNDubVC::dubFolder(NSErrorPtr* error) {
    // The system's temporary directory is shared: a fixed name there could be
    // planted or linked by another user, so the recording lives in a folder of ours.
    const fs::path folder = NSTemporaryDirectory() / ("quillon-" + std::to_string(::getuid()));
    // EEXIST is the normal case after the first run. It says only that something has this name, so
    // the checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = NSFileWriteErrorFromErrno(errno, folder);
        return {};
    }
    struct stat info {};
    // lstat does not follow links, so a link with this name fails the directory test even when it
    // points to a folder of this user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        if (error) *error = folderError("The temporary folder " + folder.string() + " is not the app's own.");
        return {};
    }
    // Ours, but opened to others (by hand, or an older umask): closed again.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        if (error) *error = NSFileWriteErrorFromErrno(errno, folder);
        return {};
    }
    // Reached only with a real directory owned by this user and closed to others. A mode of 0755
    // is tightened above (0755 & 0077 is 0055, not zero), while 0700 gives 0 and needs no chmod.
    // The failure paths return an empty path, which callers test for.
    return folder;
}

void QNDubVC::registerMicrophoneSetting() {
    // Keeps the settings entry single however often this is called. The entry's first function
    // asks the session at each call instead of keeping a copy, so it also follows a change made
    // elsewhere.
    static bool registered = false;
    if (registered) return;
    registered = true;
    AppSettingsViewController::registerPermission(
        {localized("Microphone"),
         [] { return AVAudioSession::sharedInstance().recordPermission() == AVAudioSessionRecordPermissionGranted; },
         [](bool granted) {
             AVAudioSession::sharedInstance().setRecordPermission(granted ? AVAudioSessionRecordPermissionGranted
                                                                          : AVAudioSessionRecordPermissionDenied);
         }});
}

QNDubVC::~QNDubVC() {
    // Stopped first: a recording under way would put its file back in place.
    if (audioRecorder_) audioRecorder_->stopAll();
    // The path is set only after recordingPath() has created the file, so this removes nothing but
    // this screen's own recording. The folder stays for the next use.
    if (!recordingPath_.empty()) ::unlink(recordingPath_.c_str());
}

std::string QNDubVC::recordingPath(NSErrorPtr* error) {
    // One file serves the screen for its whole life: later takes record to the same path, and the
    // destructor has a single file to remove. After a failure the member stays empty, so the next
    // press tries again.
    if (!recordingPath_.empty()) return recordingPath_;
    const fs::path folder = dubFolder(error);
    if (folder.empty()) return {};
    std::string path = (folder / kRecordingPattern).string();
    // mkstemps writes the chosen letters into path itself and creates the file, which reserves the
    // name. Only the name is needed, so the descriptor is closed again below.
    const int fd = ::mkstemps(path.data(), kRecordingSuffixLength);
    if (fd < 0) {
        if (error) *error = NSFileWriteErrorFromErrno(errno, folder / kRecordingPattern);
        return {};
    }
    ::close(fd);
    recordingPath_ = path;
    return recordingPath_;
}

// --- Set-up --------------------------------------------------------------------

void QNDubVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // Must come before initView: it empties allSubToolViews_, which initView fills again, and
    // creates the recorder that the buttons use.
    setupConfig();
    initView();
}

void QNDubVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture(localized("This tool needs a video with a picture."));
}

void QNDubVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // The new source already carries the voice: mixing it again would double it.
    audioURL_.reset();
    // Before the view is loaded there is nothing to rebuild; viewDidLoad does the same set-up
    // later with the new source.
    if (!isViewLoaded()) return;
    setupConfig();
    initView();
}

void QNDubVC::setupConfig() {
    // Volumes are factors from 0 to 1, while the sliders show 0 to 100. The 1 here has to match
    // the 100 that configValSlider sets.
    audioVolume_ = 1;
    bgAudioVolume_ = 1;
    // Empties only the list. The old views leave the screen when their init methods replace them.
    allSubToolViews_.clear();
    initRecorder();
}

void QNDubVC::initRecorder() {
    // stopAll detaches the old recorder first, so a take cut off here sends no finish report and
    // cannot set audioURL_ for the new source. As that report would also have cleared
    // playingForRecording_, the flag is reset by hand below.
    if (audioRecorder_) audioRecorder_->stopAll();
    audioRecorder_ = KKAudioRecorder::create();
    audioRecorder_->setRecorderDelegate(std::dynamic_pointer_cast<QNDubVC>(shared_from_this()));
    playingForRecording_ = false;
}

std::shared_ptr<UIButton> QNDubVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNDubVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNDubVC::exportVideo), titleStr());
    // The work area takes the toolbar's height, or 60 without one, so the toolbar has to exist by
    // now. initPlayerView comes last because it fills the space down to the sliders, which
    // initWorkAreaView creates.
    workAreaViewHeight_ = topToolbar() ? topToolbar()->height() : 60;
    initWorkAreaView();
    initPlayerView();
}

void QNDubVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    // Sits at the bottom, above the inset. With a screen height of 800, an inset of 34 and a
    // height of 60, its top is at 800 - 34 - 60 = 706. The picker then starts at 706 - 60 = 646
    // and the sliders at 706 - 45 = 661.
    workAreaView_ = std::make_shared<UIScrollView>(CGRectMake(0, screenHeight - bottomSafeAreaInset() - workAreaViewHeight_,
                                                              view()->bounds().size.width, workAreaViewHeight_));
    view()->addSubview(workAreaView_);
    initBtnToolbar();
    initTimeSectionViewWithAsset(srcAsset());
    initValSliders();
}

void QNDubVC::initBtnToolbar() {
    if (btnToolbar_) btnToolbar_->removeFromSuperview();
    btnToolbar_ = std::make_shared<UIScrollView>(workAreaView_->bounds());
    btnToolbar_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) btnToolbar_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView_->addSubview(btnToolbar_);

    const double width = btnToolbar_->width();
    const double height = btnToolbar_->height();
    // One gap goes with each of the five buttons, half of it at either end. A width of 375 gives
    // (375 - 135) / 5 = 48, so the buttons start at 24, 99, 174, 249 and 324, and the third is
    // centred on 187.5, the middle of the bar.
    const double gap = (width - 5 * kButtonSide) / 5;
    using Action = void (QNDubVC::*)();
    // The order is fixed: other methods pick buttons from toolButtons_ by index (0 section, 1
    // voice volume, 2 microphone, 3 background volume, 4 trash). The microphone has no action here
    // because it needs separate ones for press and release, added after the loop.
    const std::pair<const char*, Action> items[] = {{"btn_time", &QNDubVC::openTimeSectionPicker},
                                                    {"btn_vol_audio", &QNDubVC::openAudioVolSlider},
                                                    {"btn_microphone", nullptr},
                                                    {"btn_vol_video", &QNDubVC::openBgAudioVolSlider},
                                                    {"btn_trash", &QNDubVC::removeItem}};
    toolButtons_.clear();
    double x = gap / 2;
    for (const auto& [image, action] : items) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, (height - kButtonSide) / 2, kButtonSide, kButtonSide));
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        button->setAccessibilityLabel(image);
        if (action) button->addTarget(weakAction(*this, action), UIControlEventTouchUpInside);
        btnToolbar_->addSubview(button);
        toolButtons_.push_back(button);
        x = button->right() + gap;
    }
    auto& microphone = toolButtons_[2];
    // Touch-down, so recording starts with the press and lasts as long as the button is held.
    microphone->addTarget(weakAction(*this, &QNDubVC::startDubAction), UIControlEventTouchDown);
    // A finger lifted anywhere, or a touch taken away, ends the recording.
    microphone->addTarget(weakAction(*this, &QNDubVC::endDubAction),
                          UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    // Without sound in the source there is no background to set: mixAddedAudio does not read
    // bgAudioVolume_.
    toolButtons_[3]->setEnabled(PPVideoUtils::firstAudioTrack(srcAsset()) != nullptr);
    const auto& trash = toolButtons_[4];
    btnToolbar_->setContentSize(CGSizeMake(trash->right() + (height - kButtonSide) / 2, height));

    // The small buttons share one vertical position, so the trash button's bottom edge serves for
    // the others too. The x here is a placeholder until moveFuncIndicator sets it.
    activeFuncIndicator_ = std::make_shared<UIView>(CGRectMake(0, trash->bottom() + 2, kButtonSide, 1));
    activeFuncIndicator_->setBackgroundColor(UIColor::colorWithHexString("FFA500"));
    activeFuncIndicator_->setHidden(true);
    btnToolbar_->addSubview(activeFuncIndicator_);

    const double side = 0.8 * height;
    // Enlarged only after the loop, because the loop places the fourth button from this one's
    // right edge. With a height of 60 the side becomes 48, reaching from 163.5 to 211.5 on a 375
    // wide bar, clear of its neighbours at 126 and 249.
    microphone->setFrame(CGRectMake(0, 0, side, side));
    microphone->setCenter(CGPointMake(width / 2, height / 2));
}

void QNDubVC::initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset) {
    if (timeSectionView_) {
        timeSectionView_->removeFromSuperview();
        // Taken out of the list as well as off the screen, or showViews would go on handling a
        // picker that has been replaced.
        std::erase(allSubToolViews_, std::static_pointer_cast<UIView>(timeSectionView_));
    }
    timeSectionView_ = std::make_shared<QNSimpleVideoSectionPicker>(
        CGRectMake(0, workAreaView_->top() - workAreaView_->height(), workAreaView_->width(), workAreaView_->height()),
        asset);
    view()->addSubview(timeSectionView_);
    allSubToolViews_.push_back(timeSectionView_);
    timeSectionView_->show();
    // Shown and then hidden: the picker gets set up now, but appears only when its button calls
    // openTimeSectionPicker.
    timeSectionView_->setHidden(true);
    timeSectionView_->setOnReadyBlock(weakAction(*this, &QNDubVC::onReadyView));
    timeSectionView_->setOnChangingSectionStartTimeBlock(weakAction(*this, &QNDubVC::seekSectionStartTime));
    timeSectionView_->setOnChangingSectionEndTimeBlock(weakAction(*this, &QNDubVC::seekSectionEndTime));
    timeSectionView_->setDidEndEditingBlock(weakAction(*this, &QNDubVC::didEndEditingTime));
}

void QNDubVC::initValSliders() {
    // Walks over pointers to the two members, so that either slider left from an earlier set-up is
    // removed before new ones are made.
    for (auto* slider : {&audioVolumeSlider_, &bgAudioVolumeSlider_}) {
        if (!*slider) continue;
        (*slider)->removeFromSuperview();
        std::erase(allSubToolViews_, std::static_pointer_cast<UIView>(*slider));
    }
    const double width = view()->bounds().size.width;
    auto make = [&](void (QNDubVC::*changed)()) {
        // Both sliders get the same frame, 80% of the width and centred (x 37.5 and width 300 on a
        // 375 wide view), so no more than one may be visible at a time; showViews sees to that.
        auto slider = std::make_shared<ValueTrackingSlider>(
            CGRectMake((width - 0.8 * width) / 2, workAreaView_->top() - kSliderHeight, 0.8 * width, kSliderHeight));
        configValSlider(*slider);
        slider->addTarget(weakAction(*this, changed),
                          UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
        view()->addSubview(slider);
        allSubToolViews_.push_back(slider);
        return slider;
    };
    audioVolumeSlider_ = make(&QNDubVC::didChangedAudioVolSlider);
    bgAudioVolumeSlider_ = make(&QNDubVC::didChangedBgAudioVolSlider);
}

void QNDubVC::configValSlider(ValueTrackingSlider& slider) {
    slider.setMinimumValue(0);
    slider.setMaximumValue(100);
    slider.setValue(100);
    // Each change rebuilds the whole composition, so the value is taken when the finger lifts and
    // not during the drag.
    slider.setContinuous(false);
    slider.setMaxFractionDigitsDisplayed(0);
    slider.setPopUpViewAnimatedColors({UIColor::colorWithHexString("6495ed"), UIColor::colorWithHexString("000080")});
    slider.setFont(UIFont::fontWithName("GillSans", 0.4 * slider.height()));
    slider.setTextColor(UIColor::whiteColor());
    slider.setHidden(true);
}

void QNDubVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // Fills the space between the toolbar and the sliders. A toolbar ending at 60 and sliders
    // starting at 661 leave a height of 601.
    auto player = std::make_shared<KKVideoPlayerView>(
        CGRectMake(0, top, view()->bounds().size.width, audioVolumeSlider_->top() - top));
    player->updateAsset(srcAsset(), newVideoSize());
    player->setMyDelegate(std::dynamic_pointer_cast<QNDubVC>(shared_from_this()));
    setPlayerView(player);
    view()->addSubview(player);
}

// --- Panels --------------------------------------------------------------------

void QNDubVC::moveFuncIndicator(const std::shared_ptr<UIButton>& button) {
    // A null button hides the line; startDubAction uses this because the enlarged microphone
    // button is not marked.
    activeFuncIndicator_->setHidden(!button);
    if (button) activeFuncIndicator_->setX(button->x());
}

void QNDubVC::showViews(const std::shared_ptr<UIView>& shown) {
    std::vector<std::shared_ptr<UIView>> hidden;
    // Collects the other panels to be hidden, so opening one closes whichever was open. A new
    // panel has to be added to allSubToolViews_ to take part.
    for (const auto& view : allSubToolViews_)
        if (view != shown) hidden.push_back(view);
    QNActionBaseVC::showViews({shown}, hidden);
}

void QNDubVC::openTimeSectionPicker() {
    moveFuncIndicator(toolButtons_[0]);
    showViews(timeSectionView_);
}

void QNDubVC::openAudioVolSlider() {
    moveFuncIndicator(toolButtons_[1]);
    showViews(audioVolumeSlider_);
}

void QNDubVC::openBgAudioVolSlider() {
    moveFuncIndicator(toolButtons_[3]);
    showViews(bgAudioVolumeSlider_);
}

void QNDubVC::didChangedAudioVolSlider() {
    // Slider percent to factor: 35 becomes 0.35. The new volume is heard only through the rebuilt
    // audio mix, hence didEdited.
    audioVolume_ = audioVolumeSlider_->value() / 100.0;
    didEdited();
}

void QNDubVC::didChangedBgAudioVolSlider() {
    bgAudioVolume_ = bgAudioVolumeSlider_->value() / 100.0;
    didEdited();
}

// --- Section ---------------------------------------------------------------------

CMTime QNDubVC::mediaTime(double seconds) const {
    const auto scale = static_cast<int32_t>(timeScale());
    // A time scale that is not positive cannot form a valid CMTime, so 600 units per second stand
    // in for it.
    if (scale <= 0) return CMTimeMakeWithSeconds(seconds, 600);
    // The cast drops the fraction, so a time lands on the unit at or before it: at a scale of 600,
    // 2.5 s is exactly 1500, and 0.0333 s (19.98) becomes 19.
    return CMTimeMake(static_cast<CMTimeValue>(seconds * timeScale()), scale);
}

void QNDubVC::seekTo(double seconds) {
    if (playerView() && playerView()->player()) playerView()->seekToTime(mediaTime(seconds));
}

void QNDubVC::onReadyView() {
    if (playerView()) playerView()->stopAll();
}

void QNDubVC::seekSectionStartTime() { seekTo(timeSectionView_->sectionStartTime()); }

void QNDubVC::seekSectionEndTime() { seekTo(timeSectionView_->sectionEndTime()); }

void QNDubVC::didEndEditingTime() {
    // Returns the preview to the section's start, whichever end was moved, before the mix is
    // rebuilt for the new section.
    seekTo(timeSectionView_->sectionStartTime());
    didEdited();
}

// --- Recording -------------------------------------------------------------------

bool QNDubVC::checkRecordPermission() {
    AVAudioSession& session = AVAudioSession::sharedInstance();
    // Only a permission already granted lets this press record. If the user has not been asked
    // yet, the request goes out and the press ends without recording whatever the answer, so the
    // button has to be pressed again. A denial leads to the alert below the switch.
    switch (session.recordPermission()) {
    case AVAudioSessionRecordPermissionGranted: return true;
    case AVAudioSessionRecordPermissionUndetermined: session.requestRecordPermission([](bool) {}); return false;
    case AVAudioSessionRecordPermissionDenied: break;
    }
    unAuthorizedHandler();
    return false;
}

void QNDubVC::unAuthorizedHandler() { presentAccessDeniedAlert(localized("Microphone Access Denied")); }

void QNDubVC::startDubAction() {
    moveFuncIndicator(nullptr);
    // A press while recording (after a release the button missed) leaves the recording alone.
    if (audioRecorder_->isRecording()) return;
    if (!checkRecordPermission()) return;
    NSErrorPtr error;
    // Nothing has been started or changed in the player up to here, so a failure is just reported
    // and the preview stays as it was.
    const std::string path = recordingPath(&error);
    if (path.empty()) {
        reportError(error);
        return;
    }
    // The recorder replaces the file only once the new recording is complete.
    if (!audioRecorder_->recordPushed(path)) {
        reportError(audioRecorder_->error());
        return;
    }
    auto player = playerView() ? playerView()->player() : nullptr;
    // The recording already runs and goes on without a preview. playingForRecording_ stays false,
    // so the end of the recording has no playback to undo.
    if (!player) return;
    // The voice is later inserted at the section's start, so the preview has to start there too
    // for the words to match the picture they were spoken over.
    playerView()->setCurrTime(mediaTime(timeSectionView_->sectionStartTime()));
    if (player->rate() == 0) playerView()->play();
    // A player that was already running skipped play(), so it is moved to the section's start
    // explicitly.
    player->seekToTime(playerView()->currTime());
    player->setVolume(float(bgAudioVolume_));
    // Tells endPlaybackAfterRecording that the volume was changed and the preview must be stopped.
    playingForRecording_ = true;
}

void QNDubVC::endDubAction() {
    // A release also follows a press that never started recording, for example one that only
    // brought up the permission request.
    if (!audioRecorder_->isRecording()) return;
    audioRecorder_->stopPushed();  // reports through recorderDidFinishRecording
}

bool QNDubVC::respondsTo(KKRecorderDelegateMethod method) const {
    // Of the recorder's two optional reports only the finish is taken; level reports are not
    // wanted here.
    return method == KKRecorderDelegateMethod::RecorderDidFinishRecording;
}

void QNDubVC::recorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) {
    // On failure audioURL_ keeps its value, so an earlier take stays in the mix.
    if (successfully)
        audioURL_ = recorder.url();
    else
        reportError(recorder.error());
    // Done before didEdited, so the preview is stopped and back at full volume when the new
    // composition reaches it. Both steps also run after a failed recording.
    endPlaybackAfterRecording();
    didEdited();
}

void QNDubVC::endPlaybackAfterRecording() {
    if (!playingForRecording_) return;
    playingForRecording_ = false;
    if (!playerView()) return;
    // The player's own volume was lowered only for the recording. The lasting volumes are in
    // audioMix_, so leaving it lowered would reduce them a second time.
    if (auto player = playerView()->player()) player->setVolume(1);
    playerView()->stopAll();
}

void QNDubVC::removeItem() {
    moveFuncIndicator(toolButtons_[4]);
    stopSomething();
    // Set directly along with the sliders, because the slider handlers are attached to touch
    // events and those would rebuild the mix that is being thrown away.
    bgAudioVolume_ = 1;
    audioVolume_ = 1;
    audioVolumeSlider_->setValue(100);
    bgAudioVolumeSlider_->setValue(100);
    timeSectionView_->seekToStartTime(0);
    timeSectionView_->seekToEndTime(videoDuration());
    // Only forgets the take. The file stays at recordingPath_ for the next recording and is
    // deleted by the destructor.
    audioURL_.reset();
    if (!playerView()) return;
    // The composed preview and its two companions are cleared before the plain source is loaded,
    // so no old mix is applied to it.
    playerView()->setComposition(nullptr);
    playerView()->setVideoComposition(nullptr);
    playerView()->setAudioMix(nullptr);
    playerView()->updateAsset(srcAsset(), newVideoSize());
}

// --- Composition -----------------------------------------------------------------

void QNDubVC::didEdited() {
    // If there is nothing to compose, the player keeps what it was showing.
    if (!buildComposition() || !playerView()) return;
    playerView()->updateComposition(composition_, videoComposition_, audioMix_);
}

void QNDubVC::exportVideo() {
    // The take under way is not in audioURL_ yet, so an export now would go out without it.
    if (audioRecorder_->isRecording()) return;
    // Rebuilt here as well, so the export has the current volumes and section even if no edit has
    // built a composition yet.
    if (!buildComposition()) return;
    stopSomething();
    startExportWithAsset(composition_, videoComposition_, audioMix_);
}

bool QNDubVC::buildComposition() {
    stopSomething();
    // Always a new composition: the steps below only add tracks, so reusing the old one would
    // stack another copy of picture and sound on it.
    composition_ = AVMutableComposition::composition();
    auto videoTrack = PPVideoUtils::firstVideoTrack(srcAsset());
    if (videoTrack) {
        auto track = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
        track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, srcAsset()->duration()), videoTrack, kCMTimeZero, nullptr);
    }
    mixAudioTracks();
    // Comes after the tracks because it is built from the composition. A frame rate of 30 gives a
    // frame duration of 1/30 s.
    videoComposition_ = PPVideoUtils::uprightVideoComposition(composition_, videoTrack, videoSize(),
                                                              CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
    // False only when neither a picture nor any sound could be added; both callers then stop.
    return !composition_->tracks().empty();
}

void QNDubVC::mixAudioTracks() {
    // With sound in the source, the voice has to be fitted into it piece by piece; without it, the
    // voice is the only audio track.
    if (auto sound = PPVideoUtils::firstAudioTrack(srcAsset()))
        mixAddedAudioAndBgAudio(sound);
    else
        mixAddedAudio();
}

std::shared_ptr<AVAssetTrack> QNDubVC::recordedTrack() const {
    std::error_code error;
    // Returns null when nothing was recorded or the file is gone, and both mixing methods treat
    // that as no voice. The error_code form makes a failed check count as no file instead of
    // throwing.
    if (!audioURL_ || !fs::is_regular_file(*audioURL_, error)) return nullptr;
    return PPVideoUtils::firstAudioTrack(AVURLAsset::URLAssetWithURL(*audioURL_));
}

void QNDubVC::mixAddedAudioAndBgAudio(const std::shared_ptr<AVAssetTrack>& sourceSound) {
    audioMix_ = AVMutableAudioMix::audioMix();
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters;
    // Each piece gets its own track, because the volume is set through the parameters of a track
    // and pieces that overlap need different ones. The volume applies from the point where the
    // piece is inserted.
    auto addTrack = [&](const std::shared_ptr<AVAssetTrack>& from, CMTimeRange range, CMTime at, float volume) {
        auto track = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        track->insertTimeRange(range, from, at, nullptr);
        auto input = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
        input->setVolume(volume, at);
        parameters.push_back(input);
    };
    // Splits the sound at the section's ends S and E. For a 10 s source, a section from 2 to 6, a
    // 3 s voice and a background of 0.3: source 0 to 2 at full volume, voice 2 to 5, source 2 to 6
    // at 0.3, source 6 to 10 at full volume.
    const CMTime duration = srcAsset()->duration();
    CMTime S = mediaTime(timeSectionView_->sectionStartTime());
    CMTime E = mediaTime(timeSectionView_->sectionEndTime());
    // Keeps the section inside the source, so that no range below begins before zero or reaches
    // past the end.
    if (CMTimeCompare(S, kCMTimeZero) < 0) S = kCMTimeZero;
    if (CMTimeCompare(E, duration) > 0) E = duration;
    const CMTime L = CMTimeSubtract(E, S);
    // Skipped when the section starts at zero, as the piece before it would be empty. The piece
    // after it is skipped in the same way when E equals the duration.
    if (CMTimeCompare(S, kCMTimeZero) > 0) addTrack(sourceSound, CMTimeRangeMake(kCMTimeZero, S), kCMTimeZero, 1.0f);
    if (auto voice = recordedTrack()) {
        // A recording held past the section is cut at its length; a shorter one leaves the rest to the background.
        const CMTime voiceLength = CMTimeMinimum(L, CMTimeRangeGetEnd(voice->timeRange()));
        addTrack(voice, CMTimeRangeMake(kCMTimeZero, voiceLength), S, float(audioVolume_));
    }
    // A background of 0 adds no track at all, so the source is silent for the whole section, even
    // where the voice is shorter.
    if (bgAudioVolume_ > 0) addTrack(sourceSound, CMTimeRangeMake(S, L), S, float(bgAudioVolume_));
    // Read from E and inserted at E, so the rest of the sound stays in step with the picture.
    if (CMTimeCompare(E, duration) < 0) addTrack(sourceSound, CMTimeRangeFromTimeToTime(E, duration), E, 1.0f);
    audioMix_->setInputParameters(std::move(parameters));
}

void QNDubVC::mixAddedAudio() {
    // Created before the voice is looked up, so that without a recording an empty mix replaces the
    // one from an earlier build.
    audioMix_ = AVMutableAudioMix::audioMix();
    auto voice = recordedTrack();
    if (!voice) return;
    const CMTime S = mediaTime(timeSectionView_->sectionStartTime());
    // The shorter of section and recording: for a section from 2 to 6, a 3 s voice plays from 2 to
    // 5 and a 7 s voice is cut to 4 s.
    const CMTime L = CMTimeMinimum(mediaTime(timeSectionView_->sectionEndTime() - timeSectionView_->sectionStartTime()),
                                   CMTimeRangeGetEnd(voice->timeRange()));
    auto track = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, L), voice, S, nullptr);
    auto input = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
    input->setVolume(float(audioVolume_), S);
    audioMix_->setInputParameters({input});
}

void QNDubVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    // Playback is stopped as well, as this runs before the composition is rebuilt, exported or
    // removed.
    if (playerView()) playerView()->stopAll();
}
