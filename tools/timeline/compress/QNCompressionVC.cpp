/*
 * Turns three picked option texts into a composition and a video composition, used for both
 * preview and export. setupConfig reads the source's size and rates, makes them the current choice
 * and cuts the lists; the init methods then lay out views from those values, so it must run first.
 * A pick travels from a column through openPicker to the panel, whose OK block calls didSelected;
 * that parses the text, updates the label and calls buildComposition. The key given to the panel
 * is what ties its answer to a column. Rates are held in kbit/s here, but in bits per second by
 * the track and the encoder.
 */
#include "tools/timeline/compress/QNCompressionVC.h"

#include "engine/export/QNRWVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/compress/QNPickerView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Both numbers are passed whatever the pattern; printf ignores surplus arguments, so a pattern
// with one conversion shows just the first. Text beyond 63 characters is cut off.
std::string format(const char* pattern, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The whole number a text starts with, as the picker's texts are read.
double leadingInteger(const std::string& text) { return static_cast<double>(std::atol(text.c_str())); }

}  // namespace

// These texts are data as well as labels: getSizeByString parses them, so a new entry must end in
// % or hold one WxH pair in parentheses, larger side first. The part before the parenthesis is not
// read.
const std::vector<std::string>& QNCompressionVC::allResolutionItems() {
    static const std::vector<std::string> items{"10%",           "20%",           "25%",           "50%",
                                                "80%",           "250p(320x250)", "360p(480x360)", "480p(720x480)",
                                                "720p(1280x720)", "1080p(1920x1080)"};
    return items;
}

const std::vector<std::string>& QNCompressionVC::allFpsItems() {
    static const std::vector<std::string> items{"12", "15", "18", "20", "24", "25", "30", "50", "60"};
    return items;
}

const std::vector<std::string>& QNCompressionVC::allBpsItems() {
    static const std::vector<std::string> items{"64",   "100",  "256",  "384",  "512",   "768",  "1024",
                                                "1200", "1600", "2400", "5000", "10000", "16000"};
    return items;
}

// The bare dot in the pattern means no decimals, so 1280 by 720 reads 1280x720. The rates keep one
// and two decimals: 29.97 reads 30.0 and 1024 reads 1024.00kb.
std::string QNCompressionVC::resolutionText(CGSize size) { return format("%0.fx%0.f", size.width, size.height); }
std::string QNCompressionVC::fpsText(double fps) { return format("%0.1f", fps); }
std::string QNCompressionVC::bpsText(double kbps) { return format("%0.2fkb", kbps); }

// A percentage scales both sides: 25% of 1920x1080 is 480x270. A preset uses the pair in its
// parentheses: 720p(1280x720) gives 1280x720 for a landscape source and 720x1280 otherwise, a
// square source included. A text of neither form yields the source size.
CGSize QNCompressionVC::getSizeByString(const std::string& option, CGSize source) {
    if (!option.empty() && option.back() == '%') {
        const float factor = static_cast<float>(leadingInteger(option.substr(0, option.size() - 1))) / 100.0f;
        return CGSizeMake(source.width * factor, source.height * factor);
    }
    const size_t open = option.find('('), close = option.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        const std::string inside = option.substr(open + 1, close - open - 1);
        const size_t x = inside.find('x');
        // Exactly one x is accepted, so that the text on each side of it is a single number.
        if (x != std::string::npos && inside.find('x', x + 1) == std::string::npos) {
            const double a = std::atof(inside.substr(0, x).c_str());
            const double b = std::atof(inside.substr(x + 1).c_str());
            // The preset follows the source's orientation.
            return source.width > source.height ? CGSizeMake(a, b) : CGSizeMake(b, a);
        }
    }
    return source;
}

QNCompressionVC::OptionLists QNCompressionVC::cutItems(CGSize source, double fps, double kbps) {
    OptionLists lists;
    for (const auto& item : allResolutionItems()) {
        const CGSize size = getSizeByString(item, source);
        // One fitting side is enough: for a 1920x800 source the 1080p preset stays because 1920 <=
        // 1920, though 1080 > 800. For 1280x720 it goes, as both sides are larger. The percentages
        // are all below 100, so they stay and this list is never empty.
        if (size.width <= source.width || size.height <= source.height) lists.resolutionItems.push_back(item);
    }
    // Rounding up keeps the nominal rate of a fractional source: 29.97 gives 30, so the 30 row
    // stays. Going through float first drops tiny excesses, so 30.0000001 gives 30 and not 31. A
    // rate of 0 leaves the list empty, which later disables the column.
    const double fpsCeiling = std::ceil(static_cast<float>(fps));
    for (const auto& item : allFpsItems())
        if (leadingInteger(item) <= fpsCeiling) lists.fpsItems.push_back(item);
    const double bpsCeiling = std::ceil(static_cast<float>(kbps));
    for (const auto& item : allBpsItems())
        if (leadingInteger(item) <= bpsCeiling) lists.bpsItems.push_back(item);
    return lists;
}

