/*
 * Repeats one section of the source a chosen number of times at a chosen speed, with or without
 * sound, and leaves the rest as it was. Four buttons open the section picker and the two sliders
 * or toggle the sound. Moving a control only updates the total time or seeks; letting go calls
 * didEdited, which rebuilds the composition and hands it to the player. playerHoldsEdit_ records
 * that the player has an edit, so the source can be put back before section edges are shown. Setup
 * runs in a fixed order, because each step reads sizes or views made by the one before.
 */
#include "tools/timeline/QNReplayVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

void QNReplayVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // The row heights set here are needed by the layout in initView.
    setupConfig();
    initView();
}

void QNReplayVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

// Returns every choice to its default for a new source: one play at normal speed, with sound only
// if the source has an audio track.
void QNReplayVC::setupConfig() {
    currReplayCount_ = 1;
    currReplayRate_ = 1.0;
    withAudio_ = PPVideoUtils::firstAudioTrack(srcAsset()) != nullptr;
    rowHeight_ = 45;
    // Two rows of 45 points: the controls use the upper one and the buttons the lower.
    workAreaViewHeight_ = 90;
    allSubToolViews_.clear();
    playerHoldsEdit_ = false;
}

void QNReplayVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!isViewLoaded()) return;
    setupConfig();
    initView();
}

std::shared_ptr<UIButton> QNReplayVC::doneButton() const {
    return topToolbar() ? topToolbar()->rightBtn() : nullptr;
}

// The player comes last, because its bottom edge is the top of the play count slider, which
// initWorkAreaView creates.
void QNReplayVC::initView() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    initTopToolbarWithAction(
        [weak] {
            if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) self->exportVideo();
        },
        titleStr());
    initWorkAreaView();
    initPlayerView();
}

void QNReplayVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    workAreaView_ = std::make_shared<UIScrollView>(CGRectMake(
        0, screenHeight - QNBaseVC::bottomSafeAreaInset() - workAreaViewHeight_, view()->bounds().size.width, workAreaViewHeight_));
    view()->addSubview(workAreaView_);
    initBtnToolbar();
    initValSliders();
    // Follows initValSliders, since it also gathers the sliders into allSubToolViews_.
    initTimeSectionView();
}

void QNReplayVC::initBtnToolbar() {
    if (btnToolbar_) btnToolbar_->removeFromSuperview();
    const double width = workAreaView_->bounds().size.width;
    btnToolbar_ = std::make_shared<UIScrollView>(CGRectMake(0, rowHeight_, width, rowHeight_));
    btnToolbar_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) btnToolbar_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView_->addSubview(btnToolbar_);

    const double side = 0.6 * rowHeight_;
    // Each button gets an equal share of the width, with half a gap at either end. For a width of
    // 360 and a row of 45, the side is 27 and the gap 63, so the first button starts at 31.5 and
    // the last ends at 328.5.
    const double gap = (width - 4 * side) / 4;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    using Action = void (QNReplayVC::*)();
    // The order matters beyond layout: the open methods take their button from toolButtons_ by
    // index 0 to 2, and the last entry is kept as the sound button.
    const std::pair<const char*, Action> items[] = {{"btn_time", &QNReplayVC::openTimeSectionPicker},
                                                    {"btn_loop", &QNReplayVC::openPlayCountSlider},
                                                    {"btn_speed", &QNReplayVC::openPlayRateSlider},
                                                    {"btn_vol_audio", &QNReplayVC::clearAudio}};
    toolButtons_.clear();
    double x = gap / 2;
    for (const auto& [image, action] : items) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, (rowHeight_ - side) / 2, side, side));
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        button->setAccessibilityLabel(image);
        // The init-capture copies the member pointer, because C++17 does not let a lambda capture
        // a structured binding by its plain name.
        button->addTarget(
            [weak, action = action](UIControl&, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) (self.get()->*action)();
            },
            UIControlEventTouchUpInside);
        btnToolbar_->addSubview(button);
        toolButtons_.push_back(button);
        x = button->right() + gap;
    }
    clearAudioBtn_ = toolButtons_.back();
    btnToolbar_->setContentSize(CGSizeMake(clearAudioBtn_->right() + 9, rowHeight_));
    // Without an audio track there is nothing to switch, and withAudio_ is already false, so the
    // button shows the silent image and stays disabled.
    if (!PPVideoUtils::firstAudioTrack(srcAsset())) clearAudioBtn_->setEnabled(false);
    updateClearAudioBtn();

    activeFuncIndicator_ = std::make_shared<UIView>(CGRectMake(0, clearAudioBtn_->bottom() + 2, side, 1));
    // A line as wide as a button, 2 points below it: with a row of 45 the buttons end at 36 and
    // the line sits at 38. It stays hidden until a tool is first chosen.
    activeFuncIndicator_->setBackgroundColor(UIColor::colorWithHexString("FFA500"));
    activeFuncIndicator_->setHidden(true);
    btnToolbar_->addSubview(activeFuncIndicator_);
}

