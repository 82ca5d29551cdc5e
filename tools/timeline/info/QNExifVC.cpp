/*
 * Shows a video beside its facts and editable metadata, then exports it with the edited values.
 * Loading fills a dictionary from the source and builds the views from it; edits update the
 * dictionary and the row together, and export reads the dictionary. Two members stand beside it:
 * the creation date in the form to be written, and the set of rows whose source item has no text
 * and should stay. A new asset refills all three and rebuilds the views, so the view builders
 * remove their predecessors first.
 */
#include "tools/timeline/info/QNExifVC.h"

#include "engine/export/QNRWVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPNSDateCategory.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/info/QNEditableItemView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/panels/QNTextEditView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
constexpr double kEditableRowHeight = 50;
// Counted in code points, not bytes, and applied to typed text before it is stored.
constexpr size_t kMaxTextCharacters = 1024;
constexpr const char* kDisplayDateFormat = "yyyy-MM-dd HH:mm:ss";
// The editable rows' values are drawn at this fraction of the row's height.
constexpr double kValueFontFactor = 0.3;
// Below this a row's text is hard to read: a longer text shrinks alone.
constexpr double kLegibleFontSize = 10;

// The labels of one column drawn alike: one line each, at the largest size
// at which every one fits its width (never below the legible size).
void layOutAlike(const std::vector<std::shared_ptr<UILabel>>& labels) {
    // An empty list leaves this at infinity, which is harmless because the last loop then has
    // nothing to set.
    double shared = std::numeric_limits<double>::infinity();
    for (const auto& label : labels) {
        label->setNumberOfLines(1);
        label->setAdjustsFontSizeToFitWidth(true);
        // The line count and the shrinking flag are set first so that the fitted size is measured
        // for a single shrinkable line. All labels are measured before any font changes.
        shared = std::min(shared, label->fittedFontSize());
    }
    // A hundredth of a point down, so the widest fits at the shared size exactly.
    shared = std::max(std::floor(shared * 100) / 100, kLegibleFontSize);
    // The minimum means that no label grows. Fitted sizes of 14.2 and 11.968 give both labels
    // 11.96; if the smallest were 8, the shared size would stop at 10 and that label would shrink
    // further by itself.
    for (const auto& label : labels)
        label->setFont(label->font()->fontWithSize(std::min(label->font()->pointSize(), shared)));
}
}  // namespace

void QNExifVC::viewDidLoad() {
    // The dictionary and the bar heights must be ready before initView, which reads them while
    // laying out.
    QNActionBaseVC::viewDidLoad();
    setupConfig();
    initView();
}

void QNExifVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNExifVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!lastPathComponent(filePath()).empty()) setOriginalFilename(lastPathComponent(filePath()));
    // An asset may arrive before the view is loaded; viewDidLoad then does this work. Afterwards
    // everything is rebuilt from the new source, and edits held in the dictionary are replaced.
    if (!isViewLoaded()) return;
    setupConfig();
    initView();
}

void QNExifVC::setupConfig() {
    rowHeight_ = workAreaViewHeight_ = 45;
    allSubToolViews_.clear();
    configInfoDict();
    // Remembered because the name is edited without its extension and changeText has to put it
    // back.
    currFileExtension_ = pathExtension(filePath());
}

void QNExifVC::configInfoDict() {
    // This assignment replaces the whole dictionary, so it has to precede the entries added below.
    allInfoDict_ = QNExifInfo::facts(srcAsset(), filePath(), videoFrameRate(), videoDuration());
    allInfoDict_["FileName"] = originalFilename().empty() ? lastPathComponent(filePath()) : originalFilename();
    const auto metadata = srcAsset() ? srcAsset()->metadata() : std::vector<AVMetadataItemPtr>{};
    keptFromSource_.clear();
    for (const auto& key : QNExifInfo::editableKeys()) {
        const AVMetadataKey metadataKey = QNExifInfo::metadataKeyOfRow(key);
        // "FileName" has no metadata key. Without this skip the name set above would be
        // overwritten by an empty text.
        if (metadataKey.empty()) continue;
        allInfoDict_[key] = QNExifInfo::getValFromMetadata(metadata, metadataKey);
        // Such a row, a cover picture for example, looks empty on screen. Noting it here keeps the
        // export from writing that emptiness over the source's item.
        if (QNExifInfo::hasValueWithoutText(metadata, metadataKey)) keptFromSource_.insert(key);
    }
    // The source's own text is saved before the dictionary entry becomes a local display form. An
    // untouched date can thus be written back as it was, and one that cannot be parsed shows empty
    // without being lost.
    creationDateToWrite_ = allInfoDict_["CreationDate"];
    allInfoDict_["CreationDate"] =
        PPNSDateCategory::localDateFromISO8601DateString(creationDateToWrite_).value_or(std::string());
}

