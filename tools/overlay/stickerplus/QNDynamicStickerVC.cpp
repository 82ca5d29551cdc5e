/*
 * Places animated stickers over a video, lets their colour and frame rate be changed, and shows
 * them by video time in preview and export. A frames folder comes from the panel at once or from a
 * background GIF split, and addStickerView turns either into an overlay item. A sticker holds two
 * path lists, its source frames and the frames to show; recolouring replaces the second, which
 * preview and export read. Preview frames come from a shared cache asked by path, so a folder must
 * be forgotten when its files are rewritten. The cancel flag also identifies the running split.
 */
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVPlayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/stickerplus/QNGifPickerVC.h"
#include "tools/overlay/stickerplus/QNStickerBlendColorFilter.h"
#include "tools/overlay/stickerplus/QNStickerFrameCache.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"
#include "tools/common/QNWeakAction.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {
// Gives callbacks a way to reach the screen without owning it: the returned function yields null
// once the screen is gone. Views owned by the screen store these callbacks, so a strong pointer
// would form a cycle and the destructor, which deletes the recoloured files, would not run.
std::function<std::shared_ptr<QNDynamicStickerVC>()> weakScreen(QNDynamicStickerVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNDynamicStickerVC>(weak.lock()); };
}
// A missing colour counts as transparent, so both mean that the sticker shows its own frames.
bool isTransparent(const UIColorPtr& color) { return !color || color->alpha() == 0; }
}  // namespace

// Raises the flag without waiting for the background split, which holds its own reference to it.
// The tap must come off here because the HUD view is shared and outlives the screen. The cache
// drops the recoloured frames along with their files, so a later screen that reuses a path does
// not get an old picture.
QNDynamicStickerVC::~QNDynamicStickerVC() {
    if (splitCancel_) splitCancel_->store(true);
    if (tapForCancelSplit_) ProgressHUD::hudView()->removeGestureRecognizer(tapForCancelSplit_);
    QNStickerFrameCache::shared().forgetFolder(QNAppCommon::getReplacedColorStickerImagesDir());
    PPFileUtils::removeFileInFolder(QNAppCommon::getReplacedColorStickerImagesDir());
}

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerVC::activeSticker() const {
    return std::dynamic_pointer_cast<QNDynamicStickerView>(currActiveStickerView());
}

std::vector<QNToolFrameVC::ToolButton> QNDynamicStickerVC::toolButtons() {
    auto self = weakScreen(*this);
    return itemToolButtons({{"btn_color", [self] { if (auto screen = self()) screen->openColorPicker(); }},
                            {"btn_speed", [self] { if (auto screen = self()) screen->openPlayRateSlider(); }}});
}

// Can run again: the previous bar and slider are taken out before new ones are made. Both start
// hidden and are brought up by their tool buttons.
void QNDynamicStickerVC::initValSliders() {
    QNOverlayItemsVC::initValSliders();
    const double width = view()->width();
    const double top = workAreaView()->top() - rowHeight_;
    auto self = weakScreen(*this);

    removeSubToolView(colorPickerBar_);
    colorPickerBar_ = std::make_shared<QNColorPickerBar>(CGRectMake(0, top, workAreaView()->width(), rowHeight_));
    view()->addSubview(colorPickerBar_);
    addSubToolView(colorPickerBar_);
    colorPickerBar_->showWithAlpha(true);
    // Chosen before the block below is set, so this first choice cannot recolour a sticker.
    colorPickerBar_->setSelectedColor(UIColor::clearColor());
    colorPickerBar_->setDidSelectColorBlock([self](QNColorPickerBar& bar) {
        if (auto screen = self()) screen->updateColorOfSticker(bar.selectedColor());
    });
    colorPickerBar_->setHidden(true);

    removeSubToolView(playRateSlider_);
    playRateSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(playRateSlider_);
    addSubToolView(playRateSlider_);
    // The common look (blue pop-up, GillSans, no decimals), one row above the work area.
    configIntValSlider(*playRateSlider_, 1, 100, 5);
    playRateSlider_->setFrame(CGRectMake(0.1 * width, top, 0.8 * width, rowHeight_));
    playRateSlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->startChanging(); },
                               UIControlEventTouchDown);
    // The rate is applied when the finger lifts or the touch is cancelled, not during the drag.
    // Touching down has already reset the player through startChanging.
    playRateSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedPlayRate(static_cast<UISlider&>(control).value());
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    playRateSlider_->setHidden(true);
}

