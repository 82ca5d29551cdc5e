#pragma once
// The pop-up list of GIF websites opened by the GIF picker's "Search": six
// rows of a site's name and address; a tap asks the desktop to open the
// address and says "Can not open the website." when it cannot. The list
// stays open either way; the pop-up's close button removes it. Main thread.
#include "platform/ui/UITableView.h"
#include "widgets/panels/PPPopView.h"

#include <memory>
#include <string>
#include <vector>

struct QNGifWebsite {
    std::string title;
    std::string url;
};

class QNStickerRefListView : public PPPopView, public UITableViewDataSource, public UITableViewDelegate {
public:
    using PPPopView::PPPopView;
    // The six sites, in list order.
    static const std::vector<QNGifWebsite>& websites();

    // Fills and shows the pop-up; the view must be in its superview first.
    void drawView();

    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;

    double rowHeight() const { return rowHeight_; }
    const std::vector<QNGifWebsite>& allRefWebsites() const { return allRefWebsites_; }
    const std::shared_ptr<UITableView>& contentTabView() const { return contentTabView_; }

private:
    double rowHeight_ = 60;
    std::vector<QNGifWebsite> allRefWebsites_;
    std::shared_ptr<UITableView> contentTabView_;
};
