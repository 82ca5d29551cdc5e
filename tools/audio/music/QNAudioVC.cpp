/*
 * Runs the Audio tool's screen: a list of clips with one numbered tab each, and controls that edit
 * the active clip. The active clip is the same object as its entry in the list, so an edit through
 * it is what the next build reads. Edit handlers change the clip and then reset the player; the
 * composition is rebuilt in onReadyPlay, and once more on export. Clips and tabs sit in two
 * vectors with the same order, matched by sequence number. The trimmer has its own playback, which
 * is stopped wherever the player or another control takes over.
 */
#include "tools/audio/music/QNAudioVC.h"

#include <algorithm>
#include <chrono>

#include "engine/media/PPAudioUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/audio/music/QNAudioMixBuilder.h"
#include "tools/audio/soundlib/QNAudioSectionPicker.h"
#include "tools/audio/soundlib/QNAudioTrimmer.h"
#include "tools/common/QNWeakAction.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace {

UIColorPtr tabNormalBgColor() { return UIColor::colorWithRed(240 / 255.0, 238 / 255.0, 215 / 255.0, 1); }
UIColorPtr tabSelectedBgColor() { return UIColor::colorWithRed(1, 0.5, 0, 1); }

// Controls owned by the screen hold these callbacks, so a strong pointer would keep the screen
// alive in a cycle. Callers must test the result, which is null once the screen is gone.
std::function<std::shared_ptr<QNAudioVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNAudioVC>(weak.lock()); };
}

}  // namespace

QNAudioVC::~QNAudioVC() = default;

// Forgets the clips, their tabs and the trimmer, whose sound belonged to one of them. The base
// runs first, before rowHeight_ is read for the tab size. lastSequence_ is left alone, so new
// clips never reuse an earlier number.
void QNAudioVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    allAudiosInfo_.clear();
    allTabViewCells_.clear();
    currActiveAudioInfo_.reset();
    tabW_ = 0.8 * rowHeight_;
    if (audioTrimmer_) {
        audioTrimmer_->stopPlay();
        audioTrimmer_->removeFromSuperview();
        audioTrimmer_.reset();
    }
}

// The order is relied on elsewhere: the handlers move the indicator to toolbarButtons() by index,
// 0 for the cut to 5 for the trash, and initView disables index 3. Reordering this list means
// changing those indexes too.
std::vector<QNToolFrameVC::ToolButton> QNAudioVC::toolButtons() {
    return {{"btn_cut", weakAction(*this, &QNAudioVC::openAudioSectionPicker)},
            {"btn_time", weakAction(*this, &QNAudioVC::openTimeSectionPicker)},
            {"btn_vol_audio", weakAction(*this, &QNAudioVC::adjustAudioVol)},
            {"btn_vol_video", weakAction(*this, &QNAudioVC::adjustVideoVol)},
            {"btn_copy", weakAction(*this, &QNAudioVC::copyAudio)},
            {"btn_trash", weakAction(*this, &QNAudioVC::removeAudio)}};
}

double QNAudioVC::workAreaTop() const { return workAreaView()->frame().origin.y; }

// The work area has to exist before the tool bar, the tabs and the player are laid out, since
// their positions come from its frame.
void QNAudioVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNAudioVC::renderAudios), titleStr());
    initWorkAreaView();
    // The clip tool bar is the upper row; the tabs take the lower one.
    btnToolbar()->setFrame(CGRectMake(0, 0, workAreaView()->bounds().size.width, rowHeight_));
    // The clip tools have nothing to act on yet; refreshTabView shows the bar once the list has a
    // clip.
    btnToolbar()->setHidden(true);
    // The video's volume can only be adjusted when the source has a sound track.
    toolbarButtons()[3]->setEnabled(PPVideoUtils::firstAudioTrack(srcAsset()) != nullptr);
    initTabView();
    initSoundLibPickerView();
    // This edge is also the top of the trimmer, which is 0.6 of the work area's height and stands
    // directly on the work area.
    initPlayerViewAbove(workAreaTop() - 0.6 * workAreaViewHeight_);
}

