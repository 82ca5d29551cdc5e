/*
 * Turns a video into an animated GIF. An import first writes the source's frames to image files in
 * the cache; the resulting path list then feeds both a timer-driven preview and the GIF writer,
 * and the frame editor may replace it. Interval, size and loop count are shared by preview and
 * writer, so the preview follows what will be exported. A non-null import_ or writer_ marks the
 * job as running, and the progress reports, the cancel paths and updateWithAsset all test these
 * pointers. A successful export pushes the share screen.
 */
#include "tools/timeline/gif/QNConvertGifVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/share/QNGifShareVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/gif/QNGifFrameEditVC.h"
#include "tools/timeline/gif/QNGifFrameImport.h"
#include "tools/timeline/gif/QNGifWriter.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Positions in toolbarButtons(); they must follow the order of the list that toolButtons returns.
enum ButtonIndex { kInterval = 0, kSize = 1, kLoop = 2, kFrames = 3, kPlay = 4 };

// Rounds to a whole percentage and puts the message on the next line: 0.426 gives "43%" above the
// message.
std::string progressStatus(double progress, const std::string& message) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.f%%\n", progress * 100);
    return percent + message;
}

}  // namespace

QNConvertGifVC::QNConvertGifVC() = default;

// The import is cancelled and the writer ended here because either may still be running.
// endGifWriting also deals with the export timer and the HUD mask, so only the other two timers
// are left for the loop.
QNConvertGifVC::~QNConvertGifVC() {
    if (import_) import_->cancel();
    endGifWriting();
    for (auto* timer : {&importProgressTimer_, &playbackTimeCheckerTimer_})
        if (*timer) (*timer)->invalidate();
}

// Each side is scaled and rounded on its own and never falls below one pixel: 1920 x 1080 at 50
// percent gives 960 x 540, a side of 101 gives 51, and a side of 1 at 25 percent rounds to 0 and
// is raised to 1.
CGSize QNConvertGifVC::pixelSize(CGSize size, double percent) {
    auto side = [percent](double length) { return std::max(1.0, std::round(length * percent / 100)); };
    return CGSizeMake(side(size.width), side(size.height));
}

std::string QNConvertGifVC::intervalText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", value);
    return text;
}

std::string QNConvertGifVC::sizeText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%i%%", static_cast<int>(value) / 10 * 10);
    return text;
}

std::string QNConvertGifVC::loopText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The sliders share this one data source, so the sender is told apart by its address; a slider
// that is none of the three gets no text.
std::optional<std::string> QNConvertGifVC::sliderStringForValue(ValueTrackingSlider& slider, float value) {
    if (&slider == intervalSlider_.get()) return intervalText(value);
    if (&slider == sizeSlider_.get()) return sizeText(value);
    if (&slider == loopSlider_.get()) return loopText(value);
    return std::nullopt;
}

double QNConvertGifVC::importProgress() const { return import_ ? import_->progress() : 0; }
double QNConvertGifVC::exportProgress() const { return writer_ ? writer_->progress() : 0; }

// Null while the toolbar has fewer than five buttons, which lets stopPlay run from setupConfig
// before the buttons exist.
std::shared_ptr<UIButton> QNConvertGifVC::playButton() const {
    return toolbarButtons().size() > kPlay ? toolbarButtons()[kPlay] : nullptr;
}

std::shared_ptr<UIButton> QNConvertGifVC::doneButton() const {
    return topToolbar() ? topToolbar()->rightBtn() : nullptr;
}

// --- Set-up ----------------------------------------------------------------------

void QNConvertGifVC::setupConfig() {
    // Starts over for a new source. The old import and the preview are stopped before the lists
    // are cleared, so that neither goes on working with frames of the previous source. The
    // interval and size return to their defaults, while the loop count keeps its value.
    QNToolFrameVC::setupConfig();
    cancelImport();
    stopPlay();
    currInterval_ = 0.05;
    currRatio_ = 50;
    updateGifSize();
    const std::filesystem::path cache = QNAppCommon::getAppCacheDir();
    frameImagesCacheDir_ = (cache / "frameImages").string();
    gifPath_ = (cache / "gifByQuillon.gif").string();
    orginalAllGifFrameInfo_.clear();
    editedImageFilePaths_.clear();

    import_ = std::make_shared<QNGifFrameImport>();
    // Both callbacks hold the screen weakly, so a running import does not keep it alive, and a
    // frame that arrives after the screen has gone is dropped.
    auto self = weakAction(*this, &QNConvertGifVC::finishedImport);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    import_->onFrame = [weak](const std::string& path) {
        if (auto screen = std::dynamic_pointer_cast<QNConvertGifVC>(weak.lock()))
            screen->orginalAllGifFrameInfo_.push_back(std::make_shared<QNGifFrameInfo>(QNGifFrameInfo{path, false}));
    };
    import_->onFinished = [self](size_t) { self(); };
    // Frames are stored at 50 percent, the upper end of the size slider, so a chosen size never
    // exceeds the stored one. A 1920 x 1080 source is cached at 960 x 540, and 25 percent later
    // scales that down to 480 x 270.
    import_->start({srcAsset(), frameImagesCacheDir_, videoDuration(), timeScale(), pixelSize(videoSize(), 50)});

    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeNone);
    // Reported once by hand because the timer first fires after half a second.
    reportImportProgress();
    importProgressTimer_ = NSTimer::scheduledTimerWithTimeInterval(
        0.5, true, [report = weakAction(*this, &QNConvertGifVC::reportImportProgress)](NSTimer&) { report(); });
}

