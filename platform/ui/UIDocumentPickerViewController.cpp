/*
 * Builds the picker's screen, lists one folder at a time and ends with a single report to the
 * delegate. showFolder is the centre: viewDidLoad, the "Up" button and the folder rows go through
 * it, and it rebuilds the rows from directory_. A file row leads to pickFile and "Save Here" to
 * saveHere; both end in finish, while "Cancel" has its own ending. finish and cancel share
 * finished_, so whichever comes first wins. The helpers at the top map types to extensions, choose
 * free names and draw icons.
 */
#include "platform/ui/UIDocumentPickerViewController.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CairoPaths.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {
constexpr double kPickerRowHeight = 44;

// Extensions are lower case without the dot, the form lowerExtension returns. Types do not inherit
// from one another: an extension added to "public.mp3" must also be added to "public.audio" to
// match there.
const std::map<std::string, std::vector<std::string>>& extensionsByType() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"public.font", {"ttf", "otf", "ttc", "otc"}},
        {"public.truetype-ttf-font", {"ttf"}},
        {"public.opentype-font", {"otf"}},
        {"public.mp3", {"mp3"}},
        {"public.mpeg-4-audio", {"m4a", "m4b"}},
        {"com.apple.protected-mpeg-4-audio", {"m4p"}},
        {"com.apple.coreaudio-format", {"caf"}},
        {"com.microsoft.waveform-audio", {"wav"}},
        {"public.aiff-audio", {"aif", "aiff"}},
        {"public.audio", {"mp3", "m4a", "m4b", "m4p", "caf", "wav", "aif", "aiff", "aac", "flac", "ogg", "opus"}},
        {"public.mpeg-4", {"mp4"}},
        {"com.apple.quicktime-movie", {"mov"}},
        {"public.movie", {"mp4", "mov", "m4v", "mkv", "avi", "webm"}},
        {"public.png", {"png"}},
        {"public.jpeg", {"jpg", "jpeg"}},
        {"com.compuserve.gif", {"gif"}},
        {"public.image", {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"}},
    };
    return table;
}

std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The unsigned char cast matters because tolower is undefined for negative values, which bytes
    // of non-ASCII names can be. "Song.MP3" gives "mp3".
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// An unset and an empty HOME both fall back to the root folder.
fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

// `folder`/name, or with " 2", " 3"... before the extension when that is taken.
fs::path freeNameIn(const fs::path& folder, const fs::path& name) {
    fs::path candidate = folder / name;
    std::error_code error;
    // When "a.ttf" and "a 2.ttf" exist, the result is "a 3.ttf". The error_code form does not
    // throw; a failed check counts as a free name and ends the loop.
    for (int n = 2; fs::exists(candidate, error); ++n)
        candidate = folder / (name.stem().string() + " " + std::to_string(n) + name.extension().string());
    return candidate;
}

// Copies under a temporary name in the folder, then renames into place.
fs::path copyIntoFolder(const fs::path& source, const fs::path& folder, NSErrorPtr* error) {
    const fs::path target = freeNameIn(folder, source.filename());
    // An empty path is the failure signal, and the reason goes to *error; saveHere relies on both.
    if (NSErrorPtr failure = copyFileAtomically(source, target)) {
        if (error) *error = std::move(failure);
        return {};
    }
    return target;
}

// Row icons, drawn once at 3x: a folder (tab over a body) and a page with a folded corner.
template <typename Draw>
UIImagePtr drawIcon(Draw&& draw) {
    // Begin and end must stay paired, and the image has to be taken before the context ends. 22
    // points at scale 3 make 66 pixels a side.
    UIGraphicsBeginImageContextWithOptions({22, 22}, false, 3);
    draw(UIGraphicsGetCurrentContext()->cairoContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

UIImagePtr rowIcon(bool folder) {
    // Function-local statics: both icons are drawn on the first call, whichever is asked for, and
    // then shared by the rows.
    static const UIImagePtr folderIcon = drawIcon([](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.35, 0.66, 0.93);
        CairoAddRoundedRectangle(cr, 1, 3, 9, 4, 1.5);
        cairo_fill(cr);
        // The body starts at y 5 while the tab reaches down to 7, so the overlap hides the tab's
        // lower rounded corners.
        CairoAddRoundedRectangle(cr, 1, 5, 20, 14, 2);
        cairo_fill(cr);
    });
    static const UIImagePtr fileIcon = drawIcon([](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.87);
        cairo_set_line_width(cr, 1.4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, 5, 2.5);
        cairo_line_to(cr, 13, 2.5);
        cairo_line_to(cr, 18, 7.5);
        cairo_line_to(cr, 18, 19.5);
        cairo_line_to(cr, 5, 19.5);
        cairo_close_path(cr);
        cairo_stroke(cr);
        // cairo_stroke cleared the outline's path, so the fold starts a new one at the corner (13,
        // 2.5).
        cairo_move_to(cr, 13, 2.5);
        cairo_line_to(cr, 13, 7.5);
        cairo_line_to(cr, 18, 7.5);
        cairo_stroke(cr);
    });
    return folder ? folderIcon : fileIcon;
}