void QNReplayVC::initValSliders() {
    // The sliders are children of the screen's view and not of the work area, so removing the old
    // work area does not remove them.
    for (auto* slider : {&playCountSlider_, &playRateSlider_}) {
        if (*slider) (*slider)->removeFromSuperview();
    }
    const double width = view()->bounds().size.width;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Builds a hidden slider over the upper row. Its two member functions are called through a
    // weak reference: one on each value change, the other at each way a touch can end, so a
    // cancelled drag is applied as well.
    auto make = [&](float minimum, float maximum, float value, void (QNReplayVC::*changing)(),
                    void (QNReplayVC::*changed)()) {
        auto slider = std::make_shared<ValueTrackingSlider>(
            CGRectMake(0.1 * width, workAreaView_->top(), 0.8 * width, rowHeight_));
        slider->setMaxFractionDigitsDisplayed(0);
        slider->setPopUpViewAnimatedColors({UIColor::colorWithHexString("6495ed"), UIColor::colorWithHexString("000080")});
        slider->setFont(UIFont::fontWithName("GillSans", 0.4 * rowHeight_));
        slider->setTextColor(UIColor::whiteColor());
        slider->setMinimumValue(minimum);
        slider->setMaximumValue(maximum);
        slider->setValue(value);
        slider->addTarget(
            [weak, changing](UIControl&, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) (self.get()->*changing)();
            },
            UIControlEventValueChanged);
        slider->addTarget(
            [weak, changed](UIControl&, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) (self.get()->*changed)();
            },
            UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
        slider->addTarget(
            [weak](UIControl&, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) self->startChanging();
            },
            UIControlEventTouchDown);
        slider->setHidden(true);
        view()->addSubview(slider);
        return slider;
    };
    // The count runs from 1 to 10 and the rate from 0.1 to 5. The rate never reaches zero, which
    // the divisions by currReplayRate_ depend on.
    playCountSlider_ = make(1, 10, 1, &QNReplayVC::onChangingPlayCount, &QNReplayVC::didChangedPlayCount);
    playRateSlider_ = make(0.1f, 5.0f, 1.0f, &QNReplayVC::onChangingPlayRate, &QNReplayVC::didChangedPlayRate);
    // Only the rate slider takes its popup text from sliderStringForValue, as it needs a decimal
    // that the zero fraction digits set in make would drop.
    playRateSlider_->setDataSource(std::dynamic_pointer_cast<QNReplayVC>(shared_from_this()));
}

void QNReplayVC::initTimeSectionView() {
    if (timeSectionView_) timeSectionView_->removeFromSuperview();
    // The picker is taller than its row: 0.6 of 90 is 54 against 45. Its bottom is aligned with
    // the top of the button row, so it reaches 9 points above the work area.
    const double height = 0.6 * workAreaViewHeight_;
    timeSectionView_ = std::make_shared<QNSimpleVideoSectionPicker>(
        CGRectMake(0, workAreaView_->top() + rowHeight_ - height, workAreaView_->bounds().size.width, height),
        srcAsset());
    view()->addSubview(timeSectionView_);
    timeSectionView_->show();
    timeSectionView_->setHidden(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Turns a member function into a picker block that does nothing once the screen is gone.
    auto call = [weak](void (QNReplayVC::*method)()) {
        return [weak, method](QNSimpleVideoSectionPicker&) {
            if (auto self = std::dynamic_pointer_cast<QNReplayVC>(weak.lock())) (self.get()->*method)();
        };
    };
    timeSectionView_->setOnReadyBlock(call(&QNReplayVC::onReadyView));
    timeSectionView_->setOnChangingSectionStartTimeBlock(call(&QNReplayVC::seekSectionStartTime));
    timeSectionView_->setOnChangingSectionEndTimeBlock(call(&QNReplayVC::seekSectionEndTime));
    timeSectionView_->setDidEndEditingBlock(call(&QNReplayVC::didEndEditingTime));
    // Rebuilt with the picker, so that showSubTool does not go on working with replaced views.
    allSubToolViews_ = {timeSectionView_, playCountSlider_, playRateSlider_};
}

void QNReplayVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    auto player = std::make_shared<KKVideoPlayerView>(
        CGRectMake(0, top, view()->bounds().size.width, playCountSlider_->top() - top));
    player->updateAsset(srcAsset(), newVideoSize());
    player->setMyDelegate(std::dynamic_pointer_cast<QNReplayVC>(shared_from_this()));
    setPlayerView(player);
    view()->addSubview(player);
    // The new player starts on the plain source, whatever the old one held.
    playerHoldsEdit_ = false;
}

