/*
 * Lays out the panels and the player of a tool screen and builds the composition that the player
 * shows and the export writes. Loading or a new asset runs setupConfig and then the subclass's
 * initView, which calls the init methods here; the work area comes first, because the other panels
 * take their position from it. A change to the composition goes through didEdited, which rebuilds
 * it and hands it to the player, while refreshPlayerView redraws with the one in place. Export and
 * preview are kept apart by previewDrained_, which drainPreview sets and restorePreview, didEdited
 * or a new player clears.
 */
#include "tools/common/QNToolFrameVC.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

// Formats the value of a float slider with one decimal, so 3.14159 shows as "3.1". snprintf keeps
// the text within the buffer and terminated, whatever the value.
class QNToolFrameVC::SliderText : public ValueTrackingSliderDataSource {
public:
    std::optional<std::string> sliderStringForValue(ValueTrackingSlider&, float value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    }
};

// One formatter is made with the screen and given to every slider that goes through
// configFloatValSlider.
QNToolFrameVC::QNToolFrameVC() : sliderText_(std::make_shared<SliderText>()) {}

QNToolFrameVC::~QNToolFrameVC() = default;

bool QNToolFrameVC::hasPicture() const { return srcAsset() && PPVideoUtils::firstVideoTrack(srcAsset()); }

// A null video is refused as well, with the general message: the cast then gives null and no
// reason is looked up. The general message is replaced only when the file carries an error whose
// failure reason is not empty.
bool QNToolFrameVC::refuseVideoWithoutPicture(const std::shared_ptr<AVAsset>& video) {
    if (video && PPVideoUtils::firstVideoTrack(video)) return false;
    std::string reason = "This video has no picture to use.";
    if (auto file = std::dynamic_pointer_cast<AVURLAsset>(video);
        file && file->error() && !file->error()->localizedFailureReason().empty())
        reason = file->error()->localizedFailureReason();
    auto alert = UIAlertController::alertControllerWithTitle("", reason, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleDefault, nullptr));
    presentViewController(alert, true);
    return true;
}

void QNToolFrameVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // Without a picture, setupConfig and initView are skipped, so the work area, the player and
    // both compositions stay null. Code that can run later has to allow for that.
    if (!hasPicture()) {
        // Refused in viewDidAppear; only the way back is built.
        initTopToolbarWithAction([] {}, titleStr());
        return;
    }
    setupConfig();
    initView();
}

void QNToolFrameVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded the base only takes the asset, and viewDidLoad does the set-up
    // later. Building here at that point would run the set-up twice.
    if (!isViewLoaded() || !hasPicture()) return;
    setupConfig();
    initView();
}

void QNToolFrameVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    // buildSectionComposition calls this too, possibly before initPlayerViewAbove has made a
    // player, hence the test.
    if (playerView()) playerView()->stopAll();
}

void QNToolFrameVC::setupConfig() {
    rowHeight_ = 45;
    // Two rows of 45 give 90: the upper row holds the slider or the shape list, the lower one the
    // buttons. The frames are computed from these two values, so they must be set before initView
    // runs.
    workAreaViewHeight_ = 2 * rowHeight_;
    // buildTracks names its compositor class by string, so the classes are registered before
    // anything is built.
    PPRegisterVideoCompositorClasses();
    // The panels sit on the screen's own view, not in the work area, so removing the work area
    // would not take them along. They leave their superview while the list still reaches them.
    for (const auto& view : allSubToolViews_) view->removeFromSuperview();
    allSubToolViews_.clear();
    allSubToolViews_.reserve(2);
}

double QNToolFrameVC::usableBottom() const {
    double inset = 0;
    // With no key window the inset stays 0 and the whole screen height counts. A screen 844 high
    // with an inset of 34 gives 810.
    if (auto window = UIApplication::sharedApplication().keyWindow()) inset = window->safeAreaInsets().bottom;
    return UIScreen::mainScreen()->bounds().size.height - inset;
}

void QNToolFrameVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double width = view()->bounds().size.width;
    // With a usable bottom of 810 the area starts at 720, and its lower row at 765. It must exist
    // before the calls below, which read its bounds and frame.
    workAreaView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, usableBottom() - workAreaViewHeight_, width, workAreaViewHeight_));
    view()->addSubview(workAreaView_);
    initBtnToolbar();
    if (hasTimeSection()) initTimeSectionViewWithAsset(srcAsset());
    initValSliders();
}

