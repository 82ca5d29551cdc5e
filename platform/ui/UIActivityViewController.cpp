/*
 * Builds a share sheet from a list of items and carries out the action the user taps. What each
 * item can do follows from its address: fileOf() and isWebAddress() sort it, and the offered rows,
 * the preview, the saved files and the opened target all rest on that sorting. viewDidLoad() lays
 * the sheet out once from the bottom up and, for a video, starts a background decode that fills in
 * the thumbnail later. Saving, opening and cancelling all end in finish(), whose flag lets only
 * the first outcome through.
 */
#include "platform/ui/UIActivityViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Matches the prefix exactly, in lower case. A mailto address counts too, as the desktop can open
// it like a web page.
bool isWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("mailto:", 0) == 0;
}

// The file an address names, or empty for a web address.
fs::path fileOf(const std::string& url) {
    if (url.rfind("file://", 0) == 0) return fs::path(url.substr(7));
    if (!url.empty() && url[0] == '/') return fs::path(url);
    return {};
}
}  // namespace

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItem> activityItems)
    : items_(std::move(activityItems)) {
    // A sheet over the dimmed screen it was opened from.
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

// An image can only be saved, a web address only opened, a file both, and a bare text neither. One
// fitting item is enough to offer the action, and the order of the pushes is the order of the
// rows.
std::vector<UIActivityType> UIActivityViewController::availableActivityTypes() const {
    bool saves = false, opens = false;
    for (const auto& item : items_) {
        if (item.image || !fileOf(item.url).empty()) saves = true;
        if (!fileOf(item.url).empty() || isWebAddress(item.url)) opens = true;
    }
    std::vector<UIActivityType> types;
    if (saves) types.push_back(UIActivityTypeSaveToFolder);
    if (opens) types.push_back(UIActivityTypeOpenInDefaultApplication);
    std::erase_if(types, [this](const UIActivityType& type) {
        return std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(), type) != excludedActivityTypes.end();
    });
    return types;
}