std::shared_ptr<UIButton> QNExifVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

std::shared_ptr<QNEditableItemView> QNExifVC::rowView(const std::string& key) const {
    const auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second;
}

std::shared_ptr<UILabel> QNExifVC::factLabel(const std::string& key) const {
    const auto found = factLabels_.find(key);
    return found == factLabels_.end() ? nullptr : found->second;
}

// The order matters: the player and the facts hang below the top toolbar, and the editable list
// fills the space between the facts and the work area. The panels come last so that they lie above
// the rest.
void QNExifVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNExifVC::exportVideo), titleStr());
    initWorkAreaView();
    initPlayerView();
    initFixedInfoView();
    initEditableInfoView();
    initSubToolViews();
}

void QNExifVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double W = view()->bounds().size.width;
    const double H = UIScreen::mainScreen()->bounds().size.height;
    workAreaView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, H - QNBaseVC::bottomSafeAreaInset() - workAreaViewHeight_, W, workAreaViewHeight_));
    view()->addSubview(workAreaView_);
    btnToolbar_ = std::make_shared<UIScrollView>(CGRectMake(0, 0, W, rowHeight_));
    btnToolbar_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) btnToolbar_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView_->addSubview(btnToolbar_);
    // Spreads two buttons evenly. With W 390 the gap is 168, so they start at 84 and 279 and leave
    // 84 free on the right.
    const double side = 27, gap = (W - 2 * side) / 2;
    auto makeButton = [&](double x, const char* image, void (QNExifVC::*action)()) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, 9, side, side));
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        button->setAccessibilityLabel(image);
        button->addTarget(weakAction(*this, action), UIControlEventTouchUpInside);
        btnToolbar_->addSubview(button);
        return button;
    };
    copyBtn_ = makeButton(gap / 2, "btn_copy", &QNExifVC::copyText);
    trashBtn_ = makeButton(copyBtn_->right() + gap, "btn_trash", &QNExifVC::clearAllTexts);
    btnToolbar_->setContentSize(CGSizeMake(trashBtn_->right() + 9, rowHeight_));
}

void QNExifVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double W = view()->bounds().size.width, T = topToolbar() ? topToolbar()->bottom() : 0;
    // The player is a square in the left half of the screen; initFixedInfoView fills the equal
    // square to its right.
    auto player = KKVideoPlayerView::create(CGRectMake(0, T, W / 2, W / 2), srcAsset(), newVideoSize());
    if (player->scrubberBar()) player->scrubberBar()->setHidden(true);
    if (topToolbar()) player->setBackgroundColor(topToolbar()->backgroundColor());
    player->setMyDelegate(std::dynamic_pointer_cast<QNExifVC>(shared_from_this()));
    setPlayerView(player);
    view()->addSubview(player);
}

void QNExifVC::initFixedInfoView() {
    if (fixedInfoView_) fixedInfoView_->removeFromSuperview();
    const double W = view()->bounds().size.width, T = topToolbar() ? topToolbar()->bottom() : 0;
    fixedInfoView_ = std::make_shared<UIView>(CGRectMake(W / 2, T, W / 2, W / 2));
    view()->addSubview(fixedInfoView_);
    // Six rows fill the square, one for each fixed key; a seventh key would need a new divisor.
    // With W 390 each row is 32.5 high.
    const double h = (W / 2) / 6, rowWidth = W / 2;
    const auto light = UIColor::colorWithWhite(0.9, 1);
    // Emptied so that factLabel cannot return a label belonging to the view just removed.
    factLabels_.clear();
    std::vector<std::shared_ptr<UILabel>> titles, values;
    double y = 0;
    for (const auto& key : QNExifInfo::fixedKeys()) {
        auto row = std::make_shared<UIView>(CGRectMake(0, y, rowWidth, h));
        row->setBackgroundColor(UIColor::clearColor());
        fixedInfoView_->addSubview(row);
        auto title = std::make_shared<UILabel>(CGRectMake(0, 0, 0.4 * rowWidth, h));
        title->setText(QNAppCommon::getLocalizedString(key, key) + ":");
        title->setTextAlignment(NSTextAlignmentRight);
        title->setFont(UIFont::systemFontOfSize(0.5 * h));
        title->setTextColor(light);
        title->setAdjustsFontSizeToFitWidth(true);
        row->addSubview(title);
        auto value = std::make_shared<UILabel>(CGRectMake(title->right() + 5, 0, rowWidth - title->right() - 5, h));
        value->setText(allInfoDict_[key]);
        value->setFont(UIFont::italicSystemFontOfSize(0.4 * h));
        value->setTextColor(light);
        value->setAdjustsFontSizeToFitWidth(true);
        row->addSubview(value);
        factLabels_[key] = value;
        titles.push_back(title);
        values.push_back(value);
        y += h;
    }
    // Titles and values are fitted separately, so a long value does not make the titles smaller.
    layOutAlike(titles);
    layOutAlike(values);
}