// A split still running is cancelled, so its sticker is not added to a screen out of sight. The
// next openStickerPicker builds a new panel.
void QNDynamicStickerVC::viewDidDisappear(bool animated) {
    QNOverlayItemsVC::viewDidDisappear(animated);
    cancelGifSplit();
    if (dynStickerPickerView_) dynStickerPickerView_->removeFromSuperview();
    dynStickerPickerView_.reset();
}

// --- Adding ------------------------------------------------------------------------

void QNDynamicStickerVC::openStickerPicker() {
    showViews({});
    if (!dynStickerPickerView_) initStickerPicker();
    dynStickerPickerView_->hiddenView(false);
    view()->bringSubviewToFront(dynStickerPickerView_);
}

// The panel replaces this height with its own and keeps the bottom edge, so what counts here is
// that the bottom lands on usableBottom(). On a view 375 wide and 800 high, the 320 given here
// becomes 240.
void QNDynamicStickerVC::initStickerPicker() {
    const double height = 0.4 * view()->height();
    dynStickerPickerView_ =
        QNDynStickerPickerView::create(CGRectMake(0, usableBottom() - height, view()->width(), height));
    dynStickerPickerView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    auto self = weakScreen(*this);
    dynStickerPickerView_->didSelectedBlock = [self](const UIImagePtr& cover, const std::string& dir) {
        if (auto screen = self()) screen->addStickerView(cover, dir);
    };
    dynStickerPickerView_->willOpenPhotoBlock = [self] {
        if (auto screen = self()) screen->openGifPicker();
    };
    view()->addSubview(dynStickerPickerView_);
}

void QNDynamicStickerVC::openGifPicker() {
    stopSomething();
    auto picker = std::make_shared<QNGifPickerVC>();
    auto self = weakScreen(*this);
    picker->didSelectedBlock = [self](const std::string& path) {
        if (auto screen = self()) screen->addStickerFromUserPhoto(path);
    };
    if (auto* navigation = navigationController()) navigation->pushViewController(picker, false);
}

// Runs in three stages: the HUD and cancel flag are set up on the main thread, the split works on
// the background queue, and finishGifSplit adds the sticker back on the main thread. A call made
// while another split is running is ignored.
void QNDynamicStickerVC::addStickerFromUserPhoto(const std::string& gifPath) {
    if (splitCancel_) return;
    const std::string parent = QNAppCommon::getImagesDirForStickersFromUserPhoto();
    // A new flag for each split. The screen and the background work share it, and comparing
    // pointers later tells whether a late block still belongs to the current split.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    splitCancel_ = cancel;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showProgress(0, "0%\n" + msgLbl());
    tapForCancelSplit_ = std::make_shared<UITapGestureRecognizer>(weakAction(*this, &QNDynamicStickerVC::cancelGifSplit));
    // The base's tap on the HUD cancels its own exports; both see the tap.
    tapForCancelSplit_->shouldRecognizeSimultaneously = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
    ProgressHUD::hudView()->addGestureRecognizer(tapForCancelSplit_);
    auto self = weakScreen(*this);
    // Serial: a split cancelled but not yet stopped must not meet the next in the partial folder.
    static const dispatch_queue_t queue = dispatch_queue_create("com.tornel.quillon.stickerSplit");
    dispatch_async(queue, [self, cancel, gifPath, parent] {
        auto shownPercent = std::make_shared<int>(0);
        // Called by the split as it writes frames; returning false asks it to stop. Progress is
        // posted to the main queue when the whole percentage changes: 7 of 30 frames gives 700 /
        // 30 = 23, and further calls that also give 23 post nothing. A count of zero reads as 0
        // percent.
        auto keepGoing = [self, cancel, shownPercent](size_t written, size_t count) {
            if (cancel->load()) return false;
            const int percent = count ? int(written * 100 / count) : 0;
            if (percent != *shownPercent) {
                *shownPercent = percent;
                dispatch_async(dispatch_get_main_queue(), [self, cancel, percent] {
                    auto screen = self();
                    // Checked again on the main thread, because the split may have been cancelled
                    // or replaced while this block waited. Without it, a late block would bring
                    // the HUD back after it was dismissed.
                    if (!screen || cancel->load() || screen->splitCancel_ != cancel) return;
                    ProgressHUD::showProgress(float(percent) / 100, std::to_string(percent) + "%\n" + screen->msgLbl());
                });
            }
            return true;
        };
        const QNStickerHandler::Split split = QNStickerHandler::splitFileOfUserPhoto(gifPath, parent, keepGoing);
        dispatch_async(dispatch_get_main_queue(), [self, cancel, split] {
            // The split may have written new files under paths already decoded, so old pictures
            // are dropped before the sticker is added. This happens even if the screen has gone,
            // as the cache is shared.
            QNStickerFrameCache::shared().forgetFolder(split.folder);
            if (auto screen = self()) screen->finishGifSplit(cancel, split.cancelled ? std::string() : split.folder, split.failure);
        });
    });
}

