#pragma once
// The system's document picker: a full-screen chooser over the file system.
//
// Open mode (createWithDocumentTypes): lists the folders and the files whose
// type is one of the document types (by name extension: "public.font",
// "public.mp3", "public.mpeg-4-audio", "com.apple.protected-mpeg-4-audio",
// "com.apple.coreaudio-format", "public.audio", "public.movie", "public.image",
// "public.item", ...). A tap on a folder goes into it, "Up" to its parent; a
// tap on a file dismisses the picker and reports that file in place (no copy:
// the receiver copies what it needs).
//
// Export mode (createWithURLs): lists folders only; "Save Here" copies the
// given files into the shown folder (written under a temporary name and
// renamed; an existing name gets " 2", " 3"... before its extension), then
// dismisses and reports the copies. When a copy fails, the picker stays open
// with the reason shown, and nothing is reported.
//
// "Cancel" dismisses and reports documentPickerWasCancelled. The delegate is
// weak. Hidden entries (names starting with ".") are not listed. Main thread.
#include "platform/ui/UIViewController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class UIButton;
class UILabel;
class UIScrollView;
class UIDocumentPickerViewController;

enum UIDocumentPickerMode { UIDocumentPickerModeOpen = 1, UIDocumentPickerModeExportToService = 2 };

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                      const std::vector<std::filesystem::path>& /*urls*/) {}
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController&) {}
};

class UIDocumentPickerViewController : public UIViewController {
public:
    static std::shared_ptr<UIDocumentPickerViewController> createWithDocumentTypes(std::vector<std::string> documentTypes,
                                                                                   UIDocumentPickerMode mode);
    static std::shared_ptr<UIDocumentPickerViewController> createWithURLs(std::vector<std::filesystem::path> urls,
                                                                          UIDocumentPickerMode mode);
    UIDocumentPickerViewController(UIDocumentPickerMode mode, std::vector<std::string> documentTypes,
                                   std::vector<std::filesystem::path> urls);

    std::weak_ptr<UIDocumentPickerDelegate> delegate;
    UIDocumentPickerMode documentPickerMode() const { return mode_; }
    const std::vector<std::string>& documentTypes() const { return documentTypes_; }

    // The folder shown first (the user's home folder unless set).
    const std::filesystem::path& directoryURL() const { return directory_; }
    void setDirectoryURL(std::filesystem::path folder);

    // Whether the file's name extension belongs to one of the document types.
    static bool typeMatches(const std::vector<std::string>& documentTypes, const std::filesystem::path& file);

    void viewDidLoad() override;

    // The picker's actions, also driven by the rows and buttons.
    void showFolder(const std::filesystem::path& folder);
    void pickFile(const std::filesystem::path& file);
    void saveHere();
    void cancel();

private:
    void finish(std::vector<std::filesystem::path> urls);
    UIDocumentPickerMode mode_;
    std::vector<std::string> documentTypes_;
    std::vector<std::filesystem::path> exportURLs_;
    std::filesystem::path directory_;
    std::shared_ptr<UILabel> pathLabel_;
    std::shared_ptr<UIScrollView> list_;
    std::vector<UIViewPtr> retiredRows_;
    bool finished_ = false;
};