void QNConvertGifVC::updateGifSize() { currSize_ = pixelSize(videoSize(), currRatio_); }

void QNConvertGifVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // Again hands back the source the frames were taken from: the frames,
    // the settings and the frame edits stay, so the user goes on from there.
    const bool sameFrames = asset && asset == srcAsset() && isViewLoaded() && !import_ && !writer_ &&
                            !editedImageFilePaths_.empty() &&
                            std::all_of(editedImageFilePaths_.begin(), editedImageFilePaths_.end(),
                                        [](const std::string& path) {
                                            // The cached files may have been deleted in the
                                            // meantime. The error_code form does not throw on a
                                            // failed lookup; it returns false, which leads to a
                                            // fresh import.
                                            std::error_code error;
                                            return std::filesystem::is_regular_file(path, error);
                                        });
    if (!sameFrames) {
        QNToolFrameVC::updateWithAsset(std::move(asset));
        return;
    }
    // Calls QNActionBaseVC directly and so passes over QNToolFrameVC's version, which the full
    // path above goes through.
    QNActionBaseVC::updateWithAsset(std::move(asset));
    stopPlay();
    showFrame(editedImageFilePaths_.front());
}

void QNConvertGifVC::initView() {
    // The toolbar comes first because doneButton reads from it, and the work area precedes the
    // player because the player's box ends above it. Done, the tool buttons and the player stay
    // disabled or hidden until finishedImport has frames to work on.
    initTopToolbarWithAction(weakAction(*this, &QNConvertGifVC::exportGif), titleStr());
    doneButton()->setEnabled(false);
    initWorkAreaView();
    btnToolbar()->setHidden(true);
    initGifPlayerView();
}

std::vector<QNToolFrameVC::ToolButton> QNConvertGifVC::toolButtons() {
    return {{"btn_speed", weakAction(*this, &QNConvertGifVC::openIntervalSlider)},
            {"btn_zoomout", weakAction(*this, &QNConvertGifVC::openSizeSlider)},
            {"btn_loop", weakAction(*this, &QNConvertGifVC::openLoopSlider)},
            {"btn_frames", weakAction(*this, &QNConvertGifVC::openFrameEditor)},
            {"btn_play_gray25", weakAction(*this, &QNConvertGifVC::playGif)}};
}

// Builds the three sliders from one table. Each entry points at the member that holds its slider,
// so a repeated call removes the old slider and stores the new one in the same place. Starting
// values come from the current settings.
void QNConvertGifVC::initValSliders() {
    struct Entry {
        std::shared_ptr<ValueTrackingSlider>* slider;
        float min, max, value;
        void (QNConvertGifVC::*released)();
    };
    const Entry entries[] = {
        {&intervalSlider_, 0.01f, 1.0f, static_cast<float>(currInterval_), &QNConvertGifVC::didChangedInterval},
        {&sizeSlider_, 10, 50, static_cast<float>(currRatio_), &QNConvertGifVC::didChangedSize},
        {&loopSlider_, 0, 5, static_cast<float>(currloop_), &QNConvertGifVC::didChangedLoop},
    };
    const double width = view()->bounds().size.width;
    const double height = 0.6 * workAreaViewHeight();
    // Puts the slider's lower edge one row height below the top of the work area. With a row of 50
    // and a slider height of 60, the slider starts 10 points above the work area.
    const double top = workAreaView()->top() + rowHeight() - height;
    // shared_from_this needs the screen to be owned by a shared_ptr already, so this cannot run
    // from the constructor.
    auto source = std::dynamic_pointer_cast<QNConvertGifVC>(shared_from_this());
    for (const Entry& entry : entries) {
        auto& slider = *entry.slider;
        removeSubToolView(slider);
        slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
        view()->addSubview(slider);
        addSubToolView(slider);
        configCommonSlider(*slider);
        slider->setFrame(CGRectMake(0.1 * width, top, 0.8 * width, height));
        slider->setFont(UIFont::fontWithName("GillSans", 0.4 * height));
        slider->setPopUpViewCornerRadius(5);
        // The range is set before the value, so that the value meets its final limits.
        slider->setMinimumValue(entry.min);
        slider->setMaximumValue(entry.max);
        slider->setValue(entry.value);
        slider->setDataSource(std::weak_ptr<ValueTrackingSliderDataSource>(source));
        // The handlers run on release, not during the drag, so the preview restarts once per
        // adjustment.
        slider->addTarget(weakAction(*this, entry.released), UIControlEventTouchUpInside);
        // The value shows whenever its slider does, before any drag.
        slider->showPopUpView(false);
    }
}