// The flag is raised before endGifSplit lets go of it, since afterwards the screen could no longer
// reach it. The background work sees it at its next progress call, and its closing block is then
// turned away by finishGifSplit.
void QNDynamicStickerVC::cancelGifSplit() {
    if (!splitCancel_) return;
    splitCancel_->store(true);
    endGifSplit();
    ProgressHUD::dismiss();
}

void QNDynamicStickerVC::endGifSplit() {
    splitCancel_.reset();
    if (tapForCancelSplit_) ProgressHUD::hudView()->removeGestureRecognizer(tapForCancelSplit_);
    tapForCancelSplit_.reset();
}

// Clears the split's state first, so a new one can start whatever the outcome. The progress HUD is
// dismissed before a refusal is shown, because the notice uses the same HUD and would be dismissed
// with it. An empty folder without a failure ends quietly.
void QNDynamicStickerVC::finishGifSplit(const std::shared_ptr<std::atomic<bool>>& cancel, const std::string& folder,
                                        const std::string& failure) {
    // A split cancelled since has already been let go.
    if (cancel != splitCancel_ || cancel->load()) return;
    endGifSplit();
    ProgressHUD::dismiss();
    if (!failure.empty()) {
        showRefusal(failure);
        return;
    }
    if (folder.empty()) return;
    addStickerView(QNStickerHandler::getCoverImageFromImageDir(folder), folder);
    // The panel may have been dropped when the screen disappeared, hence the check.
    if (dynStickerPickerView_) dynStickerPickerView_->hiddenView(true);
}

void QNDynamicStickerVC::showRefusal(const std::string& reason) {
    ProgressHUD::setMaximumDismissTimeInterval(3);
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showInfoWithStatus(reason);
}

// Returns null without a notice when there is no cover view, when the limit is reached or when the
// fitted size is not positive; a missing cover or an empty folder is reported. The sticker is
// fully set up before handleStickerView receives it.
std::shared_ptr<QNDynamicStickerView> QNDynamicStickerVC::addStickerView(const UIImagePtr& cover,
                                                                          const std::string& dir) {
    if (!coverView() || allStickerViews().size() >= maxNum()) return nullptr;
    const auto frames = PPFileUtils::getAllFilePathInFolder(dir);
    if (!cover || !cover->CGImage() || frames.empty()) {
        showRefusal(QNAppCommon::getLocalizedString("This sticker has no frame that can be shown."));
        return nullptr;
    }
    const CGSize size = itemSizeForImage(cover->size(), coverView()->bounds().size);
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    auto sticker = makeStickerView(CGRectMake(0, 0, size.width, size.height));
    sticker->setCenter({coverView()->width() / 2, coverView()->height() / 2});
    sticker->stickerImageView()->setImage(cover);
    sticker->setImagesDir(dir);
    // The conversion drops the fraction, so 29.97 becomes 29. The floor of 1 keeps a rate of zero
    // from freezing the sticker on one frame.
    sticker->setFramePerSecond(std::max(1ul, static_cast<unsigned long>(videoFrameRate())));
    sticker->setAllSrcImagesPath(frames);
    // Both lists start equal, and copyItem takes equal lists to mean that the sticker has not been
    // recoloured.
    sticker->setAllTarImagesPath(frames);
    sticker->setStartTime(0);
    sticker->setEndTime(srcAsset() ? videoDuration() : 0);
    handleStickerView(sticker);
    QNStickerHandler::showDynamicImages(dir, sticker->stickerImageView(), 1, 0.05, 1);
    return sticker;
}

std::shared_ptr<QNDynamicStickerView> QNDynamicStickerVC::makeStickerView(CGRect frame) {
    return QNDynamicStickerView::create(frame);
}

// Copies the concrete type directly and does not go through makeStickerView, so a subclass that
// overrides that method does not change what is copied here.
std::shared_ptr<QNStickerView> QNDynamicStickerVC::copyItemView(const QNStickerView& item) {
    const auto* sticker = dynamic_cast<const QNDynamicStickerView*>(&item);
    return sticker ? QNDynamicStickerView::copy(*sticker) : nullptr;
}

