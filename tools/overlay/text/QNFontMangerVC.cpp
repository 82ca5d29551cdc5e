/*
 * Runs the "My Fonts" screen over three things: the files in the fonts folder, the ordered list in
 * the user defaults and the fonts registered with the system. On loading, the stored list is held
 * against the folder and rebuilt from the files if they differ, then its fonts are registered so
 * that rows can be drawn in them. Deleting, moving and importing change the list in memory first
 * and then save the whole of it. A tap passes the font's name to didSelectedFontBlock and closes
 * the screen.
 */
#include "tools/overlay/text/QNFontMangerVC.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGFont.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/text/QNFontTableViewCell.h"
#include "widgets/panels/PPTopToolbar.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace {
constexpr const char* kFontInfosKey = "fontInfos";

std::string localized(const std::string& key) { return QNAppCommon::getLocalizedString(key, key); }

void showNotice(const std::string& text) {
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showInfoWithStatus(text);
    ProgressHUD::dismissWithDelay(1.5);
}

// The name a picked file is stored under: a leading dot would hide it from
// the listing of the folder (and from the list at the next opening).
std::string visibleFileName(const std::string& name) {
    const size_t first = name.find_first_not_of('.');
    // ".Abc.ttf" becomes "Abc.ttf"; a name made of dots alone has nothing left and becomes "font".
    return first == std::string::npos ? "font" : name.substr(first);
}

}  // namespace

void QNFontMangerVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // The order matters: the table reads the row height and the list set here, and initView places
    // the table below the toolbar.
    setupConfig();
    initTopToolbar();
    initView();
}

void QNFontMangerVC::setupConfig() {
    rowHeight_ = 50;
    getAllFontInfos();
}

// --- The list -----------------------------------------------------------------

std::optional<std::vector<QNFontMangerVC::FontInfo>> QNFontMangerVC::getFontInfos() {
    // Nothing means that no list is stored, which getAllFontInfos keeps apart from a stored list
    // that is empty.
    return fontInfosFromJSON(NSUserDefaults::standardUserDefaults().objectForKey(kFontInfosKey));
}

void QNFontMangerVC::saveFontInfos(const std::vector<FontInfo>& infos) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(fontInfosToJSON(infos), kFontInfosKey);
    defaults.synchronize();
}

// Compares the count and then looks for each record's path among the files. Order is left out on
// purpose: records b, a match files a, b, so a list the user has rearranged is not rebuilt.
bool QNFontMangerVC::isEqualFontsDir(const std::vector<std::string>& files) const {
    if (!hasFontInfos_ || allFontInfos_.size() != files.size()) return false;
    return std::all_of(allFontInfos_.begin(), allFontInfos_.end(), [&](const FontInfo& info) {
        return std::find(files.begin(), files.end(), info.fontFilePath) != files.end();
    });
}

void QNFontMangerVC::getAllFontInfos() {
    auto stored = getFontInfos();
    hasFontInfos_ = stored.has_value();
    allFontInfos_ = stored.value_or(std::vector<FontInfo>{});
    const std::string folder = QNAppCommon::getFontsDir();
    removeLeftoverTemporaryFiles(folder, false);
    std::vector<std::string> files;
    // Hidden names are the partial files of imports under way.
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(folder))
        if (std::filesystem::path(path).filename().string().rfind('.', 0) != 0) files.push_back(path);
    if (!isEqualFontsDir(files)) {
        allFontInfos_.clear();
        // addFont puts each font in front, so files a, b, c end up as c, b, a. It also saves each
        // time, and a file that does not load gets no record.
        for (const auto& path : files) addFont(path);
    }
    // The result is not needed here: a stored font that no longer loads keeps its row, which is
    // then drawn in the system font.
    for (const auto& info : allFontInfos_) loadFont(info.fontFilePath);
}

// Registers the file's font and returns its full name, the name by which the cells and
// didSelectedFontBlock refer to it. Nothing is returned only when the file cannot be read as a
// font; the outcome of the registration does not change the result.
std::optional<std::string> QNFontMangerVC::loadFont(const std::string& path) {
    CGFontRef font = CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(path));
    if (!font) return std::nullopt;
    const std::string name = CGFontCopyFullName(font);
    NSErrorPtr error;
    if (!CTFontManagerRegisterGraphicsFont(font, &error)) {
        // Already registered by an earlier opening: take the file again.
        CTFontManagerUnregisterGraphicsFont(font, nullptr);
        CTFontManagerRegisterGraphicsFont(font, nullptr);
    }
    return name;
}

