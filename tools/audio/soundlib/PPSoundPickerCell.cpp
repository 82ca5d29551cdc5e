/*
 * Builds one row, turns its taps into callbacks and shows the playback state that its owner pushes
 * back. The row plays nothing itself: a tap hands the row to a block, and play, pausePlay,
 * didPlayed and stopPlay only change what is drawn. showWithAudio has to come before
 * updatePlayTime, which scales the bar by the duration read there.
 */
#include "tools/audio/soundlib/PPSoundPickerCell.h"

#include <algorithm>

#include "engine/media/PPAudioUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "shell/util/PPDateUtils.h"

// initView runs once the shared_ptr exists because it takes weak_from_this(), which would be empty
// inside the constructor.
std::shared_ptr<PPSoundPickerCell> PPSoundPickerCell::create(CGRect frame) {
    std::shared_ptr<PPSoundPickerCell> cell(new PPSoundPickerCell(frame));
    cell->initView();
    return cell;
}

void PPSoundPickerCell::initView() {
    const double w = bounds().size.width, h = bounds().size.height;
    setBackgroundColor(UIColor::colorWithHexString("222222"));
    layer()->setBorderColor(UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor());
    layer()->setBorderWidth(0);
    // The row owns the views that hold these handlers, so a strong capture would form a cycle and
    // keep the row alive for good.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<PPSoundPickerCell>(weak.lock()); };

    audioInfoView_ = std::make_shared<UIView>(CGRectMake(0, 0, w - kToolsViewW, h));
    audioInfoView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer&) {
        if (auto cell = self(); cell && cell->didPlayedBlock) cell->didPlayedBlock(*cell);
    }));
    addSubview(audioInfoView_);
    playProgressView_ = std::make_shared<UIView>(CGRectZero);
    playProgressView_->setBackgroundColor(UIColor::colorWithRed(139 / 255.0, 117 / 255.0, 18 / 255.0, 1));
    audioInfoView_->addSubview(playProgressView_);
    const double infoW = audioInfoView_->bounds().size.width;
    durationLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0, h, h));
    // Leaving h free on both sides keeps the title centred beside the duration label: a 320 by 50
    // row has an info area 220 wide and a title 120 wide at x 50.
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(h, 0, infoW - 2 * h, h));
    for (const auto& label : {durationLbl_, titleLbl_}) {
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setFont(UIFont::systemFontOfSize(0.3 * h));
        audioInfoView_->addSubview(label);
    }
    durationLbl_->setTextColor(UIColor::grayColor());
    titleLbl_->setTextColor(UIColor::colorWithWhite(1, 0.6));

    toolsView_ = std::make_shared<UIView>(CGRectMake(w - kToolsViewW, 0, kToolsViewW, h));
    addSubview(toolsView_);
    // One gap serves as top margin and spacing: h 50 gives 5, so play starts at x 5 and add at x
    // 50, ending at 90 of 100.
    const double a = (h - 40) / 2;
    playBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    playBtn_->setFrame(CGRectMake(a, a, 40, 40));
    setPlayImage("btn_play");
    playBtn_->addTarget([self](UIControl&, UIControlEvents) {
        if (auto cell = self(); cell && cell->didPlayedBlock) cell->didPlayedBlock(*cell);
    }, UIControlEventTouchUpInside);
    addBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addBtn_->setFrame(CGRectMake(a + 40 + a, a, 40, 40));
    addBtn_->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    addBtn_->addTarget([self](UIControl&, UIControlEvents) {
        if (auto cell = self(); cell && cell->didSelectedBlock) cell->didSelectedBlock(*cell);
    }, UIControlEventTouchUpInside);
    toolsView_->addSubview(playBtn_);
    toolsView_->addSubview(addBtn_);
}

void PPSoundPickerCell::showWithAudio(const std::string& url, const std::string& title) {
    soundURL_ = url;
    duration_ = PPAudioUtils::durationOfAudio(url);
    durationLbl_->setText(PPDateUtils::getFormatStringFromSeconds(duration_));
    titleLbl_->setText(title);
}

void PPSoundPickerCell::setPlayImage(const char* name) {
    playImageName_ = name;
    playBtn_->setImage(UIImage::imageNamed(name), UIControlStateNormal);
}

void PPSoundPickerCell::play() { setPlayImage("btn_pause"); }
void PPSoundPickerCell::pausePlay() { setPlayImage("btn_play"); }
// The bar keeps its width here; stopPlay is what empties it.
void PPSoundPickerCell::didPlayed() { setPlayImage("btn_play"); }

void PPSoundPickerCell::stopPlay() {
    setPlayImage("btn_play");
    playProgressView_->setFrame(CGRectZero);
}

void PPSoundPickerCell::updatePlayTime(double seconds) {
    // The negated test turns away a NaN duration as well as zero, before the division.
    if (!(duration_ > 0)) return;
    // At 3 s of a 12 s sound the fraction is 0.25, so a 220 wide area gets a 55 wide bar; the
    // clamp holds it inside for times past the end.
    const double fraction = std::clamp(seconds / duration_, 0.0, 1.0);
    playProgressView_->setFrame(CGRectMake(0, 0, audioInfoView_->bounds().size.width * fraction, bounds().size.height));
}

void PPSoundPickerCell::updateStatus(bool marked) { layer()->setBorderWidth(marked ? 1 : 0); }