// Spreads n square buttons evenly, with half a gap at either end. A bar of 390 x 45 with 3 buttons
// gives a side of 27 and a gap of (390 - 81) / 3 = 103, so x is 51.5, 181.5 and 311.5, and y is 9.
// A count of 0 or less returns early, which also keeps n out of the division.
std::vector<CGRect> QNToolFrameVC::buttonFrames(CGSize barSize, int n) {
    std::vector<CGRect> frames;
    if (n <= 0) return frames;
    const double side = 0.6 * barSize.height;
    const double gap = (barSize.width - n * side) / n;
    double x = gap / 2;
    for (int i = 0; i < n; ++i) {
        frames.push_back(CGRectMake(x, (barSize.height - side) / 2, side, side));
        x += side + gap;
    }
    return frames;
}

void QNToolFrameVC::initBtnToolbar() {
    if (btnToolbar_) btnToolbar_->removeFromSuperview();
    toolbarButtons_.clear();
    const CGSize area = workAreaView_->bounds().size;
    btnToolbar_ = std::make_shared<UIScrollView>(CGRectMake(0, area.height - rowHeight_, area.width, rowHeight_));
    btnToolbar_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) btnToolbar_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView_->addSubview(btnToolbar_);

    const auto buttons = toolButtons();
    const auto frames = buttonFrames(btnToolbar_->bounds().size, static_cast<int>(buttons.size()));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(frames[i]);
        button->setImage(UIImage::imageNamed(buttons[i].imageName), UIControlStateNormal);
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        // The action is copied into the closure because the button list is local and gone by the
        // time of a tap. A button with an empty action does nothing.
        auto open = buttons[i].open;
        button->addTarget([open](UIControl&, UIControlEvents) { if (open) open(); }, UIControlEventTouchUpInside);
        btnToolbar_->addSubview(button);
        toolbarButtons_.push_back(button);
    }
    const double side = 0.6 * rowHeight_;
    // The content ends a small margin after the last button: (45 - 27) / 2 = 9 for a row of 45.
    // The indicator line lies 2 below the buttons, at 9 + 27 + 2 = 38, still inside the row.
    const double contentWidth = frames.empty() ? 0 : CGRectGetMaxX(frames.back()) + (rowHeight_ - side) / 2;
    btnToolbar_->setContentSize(CGSizeMake(contentWidth, rowHeight_));
    activeFuncIndicator_ = std::make_shared<UIView>(
        CGRectMake(0, (frames.empty() ? 0 : CGRectGetMaxY(frames.back())) + 2, side, 1));
    activeFuncIndicator_->setBackgroundColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    // Hidden until moveFuncIndicator places it under a button.
    activeFuncIndicator_->setHidden(true);
    btnToolbar_->addSubview(activeFuncIndicator_);
}

void QNToolFrameVC::addSubToolView(const std::shared_ptr<UIView>& panel) {
    if (panel) allSubToolViews_.push_back(panel);
}

// The panel must not be passed as a reference to an element of allSubToolViews_ itself, because
// std::remove shifts the elements while it compares with it. The callers here pass their own
// member, which also keeps the panel alive during the call.
void QNToolFrameVC::removeSubToolView(const std::shared_ptr<UIView>& panel) {
    if (!panel) return;
    panel->removeFromSuperview();
    allSubToolViews_.erase(std::remove(allSubToolViews_.begin(), allSubToolViews_.end(), panel), allSubToolViews_.end());
}

