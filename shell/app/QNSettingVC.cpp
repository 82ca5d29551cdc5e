/*
 * Builds the settings table and carries out the action of the tapped row. Loading fixes the region
 * and row height, builds the views and starts a background measurement of the cache; the table
 * then draws its rows from rowAt, and a tap goes by the row's tag to one action method. The cache
 * size and the flag saying it was measured on the main thread are shared by the background result
 * and the Clear Cache alert, and both are written on the main thread. Addresses are looked up in
 * the Info dictionary with built-in fallbacks.
 */
#include "shell/app/QNSettingVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNReorderToolsVC.h"
#include "shell/util/PPFileUtils.h"
#include "widgets/cells/PPTableViewCellCategory.h"
#include "widgets/panels/PPTopToolbar.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
std::string lowercase(std::string text) {
    // Taking the character as unsigned matters: std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string appName() {
    std::string name = QNAppCommon::getAppName();
    return name.empty() ? "Quillon" : name;
}

// Serves twice: as the title of the last row in rowAt and as the Info key from which the cell
// reads its text.
const char* kFilingNumberKey = "QNFilingNumber";
}  // namespace

std::string QNSettingVC::infoAddress(const std::string& key, const std::string& fallback) {
    const nlohmann::json& info = NSBundle::mainBundle().infoDictionary();
    auto it = info.find(key);
    // Only a non-empty string is accepted; a missing key, a number or "" gives the fallback.
    return it != info.end() && it->is_string() && !it->get<std::string>().empty() ? it->get<std::string>() : fallback;
}

std::string QNSettingVC::appStoreURL() {
    const std::string country = lowercase(QNAppCommon::getCountryCode().value_or(""));
    // The country is appended as the query, so the configured address must not carry one of its
    // own. Country "US" gives "?country=us"; an unknown country leaves the value empty.
    return infoAddress("QNAppStoreURL", "https://quillon.example/app") + "?country=" + country;
}

double QNSettingVC::measureCacheSize() {
    // Touches no member, so it can run on the global queue as well as on the main thread.
    // 2,500,000 bytes give 2.5.
    return double(PPFileUtils::bestRapidGetFolderSizeAtPath(QNAppCommon::getAppCacheDir())) / 1000000.0;
}

void QNSettingVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // Must be set before initView, whose reload asks for the row count that depends on it.
    isCN_ = lowercase(QNAppCommon::getCountryCode().value_or("")) == "cn";
    rowHeight_ = 60;
    initView();
    // The size is measured away from the main thread but written on it: the
    // screen reads currCacheSize there.
    std::weak_ptr<QNSettingVC> weak = std::static_pointer_cast<QNSettingVC>(shared_from_this());
    // Only a weak reference travels with the work, so a screen closed during the folder walk is
    // not kept alive and the result is dropped.
    dispatch_async(dispatch_get_global_queue(), [weak] {
        const double megabytes = measureCacheSize();
        dispatch_async(dispatch_get_main_queue(), [weak, megabytes] {
            // A measurement made since on the main thread (Clear Cache) is newer.
            auto self = weak.lock();
            if (self && !self->cacheMeasuredOnMain_) self->currCacheSize_ = megabytes;
        });
    });
}

// Rebuilds the views from nothing, because their frames are computed once in initView. The region,
// the measured size and its flag are kept, so nothing is measured again.
void QNSettingVC::viewWillTransitionToSize(CGSize) {
    // The loop runs over its own list, since removing a view changes the parent's.
    const auto subviews = view()->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
    setTopToolbar(nullptr);
    bodyView_.reset();
    initView();
}

void QNSettingVC::initView() {
    auto back = std::make_shared<UIButton>();
    back->setImage(UIImage::imageNamed("cancelIcon"), UIControlStateNormal);
    back->setShowsTouchWhenHighlighted(true);
    // The button belongs to this screen's view tree, so a strong reference in its handler would
    // form a cycle and keep the screen alive.
    std::weak_ptr<QNSettingVC> weak = std::static_pointer_cast<QNSettingVC>(shared_from_this());
    back->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = weak.lock()) self->back();
        },
        UIControlEventTouchUpInside);
    initTopToolbar(localized("Settings"), back, nullptr);

    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const CGRect bounds = view()->bounds();
    // The table takes what the toolbar leaves: with the bar ending at 104 in a view 800 high, it
    // starts at 104 and is 696 high.
    bodyView_ = std::make_shared<UITableView>(CGRectMake(0, top, bounds.size.width, bounds.size.height - top),
                                              UITableViewStyleGrouped);
    bodyView_->setBackgroundColor(UIColor::colorWithHexString("212121"));
    bodyView_->setSeparatorColor(UIColor::colorWithHexString("686868"));
    bodyView_->setRowHeight(rowHeight_);
    auto self = std::static_pointer_cast<QNSettingVC>(shared_from_this());
    bodyView_->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    bodyView_->delegate = std::static_pointer_cast<UITableViewDelegate>(self);
    view()->addSubview(bodyView_);
    bodyView_->reloadData();
}