// Lets the base make the copy, then gives a recoloured copy its own files. An unchanged item count
// means nothing was copied. The code relies on the copy being the active sticker afterwards. A
// copy without recolouring keeps sharing the source frames, which this screen does not rewrite.
void QNDynamicStickerVC::copyItem() {
    const size_t before = allStickerViews().size();
    QNOverlayItemsVC::copyItem();
    if (allStickerViews().size() == before) return;
    auto copy = activeSticker();
    if (!copy || copy->allTarImagesPath() == copy->allSrcImagesPath()) return;
    // The copy keeps the colours it was made with, whatever its source does later.
    const std::string dir = replacedDirForSequence(copy->sequence());
    QNStickerFrameCache::shared().forgetFolder(dir);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::vector<std::string> own;
    const auto& shown = copy->allTarImagesPath();
    // Copies the files byte for byte, without decoding. A frame that cannot be read is left out of
    // the list, while the others keep their index as file name.
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string target = dir + "/" + std::to_string(i) + ".png";
        const auto data = dataWithContentsOfFile(shown[i]);
        if (data && !writeDataAtomically(target, *data)) own.push_back(target);
    }
    copy->setAllTarImagesPath(own);
}

// --- Colour and rate ----------------------------------------------------------------

void QNDynamicStickerVC::openColorPicker() {
    if (playerView()) playerView()->stopAll();
    showViews({colorPickerBar_});
}

void QNDynamicStickerVC::openPlayRateSlider() {
    // The slider takes the active sticker's rate before it appears, so it does not show the value
    // of one edited earlier.
    if (auto sticker = activeSticker()) playRateSlider_->setValue(static_cast<float>(sticker->framePerSecond()));
    showViews({playRateSlider_});
}

void QNDynamicStickerVC::startChanging() {
    if (playerView()) playerView()->resetAll();
}

// The finite check comes first because clamping lets NaN through, and converting that to an
// integer is undefined. In range the fraction is dropped: 24.7 sets 24, and 0.3 is raised to 1.
void QNDynamicStickerVC::didChangedPlayRate(double value) {
    auto sticker = activeSticker();
    if (!sticker || !std::isfinite(value)) return;
    sticker->setFramePerSecond(static_cast<unsigned long>(std::clamp(value, 1.0, 100.0)));
}

std::string QNDynamicStickerVC::replacedDirForSequence(unsigned long sequence) {
    return QNAppCommon::getReplacedColorStickerImagesDir() + "/" + std::to_string(static_cast<long>(sequence));
}

// Renders from the source frames and not from those shown, so choosing red and then blue tints the
// original blue rather than the red result. A transparent colour renders nothing and points the
// shown list back at the source.
void QNDynamicStickerVC::updateColorOfSticker(const UIColorPtr& color) {
    auto sticker = activeSticker();
    if (!sticker) return;
    sticker->setReplaceColor(color);
    if (isTransparent(color)) {
        sticker->setAllTarImagesPath(sticker->allSrcImagesPath());
    } else {
        if (!stickerBlendColorFilter_) stickerBlendColorFilter_ = std::make_shared<QNStickerBlendColorFilter>();
        const std::string dir = replacedDirForSequence(sticker->sequence());
        // The same file names are used again for each new colour, so without this the cache could
        // return the previous colour's frames.
        QNStickerFrameCache::shared().forgetFolder(dir);
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::vector<std::string> recoloured;
        const auto& own = sticker->allSrcImagesPath();
        for (size_t i = 0; i < own.size(); ++i) {
            const auto image = stickerBlendColorFilter_->renderImage(UIImage::imageWithContentsOfFile(own[i]), color);
            const std::string png = PPImageUtils::cachePNGData(image);
            const std::string target = dir + "/" + std::to_string(i) + ".png";
            // A frame that fails to render or encode is skipped, so the shown list can be shorter
            // than the source list. Later code takes its length from the shown list.
            if (!png.empty() && !writeDataAtomically(target, png)) recoloured.push_back(target);
        }
        sticker->setAllTarImagesPath(recoloured);
    }
    // The frames played when the sticker was added are its old colours: while
    // paused they would hide the new ones until playback moves on.
    sticker->stickerImageView()->layer()->removeAnimationForKey("shiftImages");
    // Shows the first new frame at once, so the change is visible while paused.
    if (!sticker->allTarImagesPath().empty())
        sticker->stickerImageView()->setImage(frameImage(sticker->allTarImagesPath().front()));
}

