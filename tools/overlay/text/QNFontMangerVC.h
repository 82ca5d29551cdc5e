#pragma once
// "My Fonts": the fonts the user imported from font files, in the user's
// order. Imported files live in the fonts folder; the list is the user
// default "fontInfos" (records {"fontName", "fontFilePath"}, newest first
// after an import). Each opening registers every listed font for the process
// and rebuilds the list from the folder when the two disagree (files changed
// outside the app, a list that is no array). A stored record that cannot be
// read is left out (QNFontInfo); names that are not UTF-8 are kept exactly.
//
// An import is checked before anything is written: a file that holds no font
// shows a notice and changes nothing; an existing name shows "File existed";
// a name starting with a dot is stored without its leading dots, so the
// folder's listing keeps it; a file that cannot be written leaves no partial
// file and no record, and the notice says why (a full disk). Rows
// move (the order is stored) and delete (file and record). Picking a row
// hands its name to didSelectedFontBlock and closes the manager.
// Main thread.
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UITableView.h"
#include "shell/screens/QNActionBaseVC.h"
#include "tools/overlay/text/QNFontInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QNFontMangerVC : public QNActionBaseVC,
                       public UITableViewDataSource,
                       public UITableViewDelegate,
                       public UIDocumentPickerDelegate {
public:
    using FontInfo = QNFontInfo;

    void viewDidLoad() override;
    void setupConfig();
    void getAllFontInfos();
    bool isEqualFontsDir(const std::vector<std::string>& files) const;
    // Registers the file's font and puts its record first; false when the
    // file is missing or holds no font.
    bool addFont(const std::string& path);
    // Registers the file's font; its full name, or nothing.
    static std::optional<std::string> loadFont(const std::string& path);
    static void saveFontInfos(const std::vector<FontInfo>& infos);
    // Nothing when the stored value is not an array; records that cannot be read are left out.
    static std::optional<std::vector<FontInfo>> getFontInfos();

    void initTopToolbar();
    void back() override;
    void initView();
    void presentDocumentPicker();
    // Imports the file; the notice shown (localised), or empty on success.
    std::string importFont(const std::string& path);

    std::function<void(const std::string&)> didSelectedFontBlock;
    const std::vector<FontInfo>& allFontInfos() const { return allFontInfos_; }
    const std::shared_ptr<UITableView>& fontTableView() const { return fontTableView_; }
    const std::shared_ptr<UIButton>& importBtn() const { return importBtn_; }
    double rowHeight() const { return rowHeight_; }

    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return true; }
    void tableViewCommitEditingStyle(UITableView&, UITableViewCellEditingStyle style, NSIndexPath indexPath) override;
    void tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return rowHeight_; }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, NSIndexPath) override;
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                              const std::vector<std::filesystem::path>& urls) override;

private:
    std::vector<FontInfo> allFontInfos_;
    bool hasFontInfos_ = false;
    std::shared_ptr<UITableView> fontTableView_;
    std::shared_ptr<UIButton> importBtn_;
    double rowHeight_ = 50;
};