// The title doubles as the accessibility identifier, so a folder row is found by its name with the
// trailing slash.
std::shared_ptr<UIButton> makeButton(const std::string& title, CGRect frame) {
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setAccessibilityIdentifier(title);
    return button;
}
}  // namespace

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::createWithDocumentTypes(
    std::vector<std::string> documentTypes, UIDocumentPickerMode mode) {
    // cancel and finish call shared_from_this, so a picker must be owned by a shared_ptr, as it is
    // here.
    return std::make_shared<UIDocumentPickerViewController>(mode, std::move(documentTypes),
                                                            std::vector<fs::path>{});
}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::createWithURLs(std::vector<fs::path> urls,
                                                                                               UIDocumentPickerMode mode) {
    return std::make_shared<UIDocumentPickerViewController>(mode, std::vector<std::string>{}, std::move(urls));
}

UIDocumentPickerViewController::UIDocumentPickerViewController(UIDocumentPickerMode mode,
                                                               std::vector<std::string> documentTypes,
                                                               std::vector<fs::path> urls)
    : mode_(mode), documentTypes_(std::move(documentTypes)), exportURLs_(std::move(urls)), directory_(homeFolder()) {}

void UIDocumentPickerViewController::setDirectoryURL(fs::path folder) {
    directory_ = std::move(folder);
    // Before the view is loaded the folder is just stored; viewDidLoad lists it later.
    if (isViewLoaded()) showFolder(directory_);
}

bool UIDocumentPickerViewController::typeMatches(const std::vector<std::string>& documentTypes, const fs::path& file) {
    const std::string extension = lowerExtension(file);
    for (const std::string& type : documentTypes) {
        // These general types accept a file of any kind, even one without an extension.
        if (type == "public.item" || type == "public.data" || type == "public.content") return true;
        auto found = extensionsByType().find(type);
        // Types missing from the table are skipped rather than treated as a match, so a list of
        // unknown types, like an empty list, matches nothing.
        if (found == extensionsByType().end() || extension.empty()) continue;
        if (std::find(found->second.begin(), found->second.end(), extension) != found->second.end()) return true;
    }
    return false;
}

void UIDocumentPickerViewController::viewDidLoad() {
    const UIViewPtr& root = view();
    root->setBackgroundColor(UIColor::colorWithHexString("1c1c1c"));
    const double width = root->bounds().size.width;
    const double height = root->bounds().size.height;
    auto window = UIWindow::keyWindow();
    const double top = window ? window->safeAreaInsets().top : 20;

    auto cancelButton = makeButton("Cancel", CGRectMake(0, top, 80, kPickerRowHeight));
    cancelButton->addTarget([this](UIControl&, UIControlEvents) { cancel(); }, UIControlEventTouchUpInside);
    root->addSubview(cancelButton);
    auto up = makeButton("Up", CGRectMake(width - 60, top, 60, kPickerRowHeight));
    // The parent of "/" is "/" itself, so "Up" at the root lists the root again.
    up->addTarget([this](UIControl&, UIControlEvents) { showFolder(directory_.parent_path()); },
                  UIControlEventTouchUpInside);
    up->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    root->addSubview(up);
    if (mode_ == UIDocumentPickerModeExportToService) {
        // Ends where "Up" begins: at width 320 it spans 160 to 260 and "Up" 260 to 320. Both keep
        // their distance to the right edge when the width changes.
        auto save = makeButton("Save Here", CGRectMake(width - 160, top, 100, kPickerRowHeight));
        save->addTarget([this](UIControl&, UIControlEvents) { saveHere(); }, UIControlEventTouchUpInside);
        save->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
        root->addSubview(save);
    }

    // Must exist before list_, because showFolder tests just list_ and then uses both.
    pathLabel_ = std::make_shared<UILabel>(CGRectMake(8, top + kPickerRowHeight, width - 16, 36));
    pathLabel_->setTextColor(UIColor::colorWithWhite(0.8, 1));
    pathLabel_->setFont(UIFont::systemFontOfSize(13));
    pathLabel_->setNumberOfLines(2);
    pathLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(pathLabel_);

    // The 36-point label plus a gap of 4. With the fallback top of 20 the list starts at 20 + 44 +
    // 40 = 104.
    const double listTop = top + kPickerRowHeight + 40;
    list_ = std::make_shared<UIScrollView>(CGRectMake(0, listTop, width, height - listTop));
    list_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(list_);
    showFolder(directory_);
}