void QNExifVC::initEditableInfoView() {
    if (editableInfoView_) editableInfoView_->removeFromSuperview();
    const double W = view()->bounds().size.width;
    // Both neighbours must already be laid out, since the list's top and height come from their
    // edges.
    const double top = fixedInfoView_->bottom();
    editableInfoView_ = std::make_shared<UIScrollView>(CGRectMake(0, top, W, workAreaView_->top() - top));
    editableInfoView_->setBackgroundColor(UIColor::clearColor());
    view()->addSubview(editableInfoView_);
    rows_.clear();
    std::vector<std::shared_ptr<UILabel>> titles;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    int i = 0;
    for (const auto& key : QNExifInfo::editableKeys()) {
        // The dictionary keeps the raw location text, which is what gets written; the labelled
        // form goes to the row alone.
        const std::string& value = allInfoDict_[key];
        auto row = QNEditableItemView::create(CGRectMake(0, i * kEditableRowHeight, W, kEditableRowHeight), key,
                                              key == "GPS" ? QNExifInfo::parseGPSString(value) : value);
        row->setBackgroundColor(UIColor::colorWithHexString(i % 2 == 1 ? "202020" : "191919"));
        // A hidden button is also a rule for the logic: clearAllTexts skips a row whose clear
        // button is hidden, so the file name survives it.
        if (key == "FileName") row->clearBtn()->setHidden(true);
        // Hiding the edit button makes these rows read-only, because beginEditText and changeText
        // both check it. They can still be cleared.
        if (key == "GPS" || key == "Make" || key == "Model" || key == "Software") row->editBtn()->setHidden(true);
        // The screen owns the rows and the rows own these blocks, so a strong pointer back to the
        // screen would keep both alive.
        row->setBeginEditTextBlock([weak](QNEditableItemView& edited) {
            if (auto self = std::dynamic_pointer_cast<QNExifVC>(weak.lock())) self->beginEditText(edited);
        });
        row->setClearTextBlock([weak](QNEditableItemView& cleared) {
            if (auto self = std::dynamic_pointer_cast<QNExifVC>(weak.lock())) self->clearText(cleared);
        });
        editableInfoView_->addSubview(row);
        rows_[key] = row;
        titles.push_back(row->titleLbl());
        ++i;
    }
    // The titles' column is as wide as the longest title needs at the values'
    // size, within a third of the width, so no title stands out smaller.
    double titleWidth = 0.22 * W;
    // The measuring font is 15 points, 0.3 of a row height of 50. QNEditableItemView uses the same
    // factor for its values, and the two need to stay equal.
    for (const auto& title : titles) {
        UILabel measured;
        measured.setFont(UIFont::systemFontOfSize(kValueFontFactor * kEditableRowHeight));
        measured.setText(title->text());
        titleWidth = std::max(titleWidth, std::ceil(measured.sizeThatFits({1e6, 1e6}).width));
    }
    // With W 390 the column is at least 85.8 and at most 130 wide. A title that needs 101.2 makes
    // it 102; one wider than 130 is left to the shrinking below.
    titleWidth = std::min(titleWidth, W / 3);
    // The widths are set before layOutAlike, which fits the font to each label's current width.
    for (const auto& [key, row] : rows_) row->setTitleWidth(titleWidth);
    layOutAlike(titles);
    // The 14 is the number of editable keys and has to follow that list. The height comes to 725,
    // including 25 of free space after the last row.
    editableInfoView_->setContentSize(CGSizeMake(W, 14 * kEditableRowHeight + 25));
}