// Replaces the sliders of an earlier setup. They run from 0 to 100 while clips store 0 to 1, so 40
// on the slider is a volume of 0.4. The target fires when the finger lifts inside the slider, so a
// drag causes one rebuild rather than a stream of them.
void QNAudioVC::initValSliders() {
    removeSubToolView(audioVolumeSlider_);
    removeSubToolView(bgAudioVolumeSlider_);
    const double W = view()->bounds().size.width;
    auto self = weakScreen(shared_from_this());
    audioVolumeSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    bgAudioVolumeSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    for (const auto& slider : {audioVolumeSlider_, bgAudioVolumeSlider_}) {
        configIntValSlider(*slider, 0, 100, 100);
        slider->setFrame(CGRectMake(0.1 * W, workAreaTop() - rowHeight_, 0.8 * W, rowHeight_));
        view()->addSubview(slider);
        addSubToolView(slider);
    }
    audioVolumeSlider_->addTarget([self](UIControl& control, UIControlEvents) {
        if (auto screen = self()) screen->didChangedAudioVolume(static_cast<UISlider&>(control).value());
    }, UIControlEventTouchUpInside);
    bgAudioVolumeSlider_->addTarget([self](UIControl& control, UIControlEvents) {
        if (auto screen = self()) screen->didChangedBgAudioVolume(static_cast<UISlider&>(control).value());
    }, UIControlEventTouchUpInside);
}

void QNAudioVC::initTabView() {
    const double width = workAreaView()->bounds().size.width;
    tabView_ = std::make_shared<UIScrollView>(CGRectMake(0, rowHeight_, width, rowHeight_));
    if (topToolbar()) tabView_->setBackgroundColor(topToolbar()->backgroundColor());
    tabView_->setShowsHorizontalScrollIndicator(false);
    workAreaView()->addSubview(tabView_);
    // The gap centres a tab in its row: with a row of 50, tabs are 40 wide and the gap is 5.
    const double g = (rowHeight_ - tabW_) / 2;
    addBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addBtn_->setFrame(CGRectMake(g, g, tabW_, tabW_));
    addBtn_->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    addBtn_->setShowsTouchWhenHighlighted(true);
    addBtn_->addTarget(weakAction(*this, &QNAudioVC::addAudio), UIControlEventTouchUpInside);
    setLineForBtn(addBtn_);
    tabView_->addSubview(addBtn_);
}

// The panel spans from the top of the top toolbar to the bottom of the work area, and starts out
// hidden. A panel from an earlier setup is taken away first so that they do not pile up.
void QNAudioVC::initSoundLibPickerView() {
    if (soundLibPickerView_) soundLibPickerView_->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->frame().origin.y : 0;
    const double bottom = CGRectGetMaxY(workAreaView()->frame());
    soundLibPickerView_ = PPSoundLibPickerView::create(CGRectMake(0, top, view()->bounds().size.width, bottom - top));
    soundLibPickerView_->pickerDelegate = std::dynamic_pointer_cast<PPSoundLibPickerDelegate>(shared_from_this());
    view()->addSubview(soundLibPickerView_);
    showAudioPickerView(false);
}

void QNAudioVC::showAudioPickerView(bool show) {
    soundLibPickerView_->setHidden(!show);
    if (show) view()->bringSubviewToFront(soundLibPickerView_);
    else view()->sendSubviewToBack(soundLibPickerView_);
}

// Both sources of sound are silenced before the library opens over them.
void QNAudioVC::addAudio() {
    if (audioTrimmer_) audioTrimmer_->stopPlay();
    if (playerView()) playerView()->stopAll();
    showAudioPickerView(true);
}

void QNAudioVC::didSelected(PPSoundLibPickerView& panel) {
    showAudioPickerView(false);
    newAudioInfoWithURL(panel.selectedSoundURL());
}

void QNAudioVC::didCanceled(PPSoundLibPickerView&) { showAudioPickerView(false); }

