/*
 * Plays a line of clips in a GL view and exports it frame by frame. Playback runs on the main
 * thread, where a timer draws at currTime_ and moves it on by the elapsed clock time. Export runs
 * on a global queue that passes one frame at a time to the export queue, with its own clock and
 * cancel flag in an ExportRun shared with the player. A non-null exportRun_ marks an export and
 * blocks playback and scrubbing. Both modes use the same view and the readers held by the clips,
 * so playback stops before an export starts.
 */
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetReader.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UISlider.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPDateUtils.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"
#include "widgets/player/PPUILabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// One export's loop: its clock, and the flag that stops it.
struct QNGLTransVideoPlayer::ExportRun {
    // Atomic because the export queue advances it while the main thread reads it for the HUD.
    std::atomic<double> currTime{0};
    // Belongs to one run, so starting a new export cannot revive the loop of a cancelled one.
    std::atomic<bool> cancelled{false};
};

QNGLTransVideoPlayer::QNGLTransVideoPlayer(CGRect frame, CGSize videoSize) : UIView(frame) {
    clock = [] { return CFAbsoluteTimeGetCurrent(); };
    playInterval_ = 1 / fps_;
    // cancelExport relies on this queue running its blocks one at a time, in order.
    exportRenderingQueue_ = dispatch_queue_create("com.tornel.quillon.exportRenderingQueue");
    initViewWithVideoSize(videoSize);
}

QNGLTransVideoPlayer::~QNGLTransVideoPlayer() {
    if (renderTimer_) renderTimer_->invalidate();
    // Tested first, because cancelExport also dismisses the shared HUD, which may be showing
    // something else.
    if (exportRun_) cancelExport();
}

void QNGLTransVideoPlayer::initViewWithVideoSize(CGSize videoSize) {
    const double W = bounds().size.width, H = bounds().size.height;
    const double m = margin_, s = scrubberH_, t = timeLblH_, i = infoPanelH_;
    if (maxVidArea_) maxVidArea_->removeFromSuperview();
    // Leaves room below for the info strip, scrubber and labels. With a 355 x 400 frame the area
    // is 345 x 285 (400 - 50 - 20 - 20 - 5 - 20), and the scrubber starts at 290 + 20 + 5 = 315.
    maxVidArea_ = std::make_shared<UIView>(CGRectMake(m, m, W - 2 * m, H - s - t - i - m - 20));
    maxVidArea_->setBackgroundColor(UIColor::clearColor());
    addSubview(maxVidArea_);

    const double aw = maxVidArea_->width(), ah = maxVidArea_->height();
    const double vw = videoSize.width, vh = videoSize.height;
    CGSize picture = CGSizeMake(aw, ah);
    if (vw > 0 && vh > 0 && ah > 0) {
        // Fits the picture inside the area without distortion. In an area of 345 x 285, a 1080 x
        // 1920 video is narrower than the area and becomes about 160 x 285, while 1920 x 1080
        // becomes 345 x 194. With a zero size the picture takes the whole area, which avoids
        // dividing by zero.
        picture = vw / vh < aw / ah ? CGSizeMake(vw * ah / vh, ah) : CGSizeMake(aw, vh * aw / vw);
    }
    gLVideoView_ = std::make_shared<QNGLTransVideoView>(CGRectMake(0, 0, picture.width, picture.height));
    addSubview(gLVideoView_);
    gLVideoView_->setCenter(maxVidArea_->center());
    gLVideoView_->setVideoSize(videoSize);

    scrubber_ = std::make_shared<UISlider>(CGRectMake(0, maxVidArea_->bottom() + i + m, W - s, s));
    // The slider holds a fraction of the line rather than seconds, so its range stays right when
    // the total changes.
    scrubber_->setMinimumValue(0);
    scrubber_->setMaximumValue(1);
    scrubber_->setValue(0);
    scrubber_->setContinuous(true);
    scrubber_->setThumbTintColor(UIColor::whiteColor());
    scrubber_->addTarget([this](UIControl&, UIControlEvents) { sliderValueChanged(); }, UIControlEventValueChanged);
    addSubview(scrubber_);

    playButton_ = std::make_shared<UIButton>(CGRectMake(W - s, scrubber_->top(), s, s));
    playButton_->setImage(UIImage::imageNamed("btn_play"), UIControlStateNormal);
    playButton_->setAccessibilityLabel("btn_play");
    playButton_->addTarget([this](UIControl&, UIControlEvents) { startPlay(); }, UIControlEventTouchUpInside);
    addSubview(playButton_);

    const double lw = static_cast<float>(scrubber_->width() / 10);
    currentTimeLabel_ = std::make_shared<PPUILabel>(CGRectMake(0, scrubber_->bottom() - s / 3, lw, t));
    currentTimeLabel_->setTextColor(UIColor::whiteColor());
    currentTimeLabel_->setTextAlignment(NSTextAlignmentLeft);
    addSubview(currentTimeLabel_);
    totalTimeLbl_ = std::make_shared<PPUILabel>(CGRectMake(scrubber_->right() - lw, currentTimeLabel_->top(), lw, t));
    totalTimeLbl_->setTextColor(UIColor::whiteColor());
    totalTimeLbl_->setTextAlignment(NSTextAlignmentRight);
    addSubview(totalTimeLbl_);
}