// These counts must agree with the bounds and the arrays in rowAt.
long QNSettingVC::tableViewNumberOfRowsInSection(UITableView&, long section) {
    if (section == 0) return 2;
    return isCN_ ? 5 : 4;
}

// Maps a position to its title and tag. The filing row stands last, so cutting the second section
// from 5 rows to 4 hides that row and moves no other. A position outside the table gives tag 0,
// which the selection switch ignores.
QNSettingVC::Row QNSettingVC::rowAt(NSIndexPath indexPath) const {
    static const Row firstSection[] = {{"Reorder Tools", kReorderTools}, {"Clear Cache", kClearCache}};
    static const Row secondSection[] = {{"Feedback", kFeedback},
                                        {"Review App", kReviewApp},
                                        {"Share App", kShareApp},
                                        {"More App", kMoreApp},
                                        {kFilingNumberKey, kFilingNumber}};
    if (indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < 2) return firstSection[indexPath.row];
    if (indexPath.section == 1 && indexPath.row >= 0 && indexPath.row < (isCN_ ? 5 : 4))
        return secondSection[indexPath.row];
    return {"", 0};
}

std::shared_ptr<UITableViewCell> QNSettingVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             NSIndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "Cell");
    const Row row = rowAt(indexPath);
    // The tag is what a later tap is judged by.
    cell->setTag(row.tag);
    cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    cell->setBackgroundColor(UIColor::colorWithHexString("202020"));
    // With rows 60 high the font is 18 points, and 15.3 for the filing row.
    const double fontSize = 0.3 * rowHeight_;
    const auto& label = cell->textLabel();
    label->setTextColor(UIColor::colorWithWhite(1, 0.6));
    // All rows share one reuse identifier, so a cell may come back from a row of the other kind.
    // Both branches therefore set accessory, text, alignment, shrinking and font; a property set
    // in just one would linger after reuse.
    if (row.tag == kFilingNumber) {
        cell->setAccessoryType(UITableViewCellAccessoryNone);
        cell->setAccessoryView(nullptr);
        label->setText(localized(infoAddress(kFilingNumberKey, "Filing number")));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setFont(UIFont::systemFontOfSize(fontSize * 0.85));
    } else {
        cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
        PPTableViewCellCategory::setIndicatorColor(*cell, UIColor::colorWithHexString("ffffff"));
        label->setText(localized(row.title));
        label->setTextAlignment(NSTextAlignmentLeft);
        label->setAdjustsFontSizeToFitWidth(false);
        label->setFont(UIFont::systemFontOfSize(fontSize));
    }
    return cell;
}

void QNSettingVC::tableViewDidSelectRowAtIndexPath(UITableView& tableView, NSIndexPath indexPath) {
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    // When the table has no cell at that position, rowAt yields the same tag the cell would have
    // been given.
    switch (cell ? cell->tag() : rowAt(indexPath).tag) {
        case kReorderTools: reorderTools(); break;
        case kClearCache: cleanCache(); break;
        case kFeedback: gotoFeedback(); break;
        case kReviewApp: reviewMe(); break;
        case kShareApp: shareApp(); break;
        case kMoreApp: openMoreApp(); break;
        case kFilingNumber: openBeian(); break;
        default: break;
    }
}

void QNSettingVC::reorderTools() {
    auto reorder = std::make_shared<QNReorderToolsVC>();
    reorder->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(reorder, false);
}

