/*
 * Builds a full-screen settings page from two process-wide lists, permissions and status rows.
 * Registration appends to those lists, and viewDidLoad turns them into one column of buttons,
 * permissions first. Buttons and entries are matched by position alone, so entries have to be
 * registered before a page loads and must not change while it is shown. A tap runs the entry's
 * callback, then refreshRows asks the entries for their state again and rewrites the titles.
 */
#include "platform/ui/AppSettingsViewController.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace {
// A function-local static is built on first use, so registering from another file's static
// initialiser works whatever the initialisation order.
std::vector<AppSettingsViewController::Permission>& registry() {
    static std::vector<AppSettingsViewController::Permission> permissions;
    return permissions;
}
std::vector<AppSettingsViewController::StatusRow>& statusRows() {
    static std::vector<AppSettingsViewController::StatusRow> rows;
    return rows;
}
}  // namespace

void AppSettingsViewController::registerStatusRow(StatusRow row) { statusRows().push_back(std::move(row)); }

void AppSettingsViewController::registerPermission(Permission permission) { registry().push_back(std::move(permission)); }

const std::vector<AppSettingsViewController::Permission>& AppSettingsViewController::permissions() { return registry(); }

bool AppSettingsViewController::presentOnKeyWindow() {
    auto window = UIWindow::keyWindow();
    // Without a key window or a root controller there is nothing to present from. Otherwise the
    // loop below follows the chain of presented controllers to its end, so the page opens above
    // whatever is already showing.
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) return false;
    while (auto presented = top->presentedViewController()) top = presented;
    auto page = std::make_shared<AppSettingsViewController>();
    page->setModalPresentationStyle(UIModalPresentationFullScreen);
    top->presentViewController(page, true);
    return true;
}

void AppSettingsViewController::viewDidLoad() {
    const UIViewPtr& root = view();
    root->setBackgroundColor(UIColor::colorWithHexString("212121"));
    const double width = root->bounds().size.width;
    auto window = UIWindow::keyWindow();
    const double top = window ? window->safeAreaInsets().top : 20;

    auto title = std::make_shared<UILabel>(CGRectMake(0, top, width, 44));
    title->setText("Settings");
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::boldSystemFontOfSize(18));
    title->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(title);

    auto done = std::make_shared<UIButton>(CGRectMake(width - 80, top, 70, 44));
    done->setTitle("Done", UIControlStateNormal);
    done->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    done->addTarget([this](UIControl&, UIControlEvents) { dismissViewControllerAnimated(true); },
                    UIControlEventTouchUpInside);
    root->addSubview(done);

    // Rows are 50 high and step by 52, which leaves a gap of 2. With a top inset of 20 they start
    // at 80, 132, 184.
    double y = top + 60;
    for (size_t i = 0; i < registry().size() + statusRows().size(); ++i, y += 52) {
        auto row = std::make_shared<UIButton>(CGRectMake(0, y, width, 50));
        row->setBackgroundColor(UIColor::colorWithHexString("303030"));
        row->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
        row->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        row->addTarget(
            [this, i](UIControl&, UIControlEvents) {
                // Indexes past the permissions belong to status rows: with 2 permissions, i = 3 is
                // statusRows()[1].
                if (i >= registry().size()) {
                    const StatusRow& row = statusRows()[i - registry().size()];
                    if (row.open) row.open();
                    refreshRows();
                    return;
                }
                const Permission& permission = registry()[i];
                // Asks for the opposite of the current state, and needs both callbacks. The title
                // comes from isGranted afterwards, so a refused change still shows the real state.
                if (permission.isGranted && permission.setGranted) permission.setGranted(!permission.isGranted());
                refreshRows();
            },
            UIControlEventTouchUpInside);
        root->addSubview(row);
        rows_.push_back(row);
    }
    refreshRows();
}

void AppSettingsViewController::refreshRows() {
    for (size_t i = 0; i < rows_.size() && i < registry().size(); ++i) {
        const Permission& permission = registry()[i];
        // A permission without an isGranted callback shows as Off.
        const bool granted = permission.isGranted && permission.isGranted();
        rows_[i]->setTitle("  " + permission.title + (granted ? ": On" : ": Off"), UIControlStateNormal);
    }
    for (size_t i = registry().size(); i < rows_.size() && i - registry().size() < statusRows().size(); ++i) {
        const StatusRow& row = statusRows()[i - registry().size()];
        rows_[i]->setTitle("  " + row.title + ": " + (row.statusText ? row.statusText() : std::string()),
                           UIControlStateNormal);
    }
}