void QNGLTransVideoPlayer::updatePlayerView(double total, const std::vector<std::shared_ptr<QNAssetSectionInfo>>& clips,
                                            const std::vector<std::shared_ptr<QNTransSectionInfo>>& transitions) {
    // NaN, infinite and negative totals become 0, so the code after this can divide once it has
    // tested for more than 0.
    totalTime_ = std::isfinite(total) && total > 0 ? total : 0;
    // Resets the clock and controls but draws nothing; the caller seeks to show a frame.
    currTime_ = 0;
    gLVideoView_->totalTime = totalTime_;
    gLVideoView_->allAssetSectionInfos = clips;
    gLVideoView_->allTransSectionInfos = transitions;
    updateTotalTime(totalTime_);
    updateScrubber(0);
    updateTimeLabel(0);
}

void QNGLTransVideoPlayer::updateTotalTime(double seconds) {
    totalTimeLbl_->setText(PPDateUtils::getFormatStringFromSeconds(seconds));
}

void QNGLTransVideoPlayer::updateScrubber(double seconds) {
    const double value = totalTime_ > 0 && std::isfinite(seconds) ? std::clamp(seconds / totalTime_, 0.0, 1.0) : 0;
    scrubber_->setValue(static_cast<float>(value));
}

void QNGLTransVideoPlayer::updateTimeLabel(double seconds) {
    currentTimeLabel_->setText(PPDateUtils::getFormatStringFromSeconds(std::isfinite(seconds) ? seconds : 0));
}

void QNGLTransVideoPlayer::sliderValueChanged() {
    // A seek would clear the readers and the view under a running export.
    if (exportRun_) return;
    // seekVideoToTime does not move currTime_, so it is set here; play then goes on from the
    // thumb.
    currTime_ = totalTime_ * scrubber_->value();
    seekVideoToTime(currTime_);
    updateTimeLabel(currTime_);
}

void QNGLTransVideoPlayer::seekVideoToTime(double seconds) {
    // Without this the next timer tick would draw over the frame just sought.
    stopPlay();
    gLVideoView_->seek(seconds);
}

// --- Playback -------------------------------------------------------------

void QNGLTransVideoPlayer::startPlay() {
    // Restarts the measurement, so that the first tick adds the time since this press and not the
    // whole pause before it.
    previousActualFrameTime_ = clock();
    // The same button pauses. currTime_ is kept, so the next press resumes from there.
    if (isPlaying_) {
        stopPlay();
        return;
    }
    if (exportRun_ || totalTime_ <= 0) return;
    if (currTime_ < 0 || currTime_ >= totalTime_) currTime_ = 0;
    // weak_from_this comes from UIView, hence the cast back below. The timer holds no strong
    // reference, so it cannot keep a removed player alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    renderTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.002, true, [weak](NSTimer& timer) {
        if (auto self = std::static_pointer_cast<QNGLTransVideoPlayer>(weak.lock())) self->play();
        else timer.invalidate();
    });
    playButton_->setImage(UIImage::imageNamed("btn_pause"), UIControlStateNormal);
    isPlaying_ = true;
}

void QNGLTransVideoPlayer::play() {
    if (currTime_ > totalTime_) stopPlay();
    gLVideoView_->renderAtTime(currTime_);
    const double now = clock();
    // Adds the time between two clock readings, including any wait in renderAtTime: a frame drawn
    // at 1.00 with 0.04 s gone by puts the clock at 1.04. Slow drawing therefore skips ahead
    // instead of slowing the playback.
    currTime_ = currTime_ + (now - previousActualFrameTime_);
    previousActualFrameTime_ = now;
    updateScrubber(currTime_);
    updateTimeLabel(currTime_);
}

void QNGLTransVideoPlayer::stopPlay() {
    // Runs even with no timer, since a seek or an export on an idle player also needs the old
    // readers gone.
    clear();
    if (!renderTimer_) return;
    renderTimer_->invalidate();
    renderTimer_.reset();
    isPlaying_ = false;
    playButton_->setImage(UIImage::imageNamed("btn_play"), UIControlStateNormal);
}