// Adds a clip that uses the whole sound, placed from the start of the video, and opens the trimmer
// on it. A 30 s sound over a 12 s video gets the trim 0 to 30 and the placement 0 to 12. Returns
// false with a message when the sound is unusable, and false without one when the list is full.
bool QNAudioVC::newAudioInfoWithURL(const std::string& url) {
    const double duration = PPAudioUtils::durationOfAudio(url);
    // Written as a negation so that a duration that is not a number is refused along with zero and
    // negative ones. The track test is the same one the builder uses to leave clips out.
    if (!(duration > 0) || !PPVideoUtils::firstAudioTrack(AVURLAsset::URLAssetWithURL(url))) {
        ProgressHUD::showErrorWithStatus(QNAppCommon::getLocalizedString("No audio in the video."));
        return false;
    }
    if (allAudiosInfo_.size() >= kMaxNum) return false;
    auto info = std::make_shared<QNAudioInfo>();
    info->audioURL = url;
    info->startTimeTrimmed = 0;
    info->endTimeTrimmed = duration;
    info->startTimeInBg = 0;
    info->endTimeInBg = std::min(duration, CMTimeGetSeconds(srcAsset()->duration()));
    info->volume = 1;
    info->volumeOfBg = 1;
    // This makes the clip active, which openAudioSectionPicker needs, as it builds the trimmer
    // from the active clip.
    handleNewAudioInfo(info);
    openAudioSectionPicker();
    return true;
}

// Shared by new clips and copies: gives the clip its identity and its tab, makes it active and
// refreshes the preview. The frame taken from the add button is provisional, since refreshTabView
// lays out the whole row.
void QNAudioVC::handleNewAudioInfo(const QNAudioInfoPtr& info) {
    auto tab = std::make_shared<QNTabViewCell>(addBtn_->frame());
    tab->setBackgroundColor(tabNormalBgColor());
    tab->setTextAlignment(NSTextAlignmentCenter);
    tab->setUserInteractionEnabled(true);
    // Two clips made in one millisecond still get distinct identities.
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch()).count());
    // Also covers a clock that was set back: with 5000 as the last number and a clock at 4990, the
    // clip gets 5001.
    lastSequence_ = std::max(now, lastSequence_ + 1);
    info->sequence = lastSequence_;
    tab->setSequence(lastSequence_);
    auto self = weakScreen(shared_from_this());
    const uint64_t sequence = lastSequence_;
    // The tap carries the sequence rather than the position, because positions shift when a clip
    // is removed.
    tab->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self, sequence](UIGestureRecognizer&) {
        if (auto screen = self()) screen->tapTabLabel(sequence);
    }));
    tabView_->addSubview(tab);
    allAudiosInfo_.push_back(info);
    allTabViewCells_.push_back(tab);
    // Has to follow the two pushes, as the highlighting walks the tab list and would miss a tab
    // that is not in it yet.
    setCurrActiveAudioInfo(info);
    refreshTabView();
    handleAfterValueChange();
}

// A number that is no longer in the list does nothing.
void QNAudioVC::tapTabLabel(uint64_t sequence) {
    for (const auto& info : allAudiosInfo_)
        if (info->sequence == sequence) setCurrActiveAudioInfo(info);
}

// Makes a clip the target of the controls, colours its tab and loads its values. A null clip only
// hides the tool bar and leaves the active clip as it was.
void QNAudioVC::setCurrActiveAudioInfo(const QNAudioInfoPtr& info) {
    if (!info) {
        btnToolbar()->setHidden(true);
        return;
    }
    currActiveAudioInfo_ = info;
    for (const auto& tab : allTabViewCells_)
        tab->setBackgroundColor(tab->sequence() == info->sequence ? tabSelectedBgColor() : tabNormalBgColor());
    updateAudioToolbar();
    // A trimmer is made for one sound, so a visible one is replaced when the clip changes. A
    // hidden one can wait, because openAudioSectionPicker makes a new one anyway.
    if (audioTrimmer_ && !audioTrimmer_->isHidden()) {
        initAudioTrimmer(info->audioURL);
        audioTrimmer_->audioSectionPicker()->seekToStartTime(info->startTimeTrimmed);
        audioTrimmer_->audioSectionPicker()->seekToEndTime(info->endTimeTrimmed);
    }
}

// Needs an active clip, as it dereferences it without a test. Controls that have not been made yet
// are passed over.
void QNAudioVC::updateAudioToolbar() {
    const auto& info = *currActiveAudioInfo_;
    if (timeSectionView()) {
        timeSectionView()->seekToStartTime(info.startTimeInBg);
        timeSectionView()->seekToEndTime(info.endTimeInBg);
    }
    if (audioTrimmer_) {
        audioTrimmer_->audioSectionPicker()->seekToStartTime(info.startTimeTrimmed);
        audioTrimmer_->audioSectionPicker()->seekToEndTime(info.endTimeTrimmed);
    }
    if (audioVolumeSlider_) audioVolumeSlider_->setValue(static_cast<float>(info.volume * 100));
    if (bgAudioVolumeSlider_) bgAudioVolumeSlider_->setValue(static_cast<float>(info.volumeOfBg * 100));
}

