/*
 * Lays out a panel with a title and close button over a table, and turns slider moves and button
 * taps in its rows into edits of a running particle emitter. The rows come from the subclass
 * through settingsRows(), are read once in initView, and answer the table callbacks by section and
 * row index. configureCell shows a row's current value and installs the block that writes changes
 * back through editParameters. The emitter arrives later through updateParticleEmitter, which
 * needs the table initView built. Callbacks hold the panel weakly and do nothing once it is gone.
 */
#include "tools/effects/particle/QNParticleSettingsView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "tools/effects/particle/ParticleXMLValues.h"
#include "widgets/cells/QNParticleSettingsCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// The order here is the order in which taps step through the factors; nextBlendFactor relies on it
// and wraps from the last entry to the first.
constexpr std::array<int, 11> kBlendFactors = {0, 1, 768, 769, 770, 771, 772, 773, 774, 775, 776};

// Finds the button by type among the direct subviews of the content view. The cell callback below
// adds one to each cell it makes, and configureCell counts on that, as it uses the result without
// a null check.
std::shared_ptr<UIButton> blendButtonOf(QNParticleSettingsCell& cell) {
    for (const auto& view : cell.contentView()->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view)) return button;
    return nullptr;
}

std::string numberText(int value) {
    // Sixteen characters hold the longest 32-bit int, "-2147483648", with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

}  // namespace

QNParticleSettingsView::QNParticleSettingsView(CGRect frame) : QNBaseView(frame) {}

int QNParticleSettingsView::nextBlendFactor(int t) {
    const auto at = std::find(kBlendFactors.begin(), kBlendFactors.end(), t);
    // The last entry and an unknown value both lead back to 0, so 776 gives 0 and 5 gives 0, while
    // 1 gives 768.
    if (at == kBlendFactors.end() || at + 1 == kBlendFactors.end()) return 0;
    return *(at + 1);
}

// Runs from create(), not from the constructor: weak_from_this and shared_from_this need an owning
// shared_ptr, and titleKey and settingsRows are pure virtual until the subclass is built.
// frameSize_ must be set before it, since the rows are built for that size.
void QNParticleSettingsView::initView() {
    const double w = width(), h = height();
    std::weak_ptr<UIView> weak = weak_from_this();
    closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton_->setFrame(CGRectMake(w - rowHeight_, 0, rowHeight_, rowHeight_));
    closeButton_->setImage(UIImage::imageNamed("btn_p_close"), UIControlStateNormal);
    closeButton_->setShowsTouchWhenHighlighted(true);
    closeButton_->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto panel = std::dynamic_pointer_cast<QNParticleSettingsView>(weak.lock())) panel->closeView();
        },
        UIControlEventTouchUpInside);
    addSubview(closeButton_);
    // Half the width, centred: a 400-point panel puts the title at x 100, 200 wide, clear of the
    // close button at the right edge.
    lblTitle_ = std::make_shared<UILabel>(CGRectMake((w - w / 2) / 2, 0, w / 2, rowHeight_));
    lblTitle_->setText(QNAppCommon::getLocalizedString(titleKey()));
    lblTitle_->setTextColor(UIColor::colorWithWhite(1, 0.6));
    lblTitle_->setTextAlignment(NSTextAlignmentCenter);
    lblTitle_->setFont(UIFont::systemFontOfSize(0.4 * rowHeight_));
    lblTitle_->setAdjustsFontSizeToFitWidth(true);
    addSubview(lblTitle_);
    // Filled before the table gets its data source, so the first count the table asks for is
    // already the final one.
    rows_ = settingsRows();
    bodyView_ = std::make_shared<UITableView>(CGRectMake(0, closeButton_->bottom(), w, h - closeButton_->height()),
                                              UITableViewStyleGrouped);
    auto self = std::dynamic_pointer_cast<QNParticleSettingsView>(shared_from_this());
    bodyView_->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    bodyView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(std::static_pointer_cast<UITableViewDelegate>(self));
    bodyView_->setBackgroundColor(UIColor::colorWithHexString("515151"));
    bodyView_->setSeparatorColor(UIColor::grayColor());
    addSubview(bodyView_);
}

// Rows read the emitter only while they are being configured, so a new emitter needs the reload to
// show its values. A null emitter is allowed and brings back the fallback values.
void QNParticleSettingsView::updateParticleEmitter(std::shared_ptr<ParticleEmitter> emitter) {
    particleEmitter_ = std::move(emitter);
    bodyView_->reloadData();
}

// Only takes the panel off the screen; its rows and its share of the emitter stay until the owner
// drops the panel.
void QNParticleSettingsView::closeView() { removeFromSuperview(); }

long QNParticleSettingsView::numberOfSectionsInTableView(UITableView&) { return static_cast<long>(rows_.size()); }

long QNParticleSettingsView::tableViewNumberOfRowsInSection(UITableView&, long section) {
    // The sign is tested before the cast, since a negative section would turn into a huge unsigned
    // index.
    return section >= 0 && static_cast<size_t>(section) < rows_.size() ? static_cast<long>(rows_[size_t(section)].size())
                                                                       : 0;
}