// Fits the source's shape into the box between toolbar and work area and centres it. For a 320 x
// 400 box, a 1920 x 1080 source is wider than the box and becomes 320 x 180, while a 1080 x 1920
// source is narrower and becomes 225 x 400. Without a usable source size the view fills the box.
void QNConvertGifVC::initGifPlayerView() {
    if (gifPlayerView_) gifPlayerView_->removeFromSuperview();
    const double top = topToolbar()->bottom();
    const CGRect box = CGRectMake(10, top + 10, view()->bounds().size.width - 20, workAreaView()->top() - top - 20);
    const CGSize source = videoSize();
    CGSize fitted = box.size;
    if (source.width > 0 && source.height > 0 && box.size.height > 0) {
        if (source.width / source.height < box.size.width / box.size.height) {
            fitted.width = box.size.height * source.width / source.height;
        } else {
            fitted.height = box.size.width * source.height / source.width;
        }
    }
    gifPlayerView_ = std::make_shared<UIImageView>(CGRectMake(CGRectGetMidX(box) - fitted.width / 2,
                                                              CGRectGetMidY(box) - fitted.height / 2, fitted.width,
                                                              fitted.height));
    // The view already has the source's proportions, so filling it does not stretch the frame
    // noticeably.
    gifPlayerView_->setContentMode(UIViewContentModeScaleToFill);
    gifPlayerView_->setHidden(true);
    view()->addSubview(gifPlayerView_);
}

// --- Import ----------------------------------------------------------------------

void QNConvertGifVC::reportImportProgress() {
    // A late call after the import has ended must not bring the HUD back.
    if (!import_) return;
    const double progress = import_->progress();
    ProgressHUD::showProgress(static_cast<float>(progress),
                              progressStatus(progress, QNAppCommon::getLocalizedString("Importing")));
}

void QNConvertGifVC::finishedImport() {
    // Clears the timer and import_ before anything else, so that no further progress is shown and
    // updateWithAsset no longer sees a running import. The edited list then starts as a copy of
    // all imported paths.
    if (importProgressTimer_) importProgressTimer_->invalidate();
    importProgressTimer_.reset();
    import_.reset();
    ProgressHUD::dismiss();
    editedImageFilePaths_.clear();
    for (const auto& info : orginalAllGifFrameInfo_) editedImageFilePaths_.push_back(info->imageFilePath);
    // Without frames the screen reports the error and leaves Done, the tool buttons and the player
    // as initView set them.
    if (editedImageFilePaths_.empty()) {
        const std::string text = QNAppCommon::getLocalizedString("No frame of this video could be imported.");
        reportError(NSError::make("QuillonErrorDomain", -1, text, text));
        return;
    }
    doneButton()->setEnabled(true);
    btnToolbar()->setHidden(false);
    gifPlayerView_->setHidden(false);
    showFrame(editedImageFilePaths_.front());
}

void QNConvertGifVC::cancelImport() {
    // Returning early also avoids dismissing a HUD that another job has put up.
    if (!import_) return;
    ProgressHUD::dismiss();
    import_->cancel();
    import_.reset();
    if (importProgressTimer_) importProgressTimer_->invalidate();
    importProgressTimer_.reset();
}

void QNConvertGifVC::stopSomething() {
    QNToolFrameVC::stopSomething();
    cancelImport();
    stopPlaybackTimeChecker();
}

// --- Settings -------------------------------------------------------------------

void QNConvertGifVC::openIntervalSlider() {
    moveFuncIndicator(*toolbarButtons()[kInterval]);
    showViews({intervalSlider_});
}

void QNConvertGifVC::openSizeSlider() {
    moveFuncIndicator(*toolbarButtons()[kSize]);
    showViews({sizeSlider_});
}