// Lays the tabs out from the left with the add button after the last. With a gap of 5 and tabs of
// 40 the centres are 25, 70, 115, and so on. Must run after each change in the number of clips.
void QNAudioVC::refreshTabView() {
    const double g = (rowHeight_ - tabW_) / 2;
    for (size_t i = 0; i < allTabViewCells_.size(); ++i) {
        auto& tab = *allTabViewCells_[i];
        tab.setFrame(CGRectMake(0, g, tabW_, tabW_));
        tab.setCenter({g + tabW_ / 2 + double(i) * (g + tabW_), g + tabW_ / 2});
        // The label is the position, not the identity: after the first clip is removed, the second
        // becomes 1.
        tab.setText(std::to_string(i + 1));
    }
    const double addCenter = allTabViewCells_.empty() ? g + tabW_ / 2 : allTabViewCells_.back()->center().x + tabW_ + g;
    addBtn_->setCenter({addCenter, g + tabW_ / 2});
    addBtn_->setHidden(allAudiosInfo_.size() >= kMaxNum);
    const double width = tabView_->bounds().size.width;
    // With the add button hidden at the limit, the content ends at its left edge, one gap after
    // the last tab.
    const double edge = addBtn_->isHidden() ? addBtn_->frame().origin.x : CGRectGetMaxX(addBtn_->frame());
    if (CGRectGetMaxX(addBtn_->frame()) > width) {
        tabView_->setContentSize(CGSizeMake(edge, rowHeight_));
        // Scrolls to the end of the row: an edge at 340 in a width of 320 gives an offset of 20.
        // With the add button hidden the edge can fall short of the width, and the maximum then
        // keeps the offset at 0.
        tabView_->setContentOffset(CGPointMake(std::max(0.0, edge - width), 0));
    } else {
        tabView_->setContentSize(CGSizeMake(width, rowHeight_));
        tabView_->setContentOffset(CGPointMake(0, 0));
    }
    btnToolbar()->setHidden(allAudiosInfo_.empty());
}

// Replaces any earlier trimmer, stopping its sound first. The new one does not know the clip's
// trim, so callers set its start and end afterwards.
void QNAudioVC::initAudioTrimmer(const std::string& url) {
    if (audioTrimmer_) {
        audioTrimmer_->stopPlay();
        removeSubToolView(audioTrimmer_);
    }
    const double W = view()->bounds().size.width;
    const double height = 0.6 * workAreaViewHeight_;
    audioTrimmer_ = QNAudioTrimmer::create(CGRectMake(0.05 * W, workAreaTop() - height, 0.9 * W, height), url);
    view()->addSubview(audioTrimmer_);
    addSubToolView(audioTrimmer_);
    auto self = weakScreen(shared_from_this());
    // The counterpart of onStartPlay: whichever of trimmer and player starts silences the other.
    audioTrimmer_->setStartPlayBlock([self](QNAudioTrimmer&) {
        if (auto screen = self(); screen && screen->playerView()) screen->playerView()->stopAll();
    });
    auto& picker = *audioTrimmer_->audioSectionPicker();
    // Moving either end of the section stops the trimmer, whose playback would still follow the
    // old range.
    auto silence = [self](QNAudioSectionPicker&) {
        if (auto screen = self(); screen && screen->audioTrimmer_) screen->audioTrimmer_->stopPlay();
    };
    picker.setOnChangingSectionStartTimeBlock(silence);
    picker.setOnChangingSectionEndTimeBlock(silence);
    picker.setDidEndEditingBlock([self](QNAudioSectionPicker& section) {
        auto screen = self();
        if (!screen) return;
        if (screen->audioTrimmer_) screen->audioTrimmer_->stopPlay();
        screen->didEndEditingAudioTime(section.sectionStartTime(), section.sectionEndTime());
    });
}

// The trimmer may go on sounding only if it is itself the control being shown.
void QNAudioVC::showControl(const std::shared_ptr<UIView>& control) {
    if (control != audioTrimmer_ && audioTrimmer_) audioTrimmer_->stopPlay();
    showViews({control});
}