void QNGLTransVideoPlayer::clear() {
    removeAllReaders();
    gLVideoView_->clearAll();
}

void QNGLTransVideoPlayer::removeAllReaders() {
    for (const auto& clip : gLVideoView_->allAssetSectionInfos) {
        if (!clip->videoReader) continue;
        // The clip records are shared with the screen, so a reader left here would live as long as
        // the clip.
        clip->videoReader->cancelReading();
        clip->videoReader.reset();
    }
}

// --- Export ---------------------------------------------------------------

bool QNGLTransVideoPlayer::exportTransVideo(NSErrorPtr* error) {
    // Returns false without filling in the error; callers should test isExporting first.
    if (exportRun_) return false;
    stopPlay();
    std::weak_ptr<UIView> weak = weak_from_this();
    gLVideoView_->exportEndedBlock = [weak] {
        if (auto self = std::static_pointer_cast<QNGLTransVideoPlayer>(weak.lock())) self->exportEnded();
    };
    // A failure here leaves no run, timer or HUD behind, so the player remains usable.
    if (!gLVideoView_->setupAssetWriter(error)) return false;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    auto run = std::make_shared<ExportRun>();
    exportRun_ = run;
    // The loop holds the view only for a frame: a player that goes cancels first.
    std::weak_ptr<QNGLTransVideoView> view = gLVideoView_;
    // The total, step and queue are copied into the closure, so the loop does not read the
    // player's members from another thread.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [run, view, queue = exportRenderingQueue_, total = totalTime_, step = playInterval_] {
                       startExport(run, view, queue, total, step);
                   });
    exportTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [weak](NSTimer& timer) {
        if (auto self = std::static_pointer_cast<QNGLTransVideoPlayer>(weak.lock())) self->reportProgress();
        else timer.invalidate();
    });
    // Shows the HUD at once instead of after the timer's first 0.1 s.
    reportProgress();
    return true;
}

void QNGLTransVideoPlayer::startExport(const std::shared_ptr<ExportRun>& run,
                                       const std::weak_ptr<QNGLTransVideoView>& weakView, const dispatch_queue_t& queue,
                                       double total, double step) {
    // With a total of 0.1 and a step of 0.04, frames are drawn at 0, 0.04 and 0.08; 0.12 ends the
    // loop. Each frame is a separate block, which lets the empty block from cancelExport in
    // between two frames.
    while (!run->cancelled && run->currTime.load() <= total) {
        dispatch_sync(queue, [&] {
            auto view = weakView.lock();
            if (!view) run->cancelled = true;
            // Repeats the loop's test, because a cancel may arrive while this block waits for the
            // queue.
            if (run->cancelled) return;
            view->exportFrameAtTime(run->currTime.load());
            run->currTime = run->currTime.load() + step;
        });
    }
    // Finished after the last frame, on the queue that drew it.
    dispatch_sync(queue, [&] {
        auto view = weakView.lock();
        // A cancelled run must not finish the file: cancelExport has already told the view to
        // cancel its writer.
        if (!run->cancelled && view) view->finishWriter();
    });
}

double QNGLTransVideoPlayer::exportTime() const { return exportRun_ ? exportRun_->currTime.load() : 0; }

void QNGLTransVideoPlayer::reportProgress() {
    if (!exportRun_) return;
    // The clamp covers the last step, which takes the export's clock past the total. The text
    // shows whole percent: 0.426 reads 43%.
    const double p = totalTime_ > 0 ? std::clamp(exportRun_->currTime.load() / totalTime_, 0.0, 1.0) : 1;
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.f%%\n", p * 100);
    ProgressHUD::showProgress(static_cast<float>(p), percent + QNAppCommon::getLocalizedString("Tap to cancel"));
}

void QNGLTransVideoPlayer::exportEnded() {
    // Cleared first, so isExporting() is already false when the view's result blocks run; a screen
    // that then disappears does not cancel the finished export.
    exportRun_.reset();
    if (exportTimer_) exportTimer_->invalidate();
    exportTimer_.reset();
    ProgressHUD::dismiss();
}

void QNGLTransVideoPlayer::cancelExport() {
    // Taking the run out makes isExporting() false at once and silences reportProgress, while the
    // local pointer keeps the flag reachable. Call this off the export queue, or the dispatch_sync
    // below would wait for itself.
    auto run = std::move(exportRun_);
    if (run) run->cancelled = true;
    gLVideoView_->cancelWriter();
    if (exportTimer_) exportTimer_->invalidate();
    exportTimer_.reset();
    ProgressHUD::dismiss();
    // A frame in flight ends before this returns; the loop draws none after it.
    dispatch_sync(exportRenderingQueue_, [] {});
    // Comes after the wait, because a frame in flight may still be using the readers and the
    // view's state.
    clear();
}