// Shared by the rebuild and the import. On false the list and its stored form are as they were; on
// true the font stands first and the list is saved.
bool QNFontMangerVC::addFont(const std::string& path) {
    if (!PPFileUtils::fileExistsAtPath(path)) return false;
    auto name = loadFont(path);
    if (!name) return false;
    allFontInfos_.insert(allFontInfos_.begin(), {*name, path});
    hasFontInfos_ = true;
    saveFontInfos(allFontInfos_);
    return true;
}

// --- Views ---------------------------------------------------------------------

void QNFontMangerVC::initTopToolbar() {
    // The action holds the screen weakly, because a strong pointer would let the screen keep
    // itself alive through its own toolbar.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto left = toolbarButton("cancelIcon", [weak] {
        if (auto self = std::dynamic_pointer_cast<QNFontMangerVC>(weak.lock())) self->back();
    });
    QNBaseVC::initTopToolbar(localized("My Fonts"), left, nullptr);
}

void QNFontMangerVC::back() { dismissViewControllerAnimated(true); }

void QNFontMangerVC::initView() {
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    // With a screen height of 800 and an inset of 34 this is 766, and the import button takes 716
    // to 766, above the inset.
    const double bottom = screenHeight - bottomSafeAreaInset();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    fontTableView_ = std::make_shared<UITableView>(CGRectMake(0, top, view()->width(), bottom - top));
    auto self = std::dynamic_pointer_cast<QNFontMangerVC>(shared_from_this());
    fontTableView_->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    fontTableView_->delegate = std::static_pointer_cast<UITableViewDelegate>(self);
    fontTableView_->setShowsVerticalScrollIndicator(false);
    fontTableView_->setRowHeight(rowHeight_);
    // The table stays in editing mode, so rows can be deleted and dragged without an edit button.
    // Taps are ignored in that mode unless the next setting allows them, and a tap is how a font
    // is chosen.
    fontTableView_->setEditing(true, true);
    fontTableView_->setAllowsSelectionDuringEditing(true);
    view()->addSubview(fontTableView_);

    importBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    importBtn_->setFrame(CGRectMake(0, bottom - 50, view()->width(), 50));
    if (topToolbar()) importBtn_->setBackgroundColor(topToolbar()->backgroundColor());
    importBtn_->setTitle(localized("Import"), UIControlStateNormal);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    importBtn_->addTarget([weak](UIControl&, UIControlEvents) {
        if (auto screen = std::dynamic_pointer_cast<QNFontMangerVC>(weak.lock())) screen->presentDocumentPicker();
    }, UIControlEventTouchUpInside);
    view()->addSubview(importBtn_);
}

long QNFontMangerVC::tableViewNumberOfRowsInSection(UITableView&, long) { return long(allFontInfos_.size()); }

std::shared_ptr<UITableViewCell> QNFontMangerVC::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath indexPath) {
    // One identifier serves all rows, so a reused cell may come from another font; font, text and
    // both fields are therefore set anew each time.
    auto cell = std::dynamic_pointer_cast<QNFontTableViewCell>(table.dequeueReusableCellWithIdentifier("UITableViewCell"));
    if (!cell) {
        cell = std::make_shared<QNFontTableViewCell>(UITableViewCellStyleValue1, "UITableViewCell");
        cell->setSelectionStyle(UITableViewCellSelectionStyleBlue);
        cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    }
    if (indexPath.row < 0 || size_t(indexPath.row) >= allFontInfos_.size()) return cell;
    const FontInfo& info = allFontInfos_[size_t(indexPath.row)];
    cell->fontName = info.fontName;
    cell->fontFilePath = info.fontFilePath;
    // The lookup by name relies on loadFont having registered the font. If it finds none, the
    // sample is drawn in the system font at the same size, 0.6 * 50 = 30 points.
    auto font = UIFont::fontWithName(info.fontName, 0.6 * rowHeight_);
    cell->textLabel()->setFont(font ? font : UIFont::systemFontOfSize(0.6 * rowHeight_));
    cell->textLabel()->setText("Abc");
    cell->detailTextLabel()->setText(info.fontName);
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    return cell;
}

