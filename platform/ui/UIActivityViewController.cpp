#include "platform/ui/UIActivityViewController.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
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
    : items_(std::move(activityItems)) {}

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

void UIActivityViewController::viewDidLoad() {
    const UIViewPtr& root = view();
    root->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    const double width = root->bounds().size.width;
    auto window = UIWindow::keyWindow();
    const double bottom = root->bounds().size.height - (window ? window->safeAreaInsets().bottom : 0);
    const uint32_t pinnedToBottom = UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth;

    std::vector<std::pair<std::string, std::function<void()>>> buttons;
    for (const auto& type : availableActivityTypes()) {
        if (type == UIActivityTypeSaveToFolder) buttons.emplace_back("Save to Folder", [this] { saveToFolder(); });
        if (type == UIActivityTypeOpenInDefaultApplication) buttons.emplace_back("Open", [this] { openWithDefaultApplication(); });
    }
    buttons.emplace_back("Cancel", [this] { cancel(); });

    double y = bottom - 8 - 52.0 * buttons.size();
    std::string texts;
    for (const auto& item : items_)
        if (!item.text.empty()) texts += (texts.empty() ? "" : "\n") + item.text;
    if (!texts.empty()) {
        auto label = std::make_shared<UILabel>(CGRectMake(16, y - 100, width - 32, 92));
        label->setText(texts);
        label->setNumberOfLines(4);
        label->setTextColor(UIColor::whiteColor());
        label->setAutoresizingMask(pinnedToBottom);
        root->addSubview(label);
    }
    for (auto& [title, action] : buttons) {
        auto button = std::make_shared<UIButton>(CGRectMake(16, y, width - 32, 48));
        button->setTitle(title, UIControlStateNormal);
        button->setBackgroundColor(UIColor::colorWithWhite(0.22, 1));
        button->layer()->setCornerRadius(10);
        button->setAutoresizingMask(pinnedToBottom);
        button->addTarget([action = action](UIControl&, UIControlEvents) { action(); }, UIControlEventTouchUpInside);
        root->addSubview(button);
        y += 52;
    }
}

std::vector<fs::path> UIActivityViewController::filesToSave(NSErrorPtr* error) const {
    std::vector<fs::path> files;
    int imageNumber = 0;
    for (const auto& item : items_) {
        if (fs::path file = fileOf(item.url); !file.empty()) files.push_back(file);
        if (!item.image) continue;
        const fs::path folder = NSTemporaryDirectory() / ("quillon-share-" + std::to_string(getpid()));
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        const fs::path file = folder / (++imageNumber == 1 ? "Image.png" : "Image " + std::to_string(imageNumber) + ".png");
        if (NSErrorPtr failed = writeDataAtomically(file, UIImagePNGRepresentation(item.image))) {
            if (error) *error = failed;
            return {};
        }
        files.push_back(file);
    }
    return files;
}

void UIActivityViewController::saveToFolder() {
    NSErrorPtr error;
    auto files = filesToSave(&error);
    if (files.empty()) {
        finish(UIActivityTypeSaveToFolder, false, error);
        return;
    }
    auto picker = UIDocumentPickerViewController::createWithURLs(std::move(files), UIDocumentPickerModeExportToService);
    picker->delegate = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    presentViewController(picker, true);
}

void UIActivityViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                     const std::vector<fs::path>&) {
    finish(UIActivityTypeSaveToFolder, true, nullptr);
}

void UIActivityViewController::openWithDefaultApplication() {
    std::string target;
    for (const auto& item : items_) {
        if (fs::path file = fileOf(item.url); !file.empty()) target = file.string();
        else if (isWebAddress(item.url)) target = item.url;
        if (!target.empty()) break;
    }
    if (target.empty() || opening_ || finished_) return;
    opening_ = true;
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

void UIActivityViewController::finish(const UIActivityType& activityType, bool completed, const NSErrorPtr& error) {
    if (finished_) return;
    finished_ = true;
    auto self = shared_from_this();
    dismissViewControllerAnimated(true);
    if (completionWithItemsHandler) completionWithItemsHandler(activityType, completed, error);
}