void QNConvertGifVC::openLoopSlider() {
    moveFuncIndicator(*toolbarButtons()[kLoop]);
    showViews({loopSlider_});
}

void QNConvertGifVC::didChangedInterval() {
    currInterval_ = intervalSlider_->value();
    // A running timer keeps its old period, so the new interval needs a new timer.
    restartPlaybackTimeChecker();
}

void QNConvertGifVC::didChangedSize() {
    currRatio_ = sizeSlider_->value();
    // Updates the size that showFrame scales to and that exportGif hands to the writer.
    updateGifSize();
    restartPlaybackTimeChecker();
}

// Rounds to the nearest whole count: 2.6 becomes 3, and 0.4 becomes 0, which the preview treats as
// endless. No restart is needed because onPlaybackGif reads the count at the end of each pass.
void QNConvertGifVC::didChangedLoop() { currloop_ = static_cast<int>(std::lround(loopSlider_->value())); }

// --- Preview ----------------------------------------------------------------------

void QNConvertGifVC::showFrame(const std::string& path) {
    if (!gifPlayerView_) return;
    // Scaling to the output size first makes the preview show the detail the GIF will have,
    // although the view itself keeps its size.
    gifPlayerView_->setImage(PPImageUtils::scaleImage(UIImage::imageWithContentsOfFile(path), currSize_));
}

void QNConvertGifVC::playGif() {
    showViews({});
    if (auto button = playButton()) moveFuncIndicator(*button);
    if (isPalying_) {
        stopPlay();
    } else {
        startPlay();
    }
}

void QNConvertGifVC::startPlay() {
    startPlaybackTimeChecker();
    if (auto button = playButton()) button->setImage(UIImage::imageNamed("btn_pause_gray25"), UIControlStateNormal);
    isPalying_ = true;
}

void QNConvertGifVC::stopPlay() {
    stopPlaybackTimeChecker();
    if (auto button = playButton()) button->setImage(UIImage::imageNamed("btn_play_gray25"), UIControlStateNormal);
    isPalying_ = false;
}

void QNConvertGifVC::startPlaybackTimeChecker() {
    // Invalidates a timer that is still running, since two of them would advance the shared index
    // at double speed.
    if (playbackTimeCheckerTimer_) playbackTimeCheckerTimer_->invalidate();
    playbackTimeCheckerTimer_ = NSTimer::scheduledTimerWithTimeInterval(
        currInterval_, true, [tick = weakAction(*this, &QNConvertGifVC::onPlaybackGif)](NSTimer&) { tick(); });
}

void QNConvertGifVC::stopPlaybackTimeChecker() {
    if (playbackTimeCheckerTimer_) playbackTimeCheckerTimer_->invalidate();
    playbackTimeCheckerTimer_.reset();
    // Rewinds, so the next start begins with the first frame.
    currImageIndex_ = 0;
}

void QNConvertGifVC::restartPlaybackTimeChecker() {
    // Does nothing while the preview is stopped, so moving a slider does not start it; a running
    // preview goes back to the first frame.
    if (!playbackTimeCheckerTimer_) return;
    stopPlaybackTimeChecker();
    startPlaybackTimeChecker();
}

void QNConvertGifVC::onPlaybackGif() {
    if (editedImageFilePaths_.empty()) {
        stopPlay();
        return;
    }
    // The end of a pass is noticed one tick after its last frame, which gives that frame its full
    // interval. With 3 frames and a count of 2, ticks 1 to 3 show the first pass, tick 4 counts it
    // and shows frame 0 again, and tick 7 counts the second pass and stops.
    if (currImageIndex_ >= static_cast<long>(editedImageFilePaths_.size())) {
        ++playedCount_;
        if (currloop_ > 0 && playedCount_ >= currloop_) {
            stopPlay();
            playedCount_ = 0;
            return;
        }
        currImageIndex_ = 0;
    }
    showFrame(editedImageFilePaths_[currImageIndex_]);
    ++currImageIndex_;
}

// --- Frame editor -----------------------------------------------------------------

void QNConvertGifVC::openFrameEditor() {
    if (auto button = toolbarButtons().size() > kFrames ? toolbarButtons()[kFrames] : nullptr) moveFuncIndicator(*button);
    // Stops the preview before the editor can replace the list it is stepping through.
    stopPlay();
    auto editor = std::make_shared<QNGifFrameEditVC>();
    // The editor gets the full imported list as well as the current selection; only the selection
    // comes back, through the callback.
    editor->setOrginalAllGifFrameInfo(orginalAllGifFrameInfo_);
    editor->setEditedImageFilePaths(editedImageFilePaths_);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    editor->onDidEditedBlock = [weak](QNGifFrameEditVC& edited) {
        if (auto screen = std::dynamic_pointer_cast<QNConvertGifVC>(weak.lock()))
            screen->setEditedImageFilePaths(edited.editedImageFilePaths());
    };
    if (auto navigation = navigationController()) navigation->pushViewController(editor, false);
}

