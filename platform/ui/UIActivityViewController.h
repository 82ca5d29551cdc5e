#pragma once
// The share sheet, as far as a desktop can share: "Save to Folder" copies the
// shared files (and images, as PNG) into a folder the user picks with the
// document picker in export mode; "Open" hands the first file or address to the
// desktop's default application (xdg-open, through the ExternalLauncher);
// "Cancel" closes the sheet. Texts are shown, not sent anywhere.
//
// The sheet rises over the dimmed screen it was opened from (a tap on the
// dimmed part cancels) and shows what is shared: the first item's name and
// size, with a thumbnail for a picture or a video (its first frame, decoded
// off the main thread).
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

class UIImageView;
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

    // True while a video's first frame is still being decoded for the thumbnail.
    bool isThumbnailPending() const { return thumbnailPending_; }
    const std::shared_ptr<UIImageView>& thumbnailView() const { return thumbnailView_; }

private:
    struct Preview {
        std::string name;
        std::string detail;
        std::filesystem::path file;
        bool isVideo = false;
        UIImagePtr thumbnail;
    };
    Preview preview() const;
    // Files to copy: the file items, and each image written as a PNG first.
    std::vector<std::filesystem::path> filesToSave(NSErrorPtr* error) const;
    void finish(const UIActivityType& activityType, bool completed, const NSErrorPtr& error);
    std::vector<UIActivityItem> items_;
    bool finished_ = false;
    bool opening_ = false;
    bool thumbnailPending_ = false;
    std::shared_ptr<UIImageView> thumbnailView_;
};