// Without a video track the rate is 0, which cutItems turns into an empty list; getBps does the
// same.
double QNCompressionVC::getFps(const std::shared_ptr<AVAsset>& asset) {
    auto track = PPVideoUtils::firstVideoTrack(asset);
    return track ? track->nominalFrameRate() : 0;
}

double QNCompressionVC::getBps(const std::shared_ptr<AVAsset>& asset) {
    auto track = PPVideoUtils::firstVideoTrack(asset);
    return track ? track->estimatedDataRate() : 0;
}

// The height and the configuration come before initView, which lays out the work area from the one
// and fills its columns from the other.
void QNCompressionVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    workAreaViewHeight_ = 200;
    setupConfig();
    initView();
}

void QNCompressionVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNCompressionVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded there is nothing to rebuild, and viewDidLoad will do this work
    // itself. Afterwards the values are read again and the views replaced.
    if (!isViewLoaded()) return;
    setupConfig();
    initView();
}

void QNCompressionVC::setupConfig() {
    fileSize_ = PPFileUtils::getFileSizeAtPath(filePath());
    currResolution_ = videoSize();
    orignalFps_ = getFps(srcAsset());
    currFps_ = orignalFps_;
    // The track reports bits per second and the lists are in kbit/s: 2,500,000 becomes 2500.
    // compressVideo multiplies by 1000 again.
    orignalBps_ = getBps(srcAsset()) / 1000;
    currBps_ = orignalBps_;
    resetItems();
}

void QNCompressionVC::resetItems() {
    // The lists are cut by the source's values and not by the current choice, so picking a low
    // rate does not remove the higher rows.
    OptionLists lists = cutItems(videoSize(), orignalFps_, orignalBps_);
    resolutionItems_ = std::move(lists.resolutionItems);
    fpsItems_ = std::move(lists.fpsItems);
    bpsItems_ = std::move(lists.bpsItems);
}

std::shared_ptr<UIButton> QNCompressionVC::doneButton() const {
    return topToolbar() ? topToolbar()->rightBtn() : nullptr;
}

// The order matters: the player fills the space between the toolbar and the work area, and the
// picker copies the work area's frame and is added last, so that it lies on top.
void QNCompressionVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNCompressionVC::compressVideo), titleStr());
    initWorkAreaView();
    initPlayerView();
    initPicker();
}

void QNCompressionVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double W = view()->bounds().size.width, H = workAreaViewHeight_;
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    workAreaView_ = std::make_shared<UIScrollView>(CGRectMake(0, screenHeight - QNBaseVC::bottomSafeAreaInset() - H, W, H));
    if (topToolbar()) workAreaView_->setBackgroundColor(topToolbar()->backgroundColor());
    view()->addSubview(workAreaView_);

    // Three columns of width t and four gaps g fill W: for W = 400, t is 120 and g is 10, as 3 *
    // 120 + 4 * 10 = 400. With H = 200 the header takes v = 50 and the box c = 145, leaving g / 2
    // = 5 below it. Each box is split into thirds: source label, button, chosen label.
    const double t = 0.3 * W, g = (W - 3 * t) / 4, v = 0.25 * H, c = H - v - g / 2;
    const auto light = UIColor::colorWithWhite(0.9, 1);
    auto makeLabel = [&](UIView& parent, CGRect frame, const std::string& text, UIColorPtr color) {
        auto label = std::make_shared<UILabel>(frame);
        label->setText(text);
        label->setTextColor(std::move(color));
        label->setBackgroundColor(UIColor::blackColor());
        label->layer()->setCornerRadius(5);
        label->setClipsToBounds(true);
        label->setFont(UIFont::systemFontOfSize(frame.size.height / 2));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setAdjustsFontSizeToFitWidth(true);
        parent.addSubview(label);
        return label;
    };
    // One row of this table describes a column, so a single loop can build all three. chosen
    // points at the label member to fill in, the one didSelected later writes to; open is the
    // method that both the button and the label call.
    struct Column {
        const char* header;
        std::string source;
        bool enabled;
        void (QNCompressionVC::*open)();
        std::shared_ptr<UILabel>* chosen;
    };
    // Resolution is enabled unconditionally because its list always has the percentage rows; the
    // rate lists can be empty.
    const Column columns[] = {
        {"Resolution", resolutionText(videoSize()), true, &QNCompressionVC::openResolutionPicker, &currSizeLbl_},
        {"fps", fpsText(orignalFps_), !fpsItems_.empty(), &QNCompressionVC::openFpsPicker, &currFpsLbl_},
        {"bps", bpsText(orignalBps_), !bpsItems_.empty(), &QNCompressionVC::openBpsPicker, &currBpsLbl_},
    };
    // The loop appends, so a rebuild for another asset would otherwise keep the labels and buttons
    // of the removed work area.
    sourceLabels_.clear();
    columnButtons_.clear();
    double x = g;
    for (const Column& column : columns) {
        auto header = std::make_shared<UILabel>(CGRectMake(x, 0, t, v));
        header->setText(QNAppCommon::getLocalizedString(column.header, column.header));
        header->setTextColor(light);
        header->setTextAlignment(NSTextAlignmentCenter);
        header->setAdjustsFontSizeToFitWidth(true);
        workAreaView_->addSubview(header);

        auto box = std::make_shared<UIView>(CGRectMake(x, v, t, c));
        box->setBackgroundColor(UIColor::clearColor());
        workAreaView_->addSubview(box);
        sourceLabels_.push_back(makeLabel(*box, CGRectMake(0, 0, t, c / 3), column.source, UIColor::grayColor()));
        auto button = std::make_shared<UIButton>(CGRectMake((t - c / 3) / 2, c / 3, c / 3, c / 3));
        button->setImage(UIImage::imageNamed("img_compress"), UIControlStateNormal);
        button->setAccessibilityLabel(column.header);
        box->addSubview(button);
        columnButtons_.push_back(button);
        // The chosen label starts with the source's text, which matches the current values just
        // set by setupConfig.
        auto chosen = makeLabel(*box, CGRectMake(0, 2 * c / 3, t, c / 3), column.source,
                                UIColor::colorWithRed(1, 149.0 / 255, 0, 1));
        *column.chosen = chosen;
        button->setEnabled(column.enabled);
        if (column.enabled) {
            button->addTarget(weakAction(*this, column.open), UIControlEventTouchUpInside);
            chosen->setUserInteractionEnabled(true);
            chosen->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(weakAction(*this, column.open)));
        }
        x += t + g;
    }
}

void QNCompressionVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // The player starts on the plain source; the composition replaces it after the first pick.
    auto player = KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, workAreaView_->top() - top),
                                            srcAsset(), newVideoSize());
    player->setMyDelegate(std::dynamic_pointer_cast<QNCompressionVC>(shared_from_this()));
    setPlayerView(player);
    view()->addSubview(player);
}

void QNCompressionVC::initPicker() {
    if (pickerView_) pickerView_->removeFromSuperview();
    pickerView_ = QNPickerView::create(workAreaView_->frame());
    pickerView_->setHidden(true);
    // The controller owns the picker and the picker holds this block, so a strong pointer here
    // would form a cycle and keep both alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    pickerView_->setDidOkBlock([weak](QNPickerView& panel) {
        if (auto self = std::dynamic_pointer_cast<QNCompressionVC>(weak.lock())) self->didSelected(panel);
    });
    view()->addSubview(pickerView_);
}

void QNCompressionVC::openPicker(const std::vector<std::string>& items, long index, const std::string& suffix,
                                 const std::string& key) {
    if (playerView()) playerView()->stopAll();
    pickerView_->reloadPickerWith(items, index, suffix);
    pickerView_->setHidden(false);
    pickerView_->setPickerKey(key);
}

void QNCompressionVC::openResolutionPicker() { openPicker(resolutionItems_, currResolutionIndex_, "", "resolution"); }
// The current rate may be the source's own and no row of the list, such as 23.976, so the row is
// searched for by value: here 24.
void QNCompressionVC::openFpsPicker() { openPicker(fpsItems_, nearestItem(fpsItems_, currFps_), "", "fps"); }
void QNCompressionVC::openBpsPicker() { openPicker(bpsItems_, nearestItem(bpsItems_, currBps_), "kb", "bps"); }