namespace {
// A file with one of these endings gets its thumbnail from the background decode; the picture
// endings below are loaded directly in preview().
const char* const kVideoExtensions[] = {"mp4", "m4v", "mov", "3gp", "mkv", "webm", "avi"};
const char* const kPictureExtensions[] = {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"};

// Compares without the dot and in lower case, so "Clip.MP4" matches "mp4". A file with no
// extension matches nothing. The parameter is unsigned char because std::tolower is undefined for
// negative values.
bool hasExtension(const fs::path& file, const char* const* first, const char* const* last) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find_if(first, last, [&](const char* e) { return extension == e; }) != last;
}

// "830 KB", "12.4 MB": decimal units.
std::string byteCount(uintmax_t bytes) {
    char text[32];
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    else if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
    else if (bytes < 1000ull * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

// The first frame of a video, made small, or null.
UIImagePtr videoThumbnail(const fs::path& file) {
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(AVURLAsset::URLAssetWithURL(file.string()));
    if (!generator) return nullptr;
    // Applies the track's rotation, so that a video filmed with the device turned comes out
    // upright. The size limit keeps the picture small, as it is shown only 56 points wide.
    generator->setAppliesPreferredTrackTransform(true);
    generator->setMaximumSize({240, 240});
    NSErrorPtr error;
    auto frame = generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error);
    return frame ? UIImage::imageWithCGImage(CGImage::createWithPixelBuffer(frame)) : nullptr;
}

constexpr double kShareSheetMargin = 8;
constexpr double kRowHeight = 56;
constexpr double kHeaderHeight = 80;
constexpr double kThumbnailSide = 56;

UIColorPtr sheetColour() { return UIColor::colorWithWhite(0.97, 1); }
UIColorPtr actionColour() { return UIColor::colorWithRed(0, 122 / 255.0, 1, 1); }
}  // namespace

// Describes the first item that yields a name; an item with an empty text is passed over. An
// address is looked at before an image, and an image before a text, when one item carries several.
UIActivityViewController::Preview UIActivityViewController::preview() const {
    Preview preview;
    for (const auto& item : items_) {
        if (fs::path file = fileOf(item.url); !file.empty()) {
            preview.name = file.filename().string();
            std::error_code error;
            // The error_code overload does not throw, so a missing file still shows its name, just
            // without a size.
            const uintmax_t bytes = fs::file_size(file, error);
            preview.detail = error ? "" : byteCount(bytes);
            preview.file = file;
            preview.isVideo = hasExtension(file, std::begin(kVideoExtensions), std::end(kVideoExtensions));
            if (hasExtension(file, std::begin(kPictureExtensions), std::end(kPictureExtensions)))
                preview.thumbnail = UIImage::imageWithContentsOfFile(file);
        } else if (item.image) {
            preview.name = "Image";
            // Size in pixels, not points: an image of 100 by 50 points at scale 2 reads "200 ×
            // 100".
            const CGSize size = item.image->size();
            preview.detail = std::to_string(std::lround(size.width * item.image->scale())) + " × " +
                             std::to_string(std::lround(size.height * item.image->scale()));
            preview.thumbnail = item.image;
        } else if (!item.url.empty()) {
            preview.name = item.url;
        } else {
            preview.name = item.text;
        }
        if (!preview.name.empty()) break;
    }
    // Counts all the items but one. Three items led by a file of 830 KB give "830 KB, and 2 more";
    // with no detail of its own the line is just "and 2 more".
    if (items_.size() > 1) {
        const std::string more = "and " + std::to_string(items_.size() - 1) + " more";
        preview.detail = preview.detail.empty() ? more : preview.detail + ", " + more;
    }
    return preview;
}

void UIActivityViewController::viewDidLoad() {
    const UIViewPtr& root = view();
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    const double width = root->bounds().size.width;
    auto window = UIWindow::keyWindow();
    // The lower edge of the sheet: clear of the window's bottom safe area, plus the margin. The
    // boxes are stacked upwards from here.
    const double bottom = root->bounds().size.height - (window ? window->safeAreaInsets().bottom : 0) - kShareSheetMargin;
    // A flexible top margin keeps the boxes at the bottom edge when the root view changes height.
    const uint32_t pinnedToBottom = UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth;
    const double sheetWidth = width - 2 * kShareSheetMargin;

    // A tap on the dimmed screen above the sheet cancels, as on an action sheet.
    auto backdrop = std::make_shared<UIButton>(root->bounds());
    backdrop->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backdrop->addTarget([this](UIControl&, UIControlEvents) { cancel(); }, UIControlEventTouchUpInside);
    // Added before the boxes so that it lies beneath them and gets only the taps that miss the
    // sheet.
    root->addSubview(backdrop);

    std::vector<std::pair<std::string, std::function<void()>>> actions;
    for (const auto& type : availableActivityTypes()) {
        if (type == UIActivityTypeSaveToFolder) actions.emplace_back("Save to Folder", [this] { saveToFolder(); });
        if (type == UIActivityTypeOpenInDefaultApplication) actions.emplace_back("Open", [this] { openWithDefaultApplication(); });
    }
    // Makes one text button. The action is copied into the handler, because the button outlives
    // this function and the local list of actions.
    auto row = [&](const std::string& title, const std::function<void()>& action, CGRect frame, bool bold) {
        auto button = std::make_shared<UIButton>(frame);
        button->setTitle(title, UIControlStateNormal);
        button->setTitleColor(actionColour(), UIControlStateNormal);
        button->titleLabel()->setFont(bold ? UIFont::boldSystemFontOfSize(19) : UIFont::systemFontOfSize(19));
        button->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        button->addTarget([action](UIControl&, UIControlEvents) { action(); }, UIControlEventTouchUpInside);
        return button;
    };

    auto cancelBox = std::make_shared<UIView>(CGRectMake(kShareSheetMargin, bottom - kRowHeight, sheetWidth, kRowHeight));
    cancelBox->setBackgroundColor(sheetColour());
    cancelBox->layer()->setCornerRadius(14);
    cancelBox->setAutoresizingMask(pinnedToBottom);
    cancelBox->addSubview(row("Cancel", [this] { cancel(); }, cancelBox->bounds(), true));
    root->addSubview(cancelBox);

    // The header plus one row for each action: 80 + 2 × 56 = 192 with both actions, and 80 with
    // none.
    const double groupHeight = kHeaderHeight + kRowHeight * actions.size();
    auto group = std::make_shared<UIView>(
        CGRectMake(kShareSheetMargin, cancelBox->frame().origin.y - kShareSheetMargin - groupHeight, sheetWidth, groupHeight));
    group->setBackgroundColor(sheetColour());
    group->layer()->setCornerRadius(14);
    // Cuts the rows and separators off at the rounded corners.
    group->setClipsToBounds(true);
    group->setAutoresizingMask(pinnedToBottom);
    root->addSubview(group);

    // What is shared: a thumbnail (the picture, or a video's first frame), its name and size.
    const Preview shown = preview();
    thumbnailView_ = std::make_shared<UIImageView>(
        CGRectMake(12, (kHeaderHeight - kThumbnailSide) / 2, kThumbnailSide, kThumbnailSide));
    thumbnailView_->setContentMode(UIViewContentModeScaleAspectFill);
    thumbnailView_->setClipsToBounds(true);
    thumbnailView_->layer()->setCornerRadius(6);
    // The grey square stays visible while there is no picture, whether a video is still decoding
    // or the item has none.
    thumbnailView_->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
    thumbnailView_->setImage(shown.thumbnail);
    group->addSubview(thumbnailView_);
    const double textLeft = 12 + kThumbnailSide + 12;
    auto name = std::make_shared<UILabel>(CGRectMake(textLeft, 18, sheetWidth - textLeft - 12, 22));
    name->setText(shown.name);
    name->setFont(UIFont::boldSystemFontOfSize(16));
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    group->addSubview(name);
    auto detail = std::make_shared<UILabel>(CGRectMake(textLeft, 42, sheetWidth - textLeft - 12, 20));
    detail->setText(shown.detail);
    detail->setFont(UIFont::systemFontOfSize(14));
    detail->setTextColor(UIColor::colorWithWhite(0.45, 1));
    detail->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    group->addSubview(detail);
    if (shown.isVideo) {
        // The first frame is decoded off the main thread; the sheet shows at once.
        std::weak_ptr<UIImageView> target = thumbnailView_;
        const fs::path file = shown.file;
        // Set before the work is queued, so that the flag cannot be cleared before it is raised.
        thumbnailPending_ = true;
        std::weak_ptr<UIViewController> self = shared_from_this();
        dispatch_async(dispatch_get_global_queue(), [target, file, self] {
            UIImagePtr thumbnail = videoThumbnail(file);
            // Views and the flag are touched only on the main queue. The flag is cleared even when
            // no frame could be read; the picture is replaced only when there is one.
            dispatch_async(dispatch_get_main_queue(), [target, thumbnail, self] {
                if (auto controller = std::static_pointer_cast<UIActivityViewController>(self.lock()))
                    controller->thumbnailPending_ = false;
                if (auto view = target.lock(); view && thumbnail) view->setImage(thumbnail);
            });
        });
    }

    // Rows start under the header: the first at 80, the second at 136. Each has a hairline along
    // its top edge.
    double y = kHeaderHeight;
    for (auto& [title, action] : actions) {
        auto separator = std::make_shared<UIView>(CGRectMake(0, y, sheetWidth, 0.5));
        separator->setBackgroundColor(UIColor::colorWithWhite(0.78, 1));
        separator->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        group->addSubview(separator);
        group->addSubview(row(title, action, CGRectMake(0, y, sheetWidth, kRowHeight), false));
        y += kRowHeight;
    }
}

// Lists the files in item order, writing images out on the way. An item with both a file address
// and an image adds two files. The list is empty when there is nothing to save or when an image
// could not be written; only the second case sets the error.
std::vector<fs::path> UIActivityViewController::filesToSave(NSErrorPtr* error) const {
    std::vector<fs::path> files;
    int imageNumber = 0;
    for (const auto& item : items_) {
        if (fs::path file = fileOf(item.url); !file.empty()) files.push_back(file);
        if (!item.image) continue;
        // The process id keeps two running copies of the app from writing to the same folder.
        // Within one process, a later save uses the same file names again.
        const fs::path folder = NSTemporaryDirectory() / ("quillon-share-" + std::to_string(getpid()));
        std::error_code ignored;
        // A failure here is not reported by itself; the write below then has no folder to write
        // to.
        fs::create_directories(folder, ignored);
        // Numbers the images from the second on: "Image.png", "Image 2.png", "Image 3.png". The
        // counter goes up in the condition, before either name is chosen.
        const fs::path file = folder / (++imageNumber == 1 ? "Image.png" : "Image " + std::to_string(imageNumber) + ".png");
        if (NSErrorPtr failed = writeDataAtomically(file, UIImagePNGRepresentation(item.image))) {
            if (error) *error = failed;
            // Gives up the whole list rather than export only part of what was shared.
            return {};
        }
        files.push_back(file);
    }
    return files;
}

void UIActivityViewController::saveToFolder() {
    NSErrorPtr error;
    auto files = filesToSave(&error);
    // Ends the sheet without showing a picker; the error stays null when there was just nothing to
    // save.
    if (files.empty()) {
        finish(UIActivityTypeSaveToFolder, false, error);
        return;
    }
    auto picker = UIDocumentPickerViewController::createWithURLs(std::move(files), UIDocumentPickerModeExportToService);
    // The sheet stays open behind the picker, and only the delegate call below finishes it as
    // saved. The cast is needed because shared_from_this() yields the base controller type.
    picker->delegate = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    presentViewController(picker, true);
}

void UIActivityViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                     const std::vector<fs::path>&) {
    finish(UIActivityTypeSaveToFolder, true, nullptr);
}