void QNAudioVC::hideAllControlViews() {
    showViews({});
    if (audioTrimmer_) audioTrimmer_->stopPlay();
}

// The trimmer is rebuilt on each opening with an active clip, so it fits that clip's sound even if
// another was active when it was last seen.
void QNAudioVC::openAudioSectionPicker() {
    moveFuncIndicator(*toolbarButtons()[0]);
    if (currActiveAudioInfo_) {
        initAudioTrimmer(currActiveAudioInfo_->audioURL);
        audioTrimmer_->audioSectionPicker()->seekToStartTime(currActiveAudioInfo_->startTimeTrimmed);
        audioTrimmer_->audioSectionPicker()->seekToEndTime(currActiveAudioInfo_->endTimeTrimmed);
    }
    if (audioTrimmer_) showControl(audioTrimmer_);
}

void QNAudioVC::openTimeSectionPicker() {
    // A section picker of an earlier source (before Again) is made anew.
    if (srcAsset() && (!timeSectionView() || timeSectionView()->asset() != srcAsset() || !timeSectionView()->superview())) {
        initTimeSectionViewWithAsset(srcAsset());
        auto& picker = *timeSectionView();
        const double height = picker.frame().size.height;
        // Keeps the picker's own height and sets its bottom edge on the top of the work area.
        picker.setFrame(CGRectMake(0, workAreaTop() - height, picker.frame().size.width, height));
        auto self = weakScreen(shared_from_this());
        picker.setDidEndEditingBlock([self](QNSimpleVideoSectionPicker& section) {
            if (auto screen = self()) screen->didEndEditingTime(section.sectionStartTime(), section.sectionEndTime());
        });
    }
    if (!timeSectionView()) return;
    showControl(timeSectionView());
    // The picker may still show the section of another clip, so it is set to the active one's
    // placement.
    if (currActiveAudioInfo_) {
        timeSectionView()->seekToStartTime(currActiveAudioInfo_->startTimeInBg);
        timeSectionView()->seekToEndTime(currActiveAudioInfo_->endTimeInBg);
    }
    moveFuncIndicator(*toolbarButtons()[1]);
}

// The placement keeps its start and takes the length of the new trim, cut at the end of the video.
// Placed at 4 s in a 10 s video, a trim from 2 to 9 s would end at 11 and is held to 10.
void QNAudioVC::didEndEditingAudioTime(double start, double end) {
    if (auto& info = currActiveAudioInfo_) {
        info->startTimeTrimmed = start;
        info->endTimeTrimmed = end;
        info->endTimeInBg = std::min(info->startTimeInBg + end - start, videoDuration());
    }
    handleAfterValueChange();
}

// Shows the frame at the section's start, then works out which end was dragged by comparing with
// the stored placement. If only one end moved, the other follows at the trim's length.
void QNAudioVC::didEndEditingTime(double s, double e) {
    if (playerView() && timeScale() > 0) playerView()->seekToTime(QNAudioMixBuilder::mediaTime(s, timeScale()));
    if (auto& info = currActiveAudioInfo_) {
        const bool startMoved = info->startTimeInBg != s;
        const bool endMoved = info->endTimeInBg != e;
        const double length = info->endTimeTrimmed - info->startTimeTrimmed;
        // When both ends differ, the section is taken as given, whatever the trim's length.
        if (startMoved && endMoved) {
            info->startTimeInBg = s;
            info->endTimeInBg = e;
        } else if (endMoved) {
            info->endTimeInBg = e;
            // With a 5 s trim, an end dragged to 12 puts the start at 7; an end at 3 would put it
            // at -2, so it stops at 0.
            info->startTimeInBg = std::max(0.0, e - length);
            timeSectionView()->seekToStartTime(info->startTimeInBg);
        } else if (startMoved) {
            info->startTimeInBg = s;
            // With a 5 s trim in a 10 s video, a start at 8 gives an end at 10 rather than 13.
            info->endTimeInBg = std::min(s + length, videoDuration());
            timeSectionView()->seekToEndTime(info->endTimeInBg);
        }
    }
    handleAfterValueChange();
}