// --- GIF ------------------------------------------------------------------------------

void QNConvertGifVC::exportGif() {
    // A second tap on Done while a GIF is being written is ignored.
    if (editedImageFilePaths_.empty() || writer_) return;
    stopPlaybackTimeChecker();
    // Remembered so that endGifWriting can put the mask back however the writing ends.
    maskTypeBeforeWriting_ = ProgressHUD::defaultMaskType();
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    writer_ = std::make_shared<QNGifWriter>();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Held weakly because the callback is stored in the writer itself, and a strong pointer there
    // would keep the writer alive forever.
    std::weak_ptr<QNGifWriter> running = writer_;
    writer_->onFinished = [weak, running](const NSErrorPtr& error) {
        auto screen = std::dynamic_pointer_cast<QNConvertGifVC>(weak.lock());
        // A finish from a writer that has since been replaced must not end the current one.
        if (!screen || screen->writer_ != running.lock()) return;
        // Runs before the outcome is looked at, so that success and failure both release the
        // writer, stop the timer and restore the mask.
        screen->endGifWriting();
        if (error) {
            ProgressHUD::dismiss();
            screen->reportError(error);
            return;
        }
        screen->finishedExport();
    };
    writer_->start({editedImageFilePaths_, gifPath_, currSize_, currInterval_, currloop_});
    reportExportProgress();
    exportProgressTimer_ = NSTimer::scheduledTimerWithTimeInterval(
        0.5, true, [report = weakAction(*this, &QNConvertGifVC::reportExportProgress)](NSTimer&) { report(); });
}

void QNConvertGifVC::endGifWriting() {
    // Makes repeated calls harmless: the finish callback, cancelling and the destructor all come
    // here, and the saved mask is restored only once per export.
    if (!writer_) return;
    writer_->cancel();
    writer_.reset();
    if (exportProgressTimer_) exportProgressTimer_->invalidate();
    exportProgressTimer_.reset();
    ProgressHUD::setDefaultMaskType(maskTypeBeforeWriting_);
}

void QNConvertGifVC::reportExportProgress() {
    if (!writer_) return;
    const double progress = writer_->progress();
    ProgressHUD::showProgress(static_cast<float>(progress), progressStatus(progress, msgLbl()));
}

void QNConvertGifVC::finishedExport() {
    ProgressHUD::dismiss();
    // Also resets the play button, which exportGif left alone when it stopped only the timer.
    stopPlay();
    auto share = std::make_shared<QNGifShareVC>();
    share->setAsset(srcAsset());
    share->setGifPath(gifPath_);
    share->setGifSize(currSize_);
    if (auto navigation = navigationController()) navigation->pushViewController(share, false);
}

void QNConvertGifVC::viewDidAppear(bool animated) {
    QNToolFrameVC::viewDidAppear(animated);
    // One recognizer is enough, even if the screen appears twice without disappearing in between.
    if (tapForCancelGif_) return;
    // The base's HUD tap cancels only its own exports; the GIF is written here.
    tapForCancelGif_ = std::make_shared<UITapGestureRecognizer>(
        [cancel = weakAction(*this, &QNConvertGifVC::cancelGifWriting)](UIGestureRecognizer&) { cancel(); });
    ProgressHUD::hudView()->addGestureRecognizer(tapForCancelGif_);
}

void QNConvertGifVC::viewDidDisappear(bool animated) {
    QNToolFrameVC::viewDidDisappear(animated);
    if (!tapForCancelGif_) return;
    // The HUD view is not this screen's own, so the recognizer is taken off again; otherwise it
    // would stay there after the screen has gone.
    ProgressHUD::hudView()->removeGestureRecognizer(tapForCancelGif_);
    tapForCancelGif_.reset();
}

void QNConvertGifVC::cancelGifWriting() {
    // Taps on the HUD during an import end here, because no writer exists then.
    if (!writer_) return;
    ProgressHUD::dismiss();
    didCanceledExport();
}

void QNConvertGifVC::didCanceledExport() {
    QNToolFrameVC::didCanceledExport();
    // Does nothing when the cancelled export was not a GIF, since writer_ is then null.
    endGifWriting();
    ProgressHUD::dismiss();
}