// The strict comparison keeps the earlier row on a tie: for 22, the rows 20 and 24 are both 2 away
// and 20 wins. An empty list gives 0, which is not a valid row.
long QNCompressionVC::nearestItem(const std::vector<std::string>& items, double value) {
    long nearest = 0;
    for (long i = 1; i < static_cast<long>(items.size()); ++i)
        if (std::fabs(leadingInteger(items[i]) - value) < std::fabs(leadingInteger(items[nearest]) - value)) nearest = i;
    return nearest;
}

void QNCompressionVC::didSelected(QNPickerView& panel) {
    if (panel.items().empty()) return;
    const std::string& key = panel.pickerKey();
    if (key == "fps") {
        currFpsIndex_ = panel.selectedIndex();
        currFps_ = leadingInteger(panel.selectedValue());
        currFpsLbl_->setText(fpsText(currFps_));
    } else if (key == "bps") {
        currBpsIndex_ = panel.selectedIndex();
        currBps_ = leadingInteger(panel.selectedValue());
        currBpsLbl_->setText(bpsText(currBps_));
    } else if (key == "resolution") {
        currResolutionIndex_ = panel.selectedIndex();
        // Percentages apply to the source size and not to the current one, so choosing 50% twice
        // does not halve the picture twice. at() throws if the row is outside the list.
        currResolution_ = getSizeByString(resolutionItems_.at(static_cast<size_t>(currResolutionIndex_)));
        currSizeLbl_->setText(resolutionText(currResolution_));
    }
    buildComposition();
    // buildComposition leaves composition_ null when there is no video track; the player then
    // keeps what it has.
    if (playerView() && composition_) playerView()->updateComposition(composition_, videoComposition_);
}

// Starts from nothing each time, so the result depends on the source and the current choice and
// not on earlier picks. Playback is stopped first, before the objects the player may be showing
// are replaced.
void QNCompressionVC::buildComposition() {
    stopSomething();
    auto videoTrack = PPVideoUtils::firstVideoTrack(srcAsset());
    if (!videoTrack) {
        composition_ = nullptr;
        videoComposition_ = nullptr;
        return;
    }
    composition_ = AVMutableComposition::composition();
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, srcAsset()->duration());
    // The invalid track ID asks the composition to assign a free one itself.
    auto compositionVideo = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    compositionVideo->insertTimeRange(whole, videoTrack, kCMTimeZero, nullptr);
    if (auto audioTrack = PPVideoUtils::firstAudioTrack(srcAsset())) {
        auto compositionAudio = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        compositionAudio->insertTimeRange(whole, audioTrack, kCMTimeZero, nullptr);
    }

    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(currResolution_);
    // A rate below one frame a second (none reported) would make 1/0.
    auto frames = static_cast<int32_t>(std::trunc(currFps_));
    if (frames < 1) frames = static_cast<int32_t>(videoFrameRate());
    videoComposition_->setFrameDuration(CMTimeMake(1, frames));

    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // The instructions must cover the composition's whole timeline without a gap, so the single
    // one spans all of it.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(compositionVideo);
    const CGSize source = videoSize();
    // The axes have separate factors because a preset may differ in ratio from the source:
    // 1920x1080 to 720x480 gives 0.375 and about 0.444. A source side of 0 gives a factor of 1 and
    // avoids the division.
    const float scaleX = source.width > 0 ? static_cast<float>(currResolution_.width / source.width) : 1.0f;
    const float scaleY = source.height > 0 ? static_cast<float>(currResolution_.height / source.height) : 1.0f;
    // Set at time zero with no later change, the transform holds for the whole instruction.
    layer->setTransform(PPVideoUtils::getScaleTransform(videoTrack, scaleX, scaleY), kCMTimeZero);
    instruction->setLayerInstructions({layer});
    videoComposition_->setInstructions({instruction});
}

void QNCompressionVC::compressVideo() {
    // Building here lets the export work even if nothing was picked; the source's own size and
    // rates then apply.
    buildComposition();
    if (!composition_) return;
    auto exporter = std::make_shared<QNRWVideoExporter>();
    // Below one kbit/s the rate is unknown: the encoder's default quality.
    if (currBps_ >= 1) exporter->setVideoCompressionProperties({{AVVideoAverageBitRateKey, currBps_ * 1000}});
    // The exporter is configured and handed over before the export starts; at 1024 kbit/s it is
    // given an average of 1,024,000 bits per second.
    setVideoExporter(exporter);
    startExportWithAsset(composition_, videoComposition_);
}

// buildComposition calls this too, so whatever is added here also runs on each pick and before
// each export.
void QNCompressionVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}
