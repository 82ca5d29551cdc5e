#pragma once
// The share sheet, as far as a desktop can share: "Save to Folder" copies the
// shared files (and images, as PNG) into a folder the user picks with the
// document picker in export mode; "Open" hands the first file or address to the
// desktop's default application (xdg-open, through the ExternalLauncher);
// "Cancel" closes the sheet. Texts are shown, not sent anywhere.
//
// completionWithItemsHandler runs once, on the main thread, when the sheet
// closes: with the activity and true when it was done, false with an error when
// the opener failed, false with no activity when the user cancelled. Cancelling
// the folder choice returns to the sheet. The sheet never shows as a popover on
// this phone-sized screen. Main thread.
#include "platform/foundation/NSError.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIViewController.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class UIPopoverPresentationController;

using UIActivityType = std::string;
inline const UIActivityType UIActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";
inline const UIActivityType UIActivityTypeSaveToFolder = "com.tornel.quillon.activity.SaveToFolder";
inline const UIActivityType UIActivityTypeOpenInDefaultApplication = "com.tornel.quillon.activity.Open";

// One shared item: a text, an address (web address, file URL or path) or an image.
struct UIActivityItem {
    std::string text;
    std::string url;
    UIImagePtr image;
    static UIActivityItem withText(std::string text) { return {std::move(text), {}, nullptr}; }
    static UIActivityItem withURL(std::string url) { return {{}, std::move(url), nullptr}; }
    static UIActivityItem withImage(UIImagePtr image) { return {{}, {}, std::move(image)}; }
};

class UIActivityViewController : public UIViewController, public UIDocumentPickerDelegate {
public:
    explicit UIActivityViewController(std::vector<UIActivityItem> activityItems);

    const std::vector<UIActivityItem>& activityItems() const { return items_; }
    std::vector<UIActivityType> excludedActivityTypes;
    std::function<void(const UIActivityType& activityType, bool completed, const NSErrorPtr& activityError)>
        completionWithItemsHandler;
    UIPopoverPresentationController* popoverPresentationController() const { return nullptr; }

    // The activities the sheet offers for its items, minus the excluded ones.
    std::vector<UIActivityType> availableActivityTypes() const;

    void viewDidLoad() override;

    // The sheet's buttons.
    void saveToFolder();
    void openWithDefaultApplication();
    void cancel();

    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                              const std::vector<std::filesystem::path>& urls) override;

private:
    // Files to copy: the file items, and each image written as a PNG first.
    std::vector<std::filesystem::path> filesToSave(NSErrorPtr* error) const;
    void finish(const UIActivityType& activityType, bool completed, const NSErrorPtr& error);
    std::vector<UIActivityItem> items_;
    bool finished_ = false;
    bool opening_ = false;
};