void QNSettingVC::cleanCache() {
    // Zero means either not measured yet or an empty cache; both are measured here, holding the
    // main thread meanwhile. The flag then stops a background result that arrives later from
    // replacing this one.
    if (currCacheSize_ == 0) {
        currCacheSize_ = measureCacheSize();
        cacheMeasuredOnMain_ = true;
    }
    char message[64];
    // Two decimals: 2,345,678 bytes show as "2.35 MB".
    std::snprintf(message, sizeof message, "%0.2f MB", currCacheSize_);
    auto alert = UIAlertController::alertControllerWithTitle(localized("Clear Cache"), message,
                                                             UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(localized("Cancel"), UIAlertActionStyleCancel));
    std::weak_ptr<QNSettingVC> weak = std::static_pointer_cast<QNSettingVC>(shared_from_this());
    // Nothing is deleted until OK is tapped, and by then the screen may be gone, hence the weak
    // reference and the early return.
    alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleDestructive,
                                                    [weak](UIAlertAction&) {
                                                        auto self = weak.lock();
                                                        if (!self) return;
                                                        PPFileUtils::removeFileInFolder(QNAppCommon::getAppCacheDir());
                                                        // Measured after the deletion so that files left
                                                        // behind are counted. The flag matters here too: a
                                                        // background measurement begun before the deletion
                                                        // would otherwise bring back the old size.
                                                        self->currCacheSize_ = measureCacheSize();
                                                        self->cacheMeasuredOnMain_ = true;
                                                    }));
    presentViewController(alert, true);
}

std::string QNSettingVC::feedbackBody() {
    const std::string version = [] {
        const nlohmann::json& info = NSBundle::mainBundle().infoDictionary();
        auto it = info.find("CFBundleShortVersionString");
        return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
    }();
    // Reads as name, version, device platform and system version, such as "Quillon
    // 1.2/<platform>/Linux <system>". Without a version string the slash follows the space
    // directly.
    const std::string line = "<span>" + appName() + " " + version + "/" + QNAppCommon::getDevicePlatform() +
                             "/Linux " + SystemInfo::systemVersion() + "</span>";
    const std::string store = appStoreURL();
    // The breaks leave the user room to write above the rule. The store address appears both as
    // the link target and as its text.
    return "<br/><br/><br/><br/><br/><hr/>" + line + "<br/>" + "<a href=\"" + store + "\" > " + store + " </a>";
}

void QNSettingVC::gotoFeedback() {
    auto composer = std::make_shared<MFMailComposeViewController>();
    // The composer is closed by this screen's mailComposeController, so the delegate has to be set
    // before it is presented.
    composer->mailComposeDelegate = std::static_pointer_cast<QNSettingVC>(shared_from_this());
    composer->setToRecipients({infoAddress("QNSupportEmail", "support@quillon.example")});
    composer->setSubject(localized("Some advices on the App"));
    composer->setMessageBody(feedbackBody(), true);
    // Without a usable mail account the prepared composer is dropped and a notice is shown
    // instead.
    if (MFMailComposeViewController::canSendMail()) {
        presentViewController(composer, true);
    } else {
        ProgressHUD::dismissWithDelay(1);
        ProgressHUD::showInfoWithStatus(localized("No email account available"));
    }
}

void QNSettingVC::mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                                        const NSErrorPtr&) {
    if (result == MFMailComposeResultFailed) ProgressHUD::showErrorWithStatus(localized("Failed to send"));
    if (result == MFMailComposeResultSent) ProgressHUD::showSuccessWithStatus(localized("Sent successfully"));
    // Closes the composer for every result; cancelling or saving a draft does so without a notice.
    controller.dismissViewControllerAnimated(true);
}

void QNSettingVC::reviewMe() { UIApplication::sharedApplication().openURL(QNAppCommon::getRevURLString()); }

void QNSettingVC::shareApp() { presentViewController(makeAppShareSheet(), true); }

// Needs no settings screen, so the sheet can be made by other callers; the caller has to present
// it.
UIViewControllerPtr QNSettingVC::makeAppShareSheet() {
    std::vector<UIActivityItem> items = {
        UIActivityItem::withText(QNAppCommon::getLocalizedString("shareMsg", appName())),
        UIActivityItem::withImage(UIImage::imageNamed("IconShare")),
        UIActivityItem::withURL(appStoreURL()),
    };
    auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
    sheet->excludedActivityTypes = {UIActivityTypeAirDrop};
    return sheet;
}

void QNSettingVC::openMoreApp() {
    UIApplication::sharedApplication().openURL(infoAddress("QNMoreAppsURL", "https://quillon.example/apps"));
}

void QNSettingVC::openBeian() {
    UIApplication::sharedApplication().openURL(infoAddress("QNFilingSiteURL", "https://beian.miit.gov.cn"));
}

void QNSettingVC::back() { dismissViewControllerAnimated(true); }