std::shared_ptr<UITableViewCell> QNParticleSettingsView::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                         NSIndexPath indexPath) {
    // What is the same for all rows is set up once, when a cell is made; what depends on the row
    // is left to configureCell, which runs for new and reused cells alike.
    auto cell = std::dynamic_pointer_cast<QNParticleSettingsCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) {
        cell = std::make_shared<QNParticleSettingsCell>(UITableViewCellStyleDefault, "Cell");
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        cell->setAccessoryType(UITableViewCellAccessoryNone);
        cell->setBackgroundColor(UIColor::colorWithHexString("212121"));
        cell->updateSliderWidth(width());
        // Lifting the finger outside the slider, or a cancelled touch, finishes
        // the change as lifting it inside does.
        std::weak_ptr<QNParticleSettingsCell> weakCell = cell;
        // The handler looks up finishChangedBlock when the touch ends, so it follows whatever row
        // the cell shows by then. The weak pointer keeps the cell's own slider from holding the
        // cell alive.
        cell->slider()->addTarget(
            [weakCell](UIControl&, UIControlEvents) {
                auto target = weakCell.lock();
                if (target && target->finishChangedBlock) target->finishChangedBlock(target->propKey(), target->slider()->value());
            },
            UIControlEventTouchUpOutside | UIControlEventTouchCancel);
        // Slider rows get the button too, hidden, so that a cell can later be reused for a blend
        // row.
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        // A blue that reads on the dark rows.
        button->setTitleColor(UIColor::colorWithRed(0.25, 0.6, 1, 1), UIControlStateNormal);
        std::weak_ptr<UIView> weak = weak_from_this();
        button->addTarget(
            [weak](UIControl& control, UIControlEvents) {
                if (auto panel = std::dynamic_pointer_cast<QNParticleSettingsView>(weak.lock()))
                    panel->selectBlendMode(static_cast<UIButton&>(control));
            },
            UIControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
    }
    const long section = indexPath.section, item = indexPath.row;
    // An index outside the rows still returns a cell, just without row content.
    if (section >= 0 && size_t(section) < rows_.size() && item >= 0 && size_t(item) < rows_[size_t(section)].size())
        configureCell(*cell, rows_[size_t(section)][size_t(item)]);
    return cell;
}

// Clears the old row's blocks before touching any control, so that setting up the slider for the
// new row cannot write into the old row's parameter.
void QNParticleSettingsView::configureCell(QNParticleSettingsCell& cell, const SettingsRow& row) {
    cell.beginChangeBlock = nullptr;
    cell.onChangingBlock = nullptr;
    cell.finishChangedBlock = nullptr;
    cell.lblTitle()->setText(QNAppCommon::getLocalizedString(row.key));
    const auto button = blendButtonOf(cell);
    const bool blend = row.control == SettingsRow::Control::blendButton;
    // A copy of the parameters, so the pointer given to row.value stays valid for this call while
    // the emitter goes on running.
    const std::optional<ParticleParameters> current =
        particleEmitter_ ? std::optional(particleEmitter_->parameters()) : std::nullopt;
    // Called for each row, with or without an emitter, so a row must supply value; write may be
    // left empty.
    const float value = row.value(current ? &*current : nullptr);
    cell.slider()->setHidden(blend);
    cell.lblCurrVal()->setHidden(blend);
    button->setHidden(!blend);
    if (blend) {
        button->setFrame(cell.slider()->frame());
        button->setTag(row.tag);
        button->setTitle(numberText(static_cast<int>(value)), UIControlStateNormal);
        // Blend rows stop here: they get no slider blocks and no subclass blocks, as
        // selectBlendMode does their writing.
        return;
    }
    // The hidden button drops the tag of an earlier blend row, so it matches neither 110 nor 120.
    button->setTag(0);
    // The casts to long drop any fraction, so a value of 29.9 is shown as 29.
    if (row.control == SettingsRow::Control::intSlider)
        cell.configIntValSlider(width(), long(row.min), long(row.max), long(value));
    else
        cell.configFloatValSlider(width(), row.min, row.max, value);
    if (row.write) {
        std::weak_ptr<UIView> weak = weak_from_this();
        auto write = row.write;
        // Holds its own copy of write and asks the panel for its emitter at each change, so a
        // replaced emitter is the one edited.
        cell.onChangingBlock = [weak, write](const std::string&, double changed) {
            auto panel = std::dynamic_pointer_cast<QNParticleSettingsView>(weak.lock());
            if (!panel || !panel->particleEmitter_) return;
            panel->particleEmitter_->editParameters(
                [&](ParticleParameters& parameters) { write(parameters, static_cast<float>(changed)); });
        };
    }
    // Comes last so that a subclass can add to or replace the blocks set above.
    attachRowBlocks(cell, row);
}

// The button's title is the only record of the current factor: it is parsed, stepped and written
// back. A source button showing "1" becomes "768" and sets blendFuncSource to 768. Without an
// emitter the title still moves on.
void QNParticleSettingsView::selectBlendMode(UIButton& button) {
    const int t = static_cast<int>(lenientIntegerValue(button.titleForState(UIControlStateNormal)));
    const int next = nextBlendFactor(t);
    button.setTitle(numberText(next), UIControlStateNormal);
    if (!particleEmitter_) return;
    const long tag = button.tag();
    particleEmitter_->editParameters([&](ParticleParameters& parameters) {
        if (tag == 110) parameters.blendFuncSource = next;
        else if (tag == 120) parameters.blendFuncDestination = next;
    });
}