void QNReplayVC::moveFuncIndicator(const std::shared_ptr<UIButton>& button) {
    activeFuncIndicator_->setHidden(false);
    activeFuncIndicator_->setX(button->x());
}

// Shows one control and hides the others in the list, so at most one of them occupies the upper
// row.
void QNReplayVC::showSubTool(const std::shared_ptr<UIView>& shown) {
    std::vector<std::shared_ptr<UIView>> hidden;
    for (const auto& view : allSubToolViews_)
        if (view != shown) hidden.push_back(view);
    showViews({shown}, hidden);
}

void QNReplayVC::openTimeSectionPicker() {
    moveFuncIndicator(toolButtons_[0]);
    if (!timeSectionView_) initTimeSectionView();
    showSubTool(timeSectionView_);
}

void QNReplayVC::openPlayCountSlider() {
    moveFuncIndicator(toolButtons_[1]);
    showSubTool(playCountSlider_);
}

void QNReplayVC::openPlayRateSlider() {
    moveFuncIndicator(toolButtons_[2]);
    showSubTool(playRateSlider_);
}

void QNReplayVC::updateClearAudioBtn() {
    clearAudioBtn_->setImage(UIImage::imageNamed(withAudio_ ? "btn_vol_audio" : "btn_vol_no"), UIControlStateNormal);
    clearAudioBtn_->setAccessibilityLabel(withAudio_ ? "btn_vol_audio" : "btn_vol_no");
}

void QNReplayVC::clearAudio() {
    // Read before didEdited, which stops the player while rebuilding; playback is resumed at the
    // end only if it was running.
    const bool wasPlaying = playerView() && playerView()->player() && playerView()->player()->rate() > 0;
    moveFuncIndicator(clearAudioBtn_);
    withAudio_ = !withAudio_;
    didEdited();
    updateClearAudioBtn();
    if (wasPlaying) playerView()->play();
}

// Puts the plain source back into the player and drops both compositions. It does nothing if the
// source is already there, so repeated calls do not reload the asset.
void QNReplayVC::giveSourceBack() {
    // Section edges are source times: an edited item would show another frame.
    if (!playerHoldsEdit_ || !playerView()) return;
    playerView()->setComposition(nullptr);
    playerView()->setVideoComposition(nullptr);
    playerView()->updateAsset(srcAsset(), newVideoSize());
    playerHoldsEdit_ = false;
}

void QNReplayVC::onReadyView() {
    if (!playerView()) return;
    playerView()->stopAll();
    giveSourceBack();
}

// Seeks in the source's own timescale, so 1.5 s at 600 becomes 900/600. If the timescale truncates
// to zero, 600 is used instead.
void QNReplayVC::seekTo(double seconds) {
    if (!playerView() || !playerView()->player()) return;
    const auto scale = static_cast<int32_t>(timeScale());
    playerView()->seekToTime(scale > 0 ? CMTimeMake(static_cast<CMTimeValue>(seconds * timeScale()), scale)
                                       : CMTimeMakeWithSeconds(seconds, 600));
}

void QNReplayVC::seekSectionStartTime() {
    if (playerView()) playerView()->stopAll();
    seekTo(timeSectionView_->sectionStartTime());
    updateTotalTime();
}

void QNReplayVC::seekSectionEndTime() {
    if (playerView()) playerView()->stopAll();
    seekTo(timeSectionView_->sectionEndTime());
    updateTotalTime();
}

// The seek to the section's start suits both items: the edit leaves everything before the section
// unchanged, so that time means the same frame in source and composition.
void QNReplayVC::didEndEditingTime() {
    seekTo(timeSectionView_->sectionStartTime());
    updateTotalTime();
    didEdited();
}

// The sliders do not seek to source times, so unlike onReadyView this leaves the edit in the
// player.
void QNReplayVC::startChanging() {
    if (playerView()) playerView()->resetAll();
}

void QNReplayVC::onChangingPlayCount() {
    // Truncation means a count is reached only when the slider passes it: 3.9 still gives 3, and
    // 10 needs the far end. The slider's minimum of 1 keeps the count from becoming zero.
    currReplayCount_ = static_cast<int>(std::trunc(playCountSlider_->value()));
    updateTotalTime();
}

// Reads the slider again at the release and rebuilds even when the count is the same as before.
void QNReplayVC::didChangedPlayCount() {
    currReplayCount_ = static_cast<int>(std::trunc(playCountSlider_->value()));
    didEdited();
}

void QNReplayVC::onChangingPlayRate() {
    currReplayRate_ = playRateSlider_->value();
    updateTotalTime();
}

void QNReplayVC::didChangedPlayRate() {
    currReplayRate_ = playRateSlider_->value();
    didEdited();
}

std::optional<std::string> QNReplayVC::sliderStringForValue(ValueTrackingSlider&, float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::string(text);
}

