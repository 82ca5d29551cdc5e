#pragma once
// Settings: a grouped table of actions. Section 1: Reorder Tools (12) and
// Clear Cache (20); section 2: Feedback (50), Review App (60), Share App (70),
// More App (80) and, where the region is China, the registration filing
// number (98). A row's tag picks its action.
//
// Clear Cache confirms with the size of the app's "Caches" folder and then
// empties that folder only: links in it are removed, never their targets, and
// what cannot be deleted stays and is counted in the size shown afterwards.
// The size is first measured on a global queue and handed to the main queue;
// a Clear Cache before that measures on the main thread.
//
// The addresses (support mail, store page, review page, the maker's other
// apps, the filing site) come from the bundle's Info dictionary. Main thread.
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UITableView.h"
#include "shell/screens/QNBaseVC.h"

#include <memory>
#include <string>

class QNSettingVC : public QNBaseVC,
                    public UITableViewDataSource,
                    public UITableViewDelegate,
                    public MFMailComposeViewControllerDelegate {
public:
    enum RowTag : long {
        kReorderTools = 12,
        kClearCache = 20,
        kFeedback = 50,
        kReviewApp = 60,
        kShareApp = 70,
        kMoreApp = 80,
        kFilingNumber = 98,
    };

    void viewDidLoad() override;
    void viewWillTransitionToSize(CGSize size) override;
    void initView();

    long numberOfSectionsInTableView(UITableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return rowHeight_; }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    void mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                               const NSErrorPtr& error) override;

    void reorderTools();
    void cleanCache();
    void gotoFeedback();
    void reviewMe();
    void shareApp();
    void openMoreApp();
    void openBeian();
    void back();

    bool isCN() const { return isCN_; }
    double currCacheSize() const { return currCacheSize_; }
    const std::shared_ptr<UITableView>& bodyView() const { return bodyView_; }
    // The app cache's size in megabytes of 1,000,000 bytes.
    static double measureCacheSize();
    // The HTML body of the feedback mail, ending in the device line and the store link.
    static std::string feedbackBody();
    // An address of the bundle's Info dictionary, or `fallback`.
    static std::string infoAddress(const std::string& key, const std::string& fallback);
    // The share sheet of the app: the share message, the image "IconShare" and
    // the store page; AirDrop excluded.
    static UIViewControllerPtr makeAppShareSheet();
    // The app's page in the store for the user's country.
    static std::string appStoreURL();

private:
    struct Row {
        const char* title;
        long tag;
    };
    Row rowAt(NSIndexPath indexPath) const;

    bool isCN_ = false;
    std::shared_ptr<UITableView> bodyView_;
    double rowHeight_ = 60;
    double currCacheSize_ = 0;
    bool cacheMeasuredOnMain_ = false;
};
