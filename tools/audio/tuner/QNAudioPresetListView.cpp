/*
 * Builds a scrolling row of buttons from a table of title keys and preset values, and reports the
 * value behind the tapped one. The button's tag is its index in the table, which links a tap back
 * to its row. The two derived lists supply nothing but their tables and a setter for the shared
 * block, so layout and selection live in the base class.
 */
#include "tools/audio/tuner/QNAudioPresetListView.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"

QNAudioPresetListView::QNAudioPresetListView(CGRect frame, std::vector<Row> rows)
    : QNBaseView(frame), rows_(std::move(rows)) {
    setBackgroundColor(UIColor::blackColor());
    // Must precede initView, which uses the gap for both the button positions and the content
    // width.
    spacing_ = margin_;
    initView();
}

void QNAudioPresetListView::initView() {
    const CGSize size = bounds().size;
    fontBar_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, size.width, size.height));
    fontBar_->setShowsHorizontalScrollIndicator(false);
    addSubview(fontBar_);
    const double height = size.height - 2 * margin_;
    const CGColor orange = UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor();
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        // Each button starts 85 points after the one before: x is 5, 90, 175 and so on. The height
        // leaves a margin above and below, so a strip 60 points high has buttons of 50 and a
        // 20-point font.
        button->setFrame(CGRectMake(margin_ + double(i) * (itemBtnW_ + spacing_), margin_, itemBtnW_, height));
        button->setBackgroundColor(UIColor::colorWithWhite(1.0 / 3.0, 1));
        button->setTag(long(i));
        button->setTitle(QNAppCommon::getLocalizedString(rows_[i].key), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(0.4 * height));
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        // The ring's colour is fixed once; selecting a button later changes only the border width,
        // and zero hides it.
        button->layer()->setBorderColor(orange);
        button->layer()->setBorderWidth(0);
        // The handler holds a plain this, so the buttons must not be tapped after the list is
        // gone.
        button->addTarget(
            [this](UIControl& control, UIControlEvents) { didSelected(static_cast<UIButton&>(control)); },
            UIControlEventTouchUpInside);
        fontBar_->addSubview(button);
        buttons_.push_back(button);
    }
    // Sixteen rows give 10 + 16 * 85 = 1370 points. The last button ends at 1360, which leaves its
    // gap plus the margin on the right.
    fontBar_->setContentSize(CGSizeMake(2 * margin_ + double(rows_.size()) * (itemBtnW_ + spacing_), size.height));
}

// The ring moves before the tag is checked, and it moves even when no block is set. Tapping the
// selected button again reports its value again.
void QNAudioPresetListView::didSelected(UIButton& button) {
    for (const auto& other : buttons_) other->layer()->setBorderWidth(0);
    button.layer()->setBorderWidth(1);
    const long tag = button.tag();
    if (tag < 0 || size_t(tag) >= rows_.size()) return;
    if (selectedBlock_) selectedBlock_(rows_[size_t(tag)].value);
}

// --- The two lists ------------------------------------------------------------

QNAudioDistortionListView::QNAudioDistortionListView(CGRect frame)
    : QNAudioPresetListView(frame, audioDistortionPreset()) {}

// The values have gaps, so a row's index is not its preset: the fourth row, tag 3, stands for 7.
// The table is static because the constructor needs it before the base class exists; the base
// keeps its own copy.
const std::vector<QNAudioPresetListView::Row>& QNAudioDistortionListView::audioDistortionPreset() {
    static const std::vector<Row> rows = {
        {"BitBrush", 0},  {"BufferBeats", 1}, {"LoFi", 2},         {"Decimated", 7},     {"Funk", 9},
        {"Cubed", 10},    {"Squared", 11},    {"Echo1", 12},       {"Echo2", 13},        {"EchoTight1", 14},
        {"EchoTight2", 15}, {"Broken", 16},   {"AlienChatter", 17}, {"GoldenPi", 19},    {"RadioTower", 20},
        {"Waves", 21},
    };
    return rows;
}

QNAudioReverbListView::QNAudioReverbListView(CGRect frame) : QNAudioPresetListView(frame, audioReverbPreset()) {}

// Here too the value is what counts: the last row has tag 6 but value 8.
const std::vector<QNAudioPresetListView::Row>& QNAudioReverbListView::audioReverbPreset() {
    static const std::vector<Row> rows = {
        {"Small Room", 0}, {"Medium Room", 1}, {"Large Room", 2}, {"Medium Hall", 3},
        {"Large Hall", 4}, {"Plate", 5},       {"Cathedral", 8},
    };
    return rows;
}