void QNToolFrameVC::initTimeSectionViewWithAsset(const std::shared_ptr<AVAsset>& asset) {
    // The old picker goes before the asset is tested, so a null asset leaves the screen with no
    // picker at all.
    removeSubToolView(timeSectionView_);
    timeSectionView_.reset();
    if (!asset) return;
    // The picker is taller than a row: 0.6 * 90 = 54 against 45. Its bottom edge meets the top of
    // the button bar, so it rises 9 above the work area; that is why it is placed on the screen's
    // view and not inside the area.
    const double height = 0.6 * workAreaViewHeight_;
    const double top = workAreaView_->frame().origin.y;
    timeSectionView_ = std::make_shared<QNSimpleVideoSectionPicker>(
        CGRectMake(0, top + rowHeight_ - height, workAreaView_->bounds().size.width, height), asset);
    view()->addSubview(timeSectionView_);
    addSubToolView(timeSectionView_);
    timeSectionView_->show();
    timeSectionView_->setHidden(true);
    // The screen owns the picker and the picker keeps these blocks, so a strong reference to the
    // screen would form a cycle. Each block locks the weak one and does nothing once the screen is
    // gone.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<QNToolFrameVC>(weak.lock()); };
    // Seconds become whole ticks of the source's time scale, cut towards zero: 1.99 s at 30 gives
    // 59.7 and so 59/30. A time scale of 0 or less cannot form a time, and the seek is skipped.
    auto seekTo = [self](double seconds) {
        auto screen = self();
        if (!screen || !screen->playerView() || screen->timeScale() <= 0) return;
        screen->playerView()->seekToTime(
            CMTimeMake(static_cast<int64_t>(seconds * screen->timeScale()), static_cast<int32_t>(screen->timeScale())));
    };
    timeSectionView_->setOnReadyBlock([self](QNSimpleVideoSectionPicker&) {
        if (auto screen = self(); screen && screen->playerView()) screen->playerView()->stopAll();
    });
    // While an end is dragged the player only seeks to it, to show the frame there. The
    // composition is rebuilt once, when the editing ends.
    timeSectionView_->setOnChangingSectionStartTimeBlock(
        [seekTo](QNSimpleVideoSectionPicker& picker) { seekTo(picker.sectionStartTime()); });
    timeSectionView_->setOnChangingSectionEndTimeBlock(
        [seekTo](QNSimpleVideoSectionPicker& picker) { seekTo(picker.sectionEndTime()); });
    timeSectionView_->setDidEndEditingBlock([self, seekTo](QNSimpleVideoSectionPicker& picker) {
        seekTo(picker.sectionStartTime());
        if (auto screen = self()) screen->didEdited();
    });
}

void QNToolFrameVC::openTimeSectionPicker(const UIView& button) {
    moveFuncIndicator(button);
    // Makes the picker on first use when initWorkAreaView left it out because hasTimeSection() is
    // false.
    if (!timeSectionView_ && srcAsset()) initTimeSectionViewWithAsset(srcAsset());
    showViews({timeSectionView_});
}

void QNToolFrameVC::initPlayerViewAbove(double panelTop) {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // The player starts on the source itself; the built composition reaches it through didEdited.
    auto player = KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, panelTop - top),
                                            srcAsset(), newVideoSize());
    setPlayerView(player);
    view()->addSubview(player);
    // shared_from_this needs the screen to be held by a shared_ptr already, so this cannot run
    // from a constructor.
    player->setMyDelegate(std::dynamic_pointer_cast<KKVideoPlayerViewDelegate>(shared_from_this()));
    // The new player has never been held still, so a drained state left from the old one must not
    // make restorePreview resume it.
    previewDrained_ = false;
}

// Needs a player, so it is called after initPlayerViewAbove, and again after each new player.
std::shared_ptr<UIView> QNToolFrameVC::makeCoverView() {
    const auto& picture = playerView()->videoPlayer();
    // The cover takes the picture's frame before the picture moves to the origin. A picture at
    // (40, 0) of 310 x 500 gives a cover there, with the picture at (0, 0) inside it; in the other
    // order the cover would land at the origin.
    auto cover = std::make_shared<UIView>(picture->frame());
    cover->setClipsToBounds(true);
    cover->setBackgroundColor(UIColor::blackColor());
    playerView()->addSubview(cover);
    picture->removeFromSuperview();
    picture->setFrame(CGRectMake(0, 0, picture->width(), picture->height()));
    cover->addSubview(picture);
    return cover;
}

void QNToolFrameVC::moveFuncIndicator(const UIView& button) {
    if (!activeFuncIndicator_) return;
    activeFuncIndicator_->setHidden(false);
    // Only x follows the button; the height set by initBtnToolbar stays. The button has to be a
    // subview of btnToolbar_, since its centre is read in the bar's coordinates.
    activeFuncIndicator_->setCenter({button.center().x, activeFuncIndicator_->center().y});
}

void QNToolFrameVC::showViews(const std::vector<std::shared_ptr<UIView>>& shown) {
    // The base gets the panels to show together with the full list, so a panel takes part in the
    // switching only after addSubToolView.
    QNActionBaseVC::showViews(shown, allSubToolViews_);
}