void QNExifVC::initSubToolViews() {
    if (textEditView_) textEditView_->removeFromSuperview();
    if (fullTimeView_) fullTimeView_->removeFromSuperview();
    const double W = view()->bounds().size.width;
    const double H = UIScreen::mainScreen()->bounds().size.height;
    // The text panel starts with its top at the view's lower edge, out of sight until it is shown.
    textEditView_ = std::make_shared<QNTextEditView>(CGRectMake(0, view()->bounds().size.height, W, 50));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    textEditView_->onTextDidChangeBlock = [weak](QNTextEditView& panel) {
        if (auto self = std::dynamic_pointer_cast<QNExifVC>(weak.lock())) self->changeText(panel);
    };
    view()->addSubview(textEditView_);
    fullTimeView_ = QNFullTimeView::create(CGRectMake(0, H - QNBaseVC::bottomSafeAreaInset() - 200, W, 200));
    fullTimeView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    fullTimeView_->delegate = std::dynamic_pointer_cast<QNExifVC>(shared_from_this());
    fullTimeView_->setHidden(true);
    view()->addSubview(fullTimeView_);
    // showOnly works from this list, so a panel missing here would stay open when another one is
    // shown.
    allSubToolViews_ = {textEditView_, fullTimeView_};
}

void QNExifVC::showOnly(const std::shared_ptr<UIView>& shown) {
    std::vector<std::shared_ptr<UIView>> hidden;
    for (const auto& view : allSubToolViews_)
        if (view != shown) hidden.push_back(view);
    showViews({shown}, hidden);
}

// Stores the full text while the row may show a shortened one. Changing both here keeps the screen
// and the exported value in step.
void QNExifVC::setRow(const std::string& key, const std::string& value) {
    allInfoDict_[key] = value;
    if (auto row = rowView(key)) row->setValue(value);
}

// The date goes to the picker and the other rows to the text panel, which is filled from the
// dictionary because the label may be cut.
void QNExifVC::beginEditText(QNEditableItemView& row) {
    const std::string& key = row.itemName();
    if (key == "CreationDate") {
        openTimePicker();
        return;
    }
    // Set before the panel receives its text, so a change reported from then on belongs to this
    // row.
    currEditableItemView_ = rowView(key);
    const std::string& value = allInfoDict_[key];
    // The extension is kept out of the editor; changeText appends it again.
    textEditView_->textView()->setText(key == "FileName" ? stringByDeletingPathExtension(value) : value);
    textEditView_->textView()->becomeFirstResponder();
    showOnly(textEditView_);
}

void QNExifVC::changeText(QNTextEditView& panel) {
    auto row = currEditableItemView_.lock();
    // The row is held weakly, so a change arriving after the rows were rebuilt finds nothing to
    // edit and is dropped.
    if (!row || row->editBtn()->isHidden()) return;
    const std::string text = QNExifInfo::cutToCharacters(panel.textView()->text(), kMaxTextCharacters);
    const std::string& key = row->itemName();
    if (key == "FileName") {
        const std::string cleaned = QNExifInfo::cleanFileName(text);
        // The panel is corrected only when the cleaned name differs, so a name already in final
        // form is not set again.
        if (panel.textView()->text() != cleaned) panel.textView()->setText(cleaned);
        std::string name = cleaned;
        // An empty name stays empty instead of turning into a bare extension. With "mov"
        // remembered, typing "a:b" leaves "ab" in the panel and gives the row "ab.mov".
        if (!name.empty() && !currFileExtension_.empty()) name = stringByAppendingPathExtension(name, currFileExtension_);
        setRow(key, name);
        setUserDefinedFileName(name);
        return;
    }
    if (panel.textView()->text() != text) panel.textView()->setText(text);
    setRow(key, text);
    // Typed text takes over from a textless source item, so buildMetadata must no longer leave
    // this row out.
    keptFromSource_.erase(key);
}