void QNAudioVC::adjustAudioVol() {
    moveFuncIndicator(*toolbarButtons()[2]);
    showControl(audioVolumeSlider_);
    if (currActiveAudioInfo_) audioVolumeSlider_->setValue(static_cast<float>(currActiveAudioInfo_->volume * 100));
}

void QNAudioVC::adjustVideoVol() {
    moveFuncIndicator(*toolbarButtons()[3]);
    showControl(bgAudioVolumeSlider_);
    if (currActiveAudioInfo_) bgAudioVolumeSlider_->setValue(static_cast<float>(currActiveAudioInfo_->volumeOfBg * 100));
}

// The slider's 0 to 100 is brought back to the clip's 0 to 1 before the preview is refreshed.
void QNAudioVC::didChangedAudioVolume(double sliderValue) {
    if (currActiveAudioInfo_) currActiveAudioInfo_->volume = sliderValue / 100;
    handleAfterValueChange();
}

void QNAudioVC::didChangedBgAudioVolume(double sliderValue) {
    if (currActiveAudioInfo_) currActiveAudioInfo_->volumeOfBg = sliderValue / 100;
    handleAfterValueChange();
}

// The copy has the same trim, placement and volumes, gets its own sequence in handleNewAudioInfo
// and becomes the active clip. With a full list only the indicator moves.
void QNAudioVC::copyAudio() {
    moveFuncIndicator(*toolbarButtons()[4]);
    if (currActiveAudioInfo_ && allAudiosInfo_.size() < kMaxNum) handleNewAudioInfo(currActiveAudioInfo_->mutableCopy());
}

// Takes the active clip out of both lists, then makes the last remaining clip active. The preview
// is refreshed even when no clip was active.
void QNAudioVC::removeAudio() {
    moveFuncIndicator(*toolbarButtons()[5]);
    hideAllControlViews();
    if (currActiveAudioInfo_) {
        const uint64_t sequence = currActiveAudioInfo_->sequence;
        for (auto it = allTabViewCells_.begin(); it != allTabViewCells_.end(); ++it) {
            if ((*it)->sequence() != sequence) continue;
            (*it)->removeFromSuperview();
            // Erasing invalidates the iterator, so the loop has to end here; sequences are
            // distinct, so there is no second match to look for.
            allTabViewCells_.erase(it);
            break;
        }
        std::erase(allAudiosInfo_, currActiveAudioInfo_);
        // With an empty list no clip is active, and the edit handlers then leave clip values
        // alone.
        currActiveAudioInfo_.reset();
        if (!allAudiosInfo_.empty()) setCurrActiveAudioInfo(allAudiosInfo_.back());
    }
    refreshTabView();
    handleAfterValueChange();
}

// The common last step of the edits. It builds nothing itself; the new composition is made when
// onReadyPlay runs.
void QNAudioVC::handleAfterValueChange() {
    if (playerView()) playerView()->resetAll();
}

void QNAudioVC::onReadyPlay(const std::shared_ptr<AVPlayer>&) { refreshPlayerView(); }

void QNAudioVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (audioTrimmer_) audioTrimmer_->stopPlay();
}

// The build comes first, since the player is handed the three results it stores.
void QNAudioVC::refreshPlayerView() {
    buildComposition();
    if (playerView()) playerView()->updateComposition(composition_, videoComposition_, audioMix_);
}

// Reads the whole clip list afresh and replaces the earlier results, so no edit has to patch a
// composition in place.
void QNAudioVC::buildComposition() {
    if (audioTrimmer_) audioTrimmer_->stopPlay();
    const QNAudioMixSource source{srcAsset(), videoDuration(), timeScale(), videoSize(), videoFrameRate()};
    auto build = QNAudioMixBuilder::buildComposition(source, allAudiosInfo_);
    composition_ = std::move(build.composition);
    videoComposition_ = std::move(build.videoComposition);
    audioMix_ = std::move(build.audioMix);
}

// Stops playback and builds again, so the export reflects the list as it is now even if the
// preview was not rebuilt after the last edit.
void QNAudioVC::renderAudios() {
    stopSomething();
    buildComposition();
    if (composition_) exportComposition(audioMix_);
}

// Adds the trimmer, which has its own playback, to what the base screen stops.
void QNAudioVC::stopSomething() {
    QNToolFrameVC::stopSomething();
    if (audioTrimmer_) audioTrimmer_->stopPlay();
}