// Brings both controls in line with the sticker that became active. They may not have been built
// yet, hence the checks; a sticker without a replacement colour selects the clear swatch.
void QNDynamicStickerVC::activeItemDidChange() {
    auto sticker = activeSticker();
    if (!sticker) return;
    if (playRateSlider_) playRateSlider_->setValue(static_cast<float>(sticker->framePerSecond()));
    if (colorPickerBar_) colorPickerBar_->seekColor(sticker->replaceColor() ? sticker->replaceColor() : UIColor::clearColor());
}

// --- Preview ------------------------------------------------------------------------

size_t QNDynamicStickerVC::frameIndex(double time, double startTime, unsigned long framePerSecond, size_t count) {
    if (count == 0) return 0;
    const double position = std::round((time - startTime) * static_cast<double>(framePerSecond));
    if (!std::isfinite(position)) return 0;
    const long long n = static_cast<long long>(count);
    const long long index = static_cast<long long>(position) % n;
    return static_cast<size_t>(index < 0 ? index + n : index);
}

UIImagePtr QNDynamicStickerVC::frameImage(const std::string& path) {
    return QNStickerFrameCache::shared().frame(path, 1);
}

void QNDynamicStickerVC::updateImageForSticker(QNDynamicStickerView& sticker, double time) {
    const auto& paths = sticker.allTarImagesPath();
    if (paths.empty()) return;
    const size_t index = frameIndex(time, sticker.startTime(), sticker.framePerSecond(), paths.size());
    // If a frame cannot be decoded, the previous picture stays and the sticker does not blink out.
    if (auto image = frameImage(paths[index])) sticker.stickerImageView()->setImage(image);
}

// Sets visibility and frame for the player's current time. Both ends of a span count as inside: a
// sticker from 2 to 5 is shown at 5 and hidden just after.
void QNDynamicStickerVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    if (!player) return;
    const double t = CMTimeGetSeconds(player->currentTime());
    // The negated form also turns away a NaN time, which would otherwise hide all the stickers.
    if (!(t >= 0 && t <= videoDuration())) return;
    for (const auto& item : allStickerViews()) {
        auto* sticker = dynamic_cast<QNDynamicStickerView*>(item.get());
        if (!sticker) continue;
        if (sticker->startTime() <= t && t <= sticker->endTime()) {
            sticker->setHidden(false);
            updateImageForSticker(*sticker, t);
            if (itemsAnimate()) refreshStickerView(*sticker, t);
        } else {
            sticker->setHidden(true);
        }
    }
}

// --- Export -------------------------------------------------------------------------

std::vector<CGImageRef> QNDynamicStickerVC::getImagesFromStickerView(const QNDynamicStickerView& sticker) {
    std::vector<CGImageRef> images;
    for (const auto& path : sticker.allTarImagesPath())
        if (auto image = UIImage::imageWithContentsOfFile(path); image && image->CGImage())
            images.push_back(image->CGImage());
    return images;
}

void QNDynamicStickerVC::shiftImages(UIView& view, const std::vector<CGImageRef>& images, double when,
                                     double duration, double interval) {
    auto animation = CAKeyframeAnimation::animationWithKeyPath("contents");
    animation->setValues(std::vector<CAValue>(images.begin(), images.end()));
    // Core Animation takes a begin time of 0 to mean the current time, so a sticker starting at 0
    // gets a tiny offset to stay tied to the video's timeline.
    animation->setBeginTime(when == 0 ? 0.001 : when);
    // One pass lasts the frame count times the interval, and passes repeat until the span is
    // filled: 12 frames at 0.25 seconds take 3 seconds, so a span of 9 holds three passes.
    animation->setDuration(static_cast<double>(images.size()) * interval);
    animation->setRepeatDuration(duration);
    animation->setValue("customType", "shiftImagesAnim");
    view.layer()->addAnimation(animation, "shiftImages");
}

// Reads frames, span and rate from the sticker on screen but puts the animation on the copy,
// leaving the preview alone. A sticker from 2 to 6 at rate 25 starts at 2, runs for 4 seconds and
// changes frame every 0.04. The floor of 1 prevents a division by zero.
void QNDynamicStickerVC::prepareExportCopy(const QNStickerView& item, QNStickerView& copy) {
    const auto* sticker = dynamic_cast<const QNDynamicStickerView*>(&item);
    if (!sticker) return;
    const double rate = static_cast<double>(std::max(1ul, sticker->framePerSecond()));
    shiftImages(*copy.stickerImageView(), getImagesFromStickerView(*sticker), sticker->startTime(),
                sticker->endTime() - sticker->startTime(), 1 / rate);
}