void QNExifVC::openTimePicker() {
    if (textEditView_) textEditView_->closeView();
    showOnly(fullTimeView_);
    const std::string& shown = allInfoDict_["CreationDate"];
    std::optional<NSDate> date;
    // The label is tried first because it holds the display form after a pick too, whereas the
    // dictionary then holds ISO 8601. If neither can be parsed, the picker starts at the current
    // time.
    if (auto row = rowView("CreationDate"); row && !row->valueLbl()->text().empty())
        date = PPNSDateCategory::dateFromString(row->valueLbl()->text(), kDisplayDateFormat);
    if (!date && !shown.empty()) date = NSISO8601DateFormatter().dateFromString(shown);
    fullTimeView_->setCurrDate(date.value_or(NSDate::date()));
}

void QNExifVC::didFinishPickView(const NSDate& date) {
    auto row = rowView("CreationDate");
    if (!row) return;
    // The row shows the display form, while the dictionary and the date to write take ISO 8601.
    row->setValue(PPNSDateCategory::stringWithFormat(date, kDisplayDateFormat));
    allInfoDict_["CreationDate"] = NSISO8601DateFormatter().stringFromDate(date);
    creationDateToWrite_ = allInfoDict_["CreationDate"];
}

// The row has already emptied its label when it calls this, so only the stored values remain to be
// cleared.
void QNExifVC::clearText(QNEditableItemView& row) {
    const std::string& key = row.itemName();
    allInfoDict_[key] = "";
    // The export reads the date from this member, not from the dictionary; clearing the entry
    // alone would still write the old date.
    if (key == "CreationDate") creationDateToWrite_.clear();
    // Cleared on purpose: the empty text replaces even a picture.
    keptFromSource_.erase(key);
}

void QNExifVC::clearAllTexts() {
    for (const auto& [key, row] : rows_) {
        if (row->clearBtn()->isHidden()) continue;
        // Going through the row empties its label and comes back to the screen's clearText by way
        // of the block. That method leaves rows_ itself unchanged, as the loop over it requires.
        row->clearText();
    }
}

void QNExifVC::copyText() {
    // The text comes from the dictionary, so values cut for their labels are copied in full.
    UIPasteboard::generalPasteboard().setString(QNExifInfo::copyText(allInfoDict_));
    ProgressHUD::dismissWithDelay(1.5);
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("Copied to clipboard", "Copied to clipboard"));
}

std::vector<AVMetadataItemPtr> QNExifVC::buildMetadata() const {
    const auto source = srcAsset() ? srcAsset()->metadata() : std::vector<AVMetadataItemPtr>{};
    // The rows kept from the source are passed as the ones to leave out. Without an asset the
    // source list is empty and just the rows' items are built.
    return QNExifInfo::buildMetadata(allInfoDict_, creationDateToWrite_, keptFromSource_, source);
}

void QNExifVC::buildComposition() {
    stopSomething();
    auto videoTrack = PPVideoUtils::firstVideoTrack(srcAsset());
    if (!videoTrack) {
        // Both are reset so that a composition from an earlier export cannot be used for a source
        // without a picture; exportVideo stops on the null.
        composition_ = nullptr;
        videoComposition_ = nullptr;
        return;
    }
    composition_ = AVMutableComposition::composition();
    // The video goes in before the audio because the layer instruction below takes the first track
    // of the composition as the picture.
    PPVideoUtils::addVideoAsset(srcAsset(), composition_);
    if (PPVideoUtils::firstAudioTrack(srcAsset())) PPVideoUtils::addAudioAsset(srcAsset(), composition_);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // The duration is read after the tracks are in, so that the single instruction spans the whole
    // composition.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    instruction->setBackgroundColor(AVVideoCompositionColor{0, 0, 0, 1});
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(
        composition_->tracks().front());
    // Applied from time zero, the source's transform carries its orientation into the rendered
    // frames.
    layer->setTransform(PPVideoUtils::getTransformOfAsset(srcAsset()), kCMTimeZero);
    instruction->setLayerInstructions({layer});
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(PPVideoUtils::getSizeOfAsset(srcAsset()));
    videoComposition_->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
    videoComposition_->setInstructions({instruction});
}

void QNExifVC::exportVideo() {
    stopSomething();
    buildComposition();
    if (!composition_) return;
    auto exporter = std::make_shared<QNRWVideoExporter>();
    // The metadata is built from the rows at this moment and handed over before the export starts;
    // later edits do not reach this exporter.
    exporter->setMyMetadata(buildMetadata());
    setVideoExporter(exporter);
    startExportWithAsset(composition_, videoComposition_);
}

void QNExifVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    // This can run before initPlayerView has made a player, so its absence is allowed.
    if (playerView()) playerView()->stopAll();
}