void UIDocumentPickerViewController::showFolder(const fs::path& folder) {
    // The conditional makes a new path before assigning, so passing directory_ itself, as
    // viewDidLoad does, works. An empty path, such as the parent of a one-part relative path,
    // becomes the root.
    directory_ = folder.empty() ? fs::path("/") : folder;
    if (!list_) return;
    std::vector<fs::path> folders, files;
    std::error_code error;
    // The error_code forms keep an unreadable folder from throwing. If reading stops midway, the
    // entries found so far are still listed and the reason appears under the path.
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        if (entry.filename().string().rfind('.', 0) == 0) continue;
        // Kept apart from `error`, so one entry that cannot be examined, such as a broken link,
        // neither stops the listing nor shows up as the folder's failure.
        std::error_code statError;
        if (fs::is_directory(entry, statError))
            folders.push_back(entry);
        else if (mode_ == UIDocumentPickerModeOpen && typeMatches(documentTypes_, entry))
            files.push_back(entry);
    }
    auto byName = [](const fs::path& a, const fs::path& b) {
        // Compares names in the platform's listing order instead of by raw bytes; folders and
        // files are sorted apart because folders come first.
        return localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    pathLabel_->setText(error ? directory_.string() + "\n" + error.message() : directory_.string());
    // The rows stay alive until the next listing: this may run inside a row's own action.
    retiredRows_ = list_->subviews();
    // Walks the saved copy, since removing a row changes the list's own subviews.
    for (const auto& row : retiredRows_) row->removeFromSuperview();
    const double width = list_->bounds().size.width;
    double y = 0;
    auto addRow = [&](const fs::path& entry, bool isFolder) {
        auto row = makeButton(entry.filename().string() + (isFolder ? "/" : ""), CGRectMake(0, y, width, kPickerRowHeight));
        row->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        row->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
        row->setContentEdgeInsets(UIEdgeInsetsMake(0, 16, 0, 16));
        row->setTitleEdgeInsets(UIEdgeInsetsMake(0, 12, 0, 0));
        row->setImage(rowIcon(isFolder), UIControlStateNormal);
        row->setBackgroundColor(UIColor::colorWithHexString(isFolder ? "2a2a2a" : "333333"));
        // `entry` is captured by value because the vectors it comes from end with this call.
        // `this` is captured raw: the picker owns list_, which holds the rows and their actions,
        // so a shared pointer here would form a cycle.
        row->addTarget(
            [this, entry, isFolder](UIControl&, UIControlEvents) { isFolder ? showFolder(entry) : pickFile(entry); },
            UIControlEventTouchUpInside);
        list_->addSubview(row);
        // One point of gap between rows: they start at 0, 45, 90, and three rows give a content
        // height of 135.
        y += kPickerRowHeight + 1;
    };
    for (const auto& entry : folders) addRow(entry, true);
    for (const auto& entry : files) addRow(entry, false);
    list_->setContentSize(CGSizeMake(width, y));
    // Without this, the scroll position of a long folder would carry over into the next one.
    list_->setContentOffset(CGPointZero);
}

void UIDocumentPickerViewController::pickFile(const fs::path& file) {
    // Checked again because this method is public and can be called with a file that was not
    // listed.
    if (mode_ != UIDocumentPickerModeOpen || !typeMatches(documentTypes_, file)) return;
    finish({file});
}

void UIDocumentPickerViewController::saveHere() {
    // Without the finished_ test, a second tap after the picker has ended would write another set
    // of copies.
    if (mode_ != UIDocumentPickerModeExportToService || finished_) return;
    std::vector<fs::path> copies;
    for (const fs::path& source : exportURLs_) {
        NSErrorPtr error;
        // Copies are made one after another, so two sources with the same name do not collide: the
        // second finds the first's copy and becomes "a 2.ttf".
        fs::path copy = copyIntoFolder(source, directory_, &error);
        if (copy.empty()) {
            // Nothing half-done is reported: the copies made so far are removed again.
            std::error_code ignored;
            for (const fs::path& made : copies) fs::remove(made, ignored);
            if (pathLabel_) pathLabel_->setText(directory_.string() + "\n" + error->localizedDescription());
            return;
        }
        copies.push_back(std::move(copy));
    }
    // The report lists the new copies in the order of exportURLs_, not the source paths.
    finish(std::move(copies));
}

void UIDocumentPickerViewController::cancel() {
    if (finished_) return;
    // Set before the dismissal and the callback, so a further tap or a call from inside the
    // delegate does nothing.
    finished_ = true;
    // Dismissing may drop the last other reference to the picker; this one keeps it valid until
    // the delegate returns.
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    dismissViewControllerAnimated(true);
    if (auto receiver = delegate.lock()) receiver->documentPickerWasCancelled(*self);
}

void UIDocumentPickerViewController::finish(std::vector<fs::path> urls) {
    if (finished_) return;
    finished_ = true;
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    dismissViewControllerAnimated(true);
    // The weak delegate is locked for the length of the call; if it is already gone, the picker
    // still closes and the result goes unreported.
    if (auto receiver = delegate.lock()) receiver->documentPickerDidPickDocumentsAtURLs(*self, urls);
}