// Places the slider centred in the upper row: on a view 390 wide it is 312 wide and starts at 39.
// Without a work area, the place that area would take is computed. The caller still has to add the
// slider to a view and to register it as a sub-panel.
void QNToolFrameVC::configCommonSlider(ValueTrackingSlider& slider) {
    const double width = 0.8 * view()->bounds().size.width;
    const double top = workAreaView_ ? workAreaView_->frame().origin.y : usableBottom() - workAreaViewHeight_;
    slider.setFrame(CGRectMake((view()->bounds().size.width - width) / 2, top, width, rowHeight_));
    slider.setMaxFractionDigitsDisplayed(0);
    slider.setPopUpViewAnimatedColors({UIColor::colorWithHexString("#6495ed"), UIColor::colorWithHexString("#000080")});
    slider.setFont(UIFont::fontWithName("GillSans", 0.4 * rowHeight_));
    slider.setTextColor(UIColor::whiteColor());
    slider.setHidden(true);
}

void QNToolFrameVC::configFloatValSlider(ValueTrackingSlider& slider, float min, float max, float value) {
    configCommonSlider(slider);
    // The limits come before the value, because a UISlider pins a value to the range it has at
    // that moment.
    slider.setMinimumValue(min);
    slider.setMaximumValue(max);
    slider.setValue(value);
    slider.setDataSource(sliderText_);
}

// No data source is set here, so the zero fraction digits from configCommonSlider decide the text.
void QNToolFrameVC::configIntValSlider(ValueTrackingSlider& slider, int min, int max, int value) {
    configCommonSlider(slider);
    slider.setMinimumValue(static_cast<float>(min));
    slider.setMaximumValue(static_cast<float>(max));
    slider.setValue(static_cast<float>(value));
}

// --- Shape list -------------------------------------------------------------------

std::vector<std::string> QNToolFrameVC::getAllShapeFilePath() {
    const std::string folder = NSBundle::mainBundle().pathForResource("p_shapes", "bundle");
    // A missing folder gives an empty list, and the shape list is then built without shapes.
    return folder.empty() ? std::vector<std::string>{} : PPFileUtils::getAllFilePathInFolder(folder);
}

UIImagePtr QNToolFrameVC::shapeImage(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, UIImagePtr> decoded;
    // The lock is held through the decoding, so two callers asking for the same path do not decode
    // it twice. Nothing removes an entry, so the images live as long as the process. A file that
    // failed to decode leaves a null entry and is tried again on the next call.
    std::lock_guard lock(mutex);
    auto& image = decoded[path];
    if (!image) image = UIImage::imageWithContentsOfFile(path);
    return image;
}

void QNToolFrameVC::initShapesView(bool withNoShapeCell) {
    removeSubToolView(shapesView_);
    // The paths are read once and kept over rebuilds; a subclass that fills the list beforehand
    // keeps its own.
    if (allShapeFilePath_.empty()) allShapeFilePath_ = getAllShapeFilePath();
    firstImageView_.reset();
    const double top = workAreaView_ ? workAreaView_->frame().origin.y : usableBottom() - workAreaViewHeight_;
    shapesView_ = std::make_shared<UIScrollView>(CGRectMake(0, top, view()->bounds().size.width, rowHeight_));
    shapesView_->setShowsHorizontalScrollIndicator(false);
    shapesView_->setBounces(false);
    shapesView_->setBackgroundColor(UIColor::grayColor());
    shapesView_->setHidden(true);
    view()->addSubview(shapesView_);
    addSubToolView(shapesView_);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Cells of 43 stand 44 apart, which leaves a line of 1 between them: x is 1, 45, 89 and so on.
    // Sixteen shapes make a content width of 1 + 16 * 44 = 705.
    const double side = rowHeight_ - 2;
    const size_t first = withNoShapeCell ? 1 : 0;
    const size_t cells = allShapeFilePath_.size() + first;
    for (size_t slot = 0; slot < cells; ++slot) {
        const bool noShape = slot < first;
        auto cell = std::make_shared<UIView>(CGRectMake(1 + slot * (rowHeight_ - 1), 1, side, side));
        cell->setBackgroundColor(UIColor::blackColor());
        auto imageView = std::make_shared<UIImageView>(CGRectMake(5, 5, side - 10, side - 10));
        imageView->setImage(noShape ? UIImage::imageNamed("img_slash_red")
                                    : shapeImage(allShapeFilePath_[slot - first]));
        // The tag is the index into allShapeFilePath_, not the slot: with a no-shape cell in
        // front, slot 3 carries tag 2.
        imageView->setTag(noShape ? -1 : static_cast<long>(slot - first));
        imageView->setUserInteractionEnabled(true);
        imageView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& tap) {
            auto screen = std::dynamic_pointer_cast<QNToolFrameVC>(weak.lock());
            if (screen && tap.view()) screen->shapeDidSelected(*tap.view());
        }));
        cell->addSubview(imageView);
        shapesView_->addSubview(cell);
        // This is the first real shape, never the no-shape cell. With no shapes it stays null from
        // the reset above.
        if (slot == first) firstImageView_ = imageView;
    }
    shapesView_->setContentSize(CGSizeMake(1 + cells * (rowHeight_ - 1), rowHeight_));
}