// Opens a single target, the first file or web address among the items; texts and images are
// skipped.
void UIActivityViewController::openWithDefaultApplication() {
    std::string target;
    for (const auto& item : items_) {
        if (fs::path file = fileOf(item.url); !file.empty()) target = file.string();
        else if (isWebAddress(item.url)) target = item.url;
        if (!target.empty()) break;
    }
    // opening_ ignores further taps while the launcher is at work. It is not lowered again,
    // because the launcher's answer ends the sheet whether it succeeded or not.
    if (target.empty() || opening_ || finished_) return;
    opening_ = true;
    // The user may cancel before the launcher answers. The answer then finds no controller, or one
    // whose finish() ignores it.
    std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    ExternalLauncher::openWithDefaultApplication(target, [weakSelf](int status) {
        auto self = std::static_pointer_cast<UIActivityViewController>(weakSelf.lock());
        if (!self) return;
        NSErrorPtr error;
        if (status != 0)
            error = NSError::make(NSCocoaErrorDomain, NSFileReadUnknownError, "The file could not be opened.",
                                  "No application opened it (status " + std::to_string(status) + ").");
        self->finish(UIActivityTypeOpenInDefaultApplication, status == 0, error);
    });
}

void UIActivityViewController::cancel() { finish({}, false, nullptr); }

// The single way out of the sheet. An empty activity type stands for a cancel.
void UIActivityViewController::finish(const UIActivityType& activityType, bool completed, const NSErrorPtr& error) {
    if (finished_) return;
    // Raised before anything else runs, so that a second call made during the dismissal or from
    // the handler returns at once.
    finished_ = true;
    // Keeps the controller alive to the end of this method, as the dismissal may release the
    // presenter's hold on it while the handler is still to be called.
    auto self = shared_from_this();
    dismissViewControllerAnimated(true);
    if (completionWithItemsHandler) completionWithItemsHandler(activityType, completed, error);
}