void QNFontMangerVC::tableViewCommitEditingStyle(UITableView& table, UITableViewCellEditingStyle style,
                                                 NSIndexPath indexPath) {
    if (style != UITableViewCellEditingStyleDelete) return;
    if (indexPath.row < 0 || size_t(indexPath.row) >= allFontInfos_.size()) return;
    // Copied, because the record is erased below. A file that is already gone does not stop its
    // row from being removed.
    const std::string path = allFontInfos_[size_t(indexPath.row)].fontFilePath;
    if (PPFileUtils::fileExistsAtPath(path)) PPFileUtils::deleteFile(path);
    allFontInfos_.erase(allFontInfos_.begin() + indexPath.row);
    saveFontInfos(allFontInfos_);
    // Comes after the erase: the table expects the row count from its data source to be one lower
    // by now.
    table.deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimationAutomatic);
}

void QNFontMangerVC::tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) {
    const long n = long(allFontInfos_.size());
    if (from.row < 0 || from.row >= n || to.row < 0 || to.row >= n) return;
    FontInfo moved = allFontInfos_[size_t(from.row)];
    allFontInfos_.erase(allFontInfos_.begin() + from.row);
    // The target row counts in the list without the moved record. Moving row 0 to 2 in A, B, C, D
    // leaves B, C, D and then gives B, C, A, D. The last row equals the shortened size, so
    // inserting there appends.
    allFontInfos_.insert(allFontInfos_.begin() + to.row, moved);
    saveFontInfos(allFontInfos_);
}

void QNFontMangerVC::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= allFontInfos_.size()) return;
    const std::string name = allFontInfos_[size_t(indexPath.row)].fontName;
    // The listener gets the name before the screen starts to close.
    if (didSelectedFontBlock) didSelectedFontBlock(name);
    dismissViewControllerAnimated(true);
}

std::string QNFontMangerVC::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, NSIndexPath) {
    return localized("Delete");
}

// --- Import --------------------------------------------------------------------

void QNFontMangerVC::presentDocumentPicker() {
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes({"public.font"}, UIDocumentPickerModeOpen);
    picker->delegate = std::dynamic_pointer_cast<QNFontMangerVC>(shared_from_this());
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(picker, true);
}

// Imports only the first of the picked files; an empty notice means that it worked, and then
// nothing is shown.
void QNFontMangerVC::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                          const std::vector<std::filesystem::path>& urls) {
    if (urls.empty()) return;
    const std::string notice = importFont(urls.front().string());
    if (!notice.empty()) showNotice(notice);
}

// Returns an empty string on success, otherwise the text to show the user. The steps run from
// check to copy to record, so a refused file leaves neither a file in the folder nor a row in the
// list.
std::string QNFontMangerVC::importFont(const std::string& path) {
    // Checked before anything is written: a stray non-font would otherwise
    // stay in the folder and cost the user their order at the next opening.
    if (!CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(path))) return localized("Not a font file");
    const std::string name = visibleFileName(std::filesystem::path(path).filename().string());
    const std::string target = (std::filesystem::path(QNAppCommon::getFontsDir()) / name).string();
    // A stored font is never overwritten. Since leading dots are dropped, "Abc.ttf" and ".Abc.ttf"
    // compete for the same name, and the second is turned away.
    if (PPFileUtils::fileExistsAtPath(target)) return localized("File existed");
    // Through a temporary name: a failure (full disk, no permission) leaves
    // neither a partial file nor the target.
    if (NSErrorPtr error = copyFileAtomically(path, target)) {
        const std::string reason = error->localizedFailureReason();
        return localized("Font not saved") + (reason.empty() ? "" : " " + reason);
    }
    if (!addFont(target)) {
        // Without a record the copy would make the folder differ from the list, and the next
        // opening would rebuild the list and lose the user's order.
        PPFileUtils::deleteFile(target);
        return localized("Not a font file");
    }
    // The table exists only once initView has run; before that the new record simply waits in the
    // list.
    if (fontTableView_) fontTableView_->reloadData();
    return {};
}