void QNToolFrameVC::openShapePicker(const UIView& button) {
    moveFuncIndicator(button);
    showViews({shapesView_});
}

void QNToolFrameVC::shapeDidSelected(const UIView& imageView) {
    if (!shapesView_) return;
    for (const auto& cell : shapesView_->subviews()) {
        // The image view is inset by 5 in its cell, so the cell's background shows as a frame
        // around it, orange for the chosen one.
        const bool chosen = imageView.superview() == cell;
        cell->setBackgroundColor(chosen ? UIColor::colorWithRed(1, 0.5, 0, 1) : UIColor::blackColor());
    }
    // Stored before updateShapeMask, whose overrides can then read the new index. The value -1,
    // also the initial one, means no shape.
    selectedShapeIndex_ = imageView.tag();
    updateShapeMask();
}

// --- Composition --------------------------------------------------------------

void QNToolFrameVC::buildTracks(const std::string& compositorClass) {
    composition_ = AVMutableComposition::composition();
    videoComposition_.reset();
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setCustomVideoCompositorClass(compositorClass);
    auto videoTrack = PPVideoUtils::addVideoAsset(srcAsset(), composition_);
    // The instructions name the source by this ID; 0 stands for a video track that could not be
    // added.
    videoTrackID_ = videoTrack ? videoTrack->trackID() : 0;
    if (PPVideoUtils::firstAudioTrack(srcAsset())) PPVideoUtils::addAudioAsset(srcAsset(), composition_);
    videoComposition_->setRenderSize(PPVideoUtils::getSizeOfAsset(srcAsset()));
    // The rate is cut to a whole number: 30 frames a second give a frame of 1/30 s.
    videoComposition_->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
}

void QNToolFrameVC::buildOneInstructionComposition(const std::string& compositorClass) {
    if (!srcAsset()) return;
    buildTracks(compositorClass);
    const CGSize size = videoComposition_->renderSize();
    auto instruction = PPVideoCompositionInstruction::initTrackID(
        0, {videoTrackID_}, CMTimeRangeMake(kCMTimeZero, srcAsset()->duration()));
    // needTransform is not set, so the filter draws over the whole length; the transform serves
    // the frames it cannot draw.
    instruction->setBackgroundTrackID(videoTrackID_);
    instruction->setVidPixelWidth(static_cast<float>(size.width));
    instruction->setVidPixelHeight(static_cast<float>(size.height));
    instruction->setTransform(PPVideoUtils::getTransformForLB(PPVideoUtils::firstVideoTrack(srcAsset())));
    videoComposition_->setInstructions({instruction});
}

std::vector<QNToolFrameVC::SectionRange> QNToolFrameVC::sectionRanges(double startSeconds, double endSeconds,
                                                                      double timeScale, CMTime duration) {
    // Falls back to 600 ticks a second when the source gives no usable scale.
    const auto scale = static_cast<int32_t>(timeScale > 0 ? timeScale : 600);
    CMTime start = CMTimeMake(static_cast<int64_t>(startSeconds * scale), scale);
    CMTime end = CMTimeMake(static_cast<int64_t>(endSeconds * scale), scale);
    // The end is cut before the start is compared with it. A section of 12 to 15 s in a 10 s
    // source becomes 10 to 10.
    if (start < kCMTimeZero) start = kCMTimeZero;
    if (end > duration) end = duration;
    if (start > end) start = end;
    // The ranges follow each other without a gap, as AVFoundation asks of composition
    // instructions. A section of 2.5 to 6 s in 10 s gives [0, 2.5) plain, [2.5, 6) effect and [6,
    // 10) plain. An outer range of no length is left out, while the effect range is added even
    // when it is empty.
    std::vector<SectionRange> ranges;
    if (start > kCMTimeZero) ranges.push_back({CMTimeRangeFromTimeToTime(kCMTimeZero, start), false});
    ranges.push_back({CMTimeRangeFromTimeToTime(start, end), true});
    if (end < duration) ranges.push_back({CMTimeRangeFromTimeToTime(end, duration), false});
    return ranges;
}