void QNReplayVC::updateTotalTime() {
    if (!playerView() || !timeSectionView_) return;
    const double start = timeSectionView_->sectionStartTime(), end = timeSectionView_->sectionEndTime();
    // The section's length is divided by the rate and multiplied by the count. For a 10 s source
    // with 2 s to 5 s played three times at x2, this is 2 + 1.5 * 3 + 5 = 11.5 s.
    playerView()->updateTotalTime(start + (end - start) / currReplayRate_ * currReplayCount_ + (videoDuration() - end));
}

// Every finished edit comes through here. The flag is set after the hand-over, so the next touch
// on the picker knows it has to give the source back.
void QNReplayVC::didEdited() {
    buildComposition();
    if (!playerView()) return;
    playerView()->updateComposition(composition_, videoComposition_);
    playerHoldsEdit_ = true;
}

// Lays out one track in two passes: first the part before the section, the copies and the rest,
// all at source speed, then a scaling of each copy. Picture and sound run through the same
// arithmetic, which keeps them aligned. A missing source track is skipped.
void QNReplayVC::addCompositionTrack(const std::shared_ptr<AVAssetTrack>& source, const std::string& mediaType) {
    if (!source) return;
    const double scale = timeScale();
    // A smaller scale would truncate to a timescale of zero, which makes no valid time.
    if (scale < 1) return;
    const auto timescale = static_cast<CMTimeScale>(std::trunc(scale));
    auto timeOf = [&](double seconds) {
        return CMTimeMake(static_cast<CMTimeValue>(std::trunc(std::max(0.0, seconds) * scale)), timescale);
    };
    const CMTime S = timeOf(timeSectionView_->sectionStartTime());
    const CMTime E = timeOf(timeSectionView_->sectionEndTime());
    const CMTime L = CMTimeSubtract(E, S);
    // An empty section returns before a track is added, so the composition can end up with no
    // tracks; exportVideo checks for that.
    if (L.value <= 0) return;
    const CMTime duration = srcAsset()->duration();
    auto track = composition_->addMutableTrackWithMediaType(mediaType, kCMPersistentTrackID_Invalid);
    // A section that starts at zero has nothing before it, so no empty range is inserted.
    if (S.value != 0) track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, S), source, kCMTimeZero, nullptr);
    CMTime cursor = S;
    for (int i = 0; i < currReplayCount_; ++i) {
        // The copies are laid end to end: at 600 ticks a second, a section from 1200 to 3000
        // played three times goes in at 1200, 3000 and 4800, and the rest of the source follows at
        // 6600.
        track->insertTimeRange(CMTimeRangeMake(S, L), source, cursor, nullptr);
        cursor = CMTimeAdd(cursor, L);
    }
    // Only a real remainder: a section to the end adds no empty range.
    if (CMTimeCompare(duration, E) > 0)
        track->insertTimeRange(CMTimeRangeFromTimeToTime(E, duration), source, cursor, nullptr);
    // At least one tick, so a tiny section at x5 still keeps a frame.
    const CMTime scaled = CMTimeMake(std::max<CMTimeValue>(1, static_cast<CMTimeValue>(std::trunc(L.value / currReplayRate_))),
                                     timescale);
    CMTime c = S;
    for (int i = 0; i < currReplayCount_; ++i) {
        track->scaleTimeRange(CMTimeRangeMake(c, L), scaled);
        // Scaling a copy shifts all that follows it, so the next one begins after the scaled
        // length and not after L. In the same example at x2, 1800 ticks become 900 and the copies
        // start at 1200, 2100 and 3000. Stepping by L would scale the wrong stretch.
        c = CMTimeAdd(c, scaled);
    }
}

void QNReplayVC::buildComposition() {
    // The player is stopped before the composition it may be playing is replaced.
    stopSomething();
    composition_ = AVMutableComposition::composition();
    auto videoTrack = PPVideoUtils::firstVideoTrack(srcAsset());
    addCompositionTrack(videoTrack, AVMediaTypeVideo);
    // Sound is silenced by leaving its track out, so the exported composition has no audio track
    // either.
    if (withAudio_) addCompositionTrack(PPVideoUtils::firstAudioTrack(srcAsset()), AVMediaTypeAudio);
    videoComposition_ = PPVideoUtils::uprightVideoComposition(composition_, videoTrack, videoSize(),
                                                              CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
}

void QNReplayVC::exportVideo() {
    // Builds afresh from the current choices, so Done also works when nothing has been edited: the
    // result is then the section played once at normal speed.
    buildComposition();
    if (!composition_ || composition_->tracks().empty()) return;
    stopSomething();
    startExportWithAsset(composition_, videoComposition_, nullptr);
}

// Also used by buildComposition and exportVideo, so whatever is added here runs at every rebuild.
// The player may not exist yet when it is called.
void QNReplayVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}