void QNToolFrameVC::buildSectionComposition(const std::string& compositorClass) {
    // Without a picker the section is the whole video.
    buildSectionComposition(compositorClass, timeSectionView_ ? timeSectionView_->sectionStartTime() : 0,
                            timeSectionView_ ? timeSectionView_->sectionEndTime() : videoDuration());
}

void QNToolFrameVC::buildSectionComposition(const std::string& compositorClass, double start, double end) {
    if (!srcAsset()) return;
    // The preview stops before the composition it plays is replaced.
    stopSomething();
    buildTracks(compositorClass);
    const CGAffineTransform upright = PPVideoUtils::getTransformForLB(PPVideoUtils::firstVideoTrack(srcAsset()));
    const CGSize size = videoComposition_->renderSize();
    std::vector<AVVideoCompositionInstructionPtr> instructions;
    for (const auto& part : sectionRanges(start, end, timeScale(), srcAsset()->duration())) {
        auto instruction = PPVideoCompositionInstruction::initTrackID(0, {videoTrackID_}, part.range);
        instruction->setBackgroundTrackID(videoTrackID_);
        instruction->setVidPixelWidth(static_cast<float>(size.width));
        instruction->setVidPixelHeight(static_cast<float>(size.height));
        // The effect range keeps the transform too: the compositor falls back
        // to it when no filter is installed.
        instruction->setTransform(upright);
        if (!part.effect) instruction->setNeedTransform(1);
        instructions.push_back(instruction);
    }
    videoComposition_->setInstructions(std::move(instructions));
}

bool QNToolFrameVC::isPreviewPaused() const {
    return !playerView() || !playerView()->player() || playerView()->player()->rate() <= 0;
}

void QNToolFrameVC::didEdited() {
    // The build comes first, since it creates the objects that the player is then handed. The flag
    // is cleared because the player now has a new composition and no old still to resume.
    buildComposition();
    if (playerView()) playerView()->updateComposition(composition_, videoComposition_);
    previewDrained_ = false;
}

void QNToolFrameVC::refreshPlayerView() {
    // A drained player has let go of its item, so it must be taken back before the item can be
    // redrawn.
    restorePreview();
    if (!playerView() || !playerView()->playerItem() || !videoComposition_) return;
    // Handing the item its video composition again redraws the paused frame
    // with the filter's new settings; taking it off first would show the
    // plain source for a frame.
    playerView()->playerItem()->setVideoComposition(videoComposition_);
}

void QNToolFrameVC::drainPreview() {
    if (!playerView()) return;
    // The player lets go of its item: the preview's compositor finishes the
    // frame in flight and goes, and the look it drew stays on show.
    playerView()->holdStill();
    // The flag takes the player's own answer, so a player that did not go into the still is not
    // resumed later.
    previewDrained_ = playerView()->isHoldingStill();
}

void QNToolFrameVC::restorePreview() {
    // Clearing the flag first makes further calls do nothing, so every path that may end an export
    // can call this.
    if (!previewDrained_) return;
    previewDrained_ = false;
    if (playerView()) playerView()->resumeFromStill();
}

void QNToolFrameVC::exportComposition(const std::shared_ptr<AVMutableAudioMix>& audioMix) {
    if (!composition_) return;
    // The preview must be gone before the export starts, because both draw through the shared
    // current filter.
    drainPreview();
    startExportWithAsset(composition_, videoComposition_, audioMix);
    // An export that did not start will not report a cancel either, so the preview is brought back
    // here. One that did start keeps it drained.
    if (!isExporting()) restorePreview();
}

void QNToolFrameVC::didCanceledExport() { restorePreview(); }

void QNToolFrameVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    // A refused source has no player or composition, so there is nothing to restore. Otherwise the
    // preview resumes when the screen shows again, unless an export is still running.
    if (refuseSourceWithoutPicture("This video has no picture to edit.")) return;
    if (!isExporting()) restorePreview();
}
