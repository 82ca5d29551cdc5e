#pragma once
// The sort bar over the bottom of the video picker's grid: the left half shows
// the current sort key's title and opens the list of the five keys above the
// bar; the right half switches between ascending and descending order. It
// reads the stored settings (QNAppCommon) and reports choices through its two
// blocks; the owner stores them and fetches again. updateView builds the bar
// and must be sent once the bar is in its superview, which also holds the key
// list. Main thread.
#include "shell/library/QNBaseView.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UIImageView;
class UILabel;

class QNAssetSortView : public QNBaseView {
public:
    using QNBaseView::QNBaseView;

    int itemNum = 5;
    double sortTitleListHeight = 220;
    long currPHAssetSortKey = 0;
    std::function<void()> didChangedAscendingBlock;
    std::function<void(long sortKey)> didSelectedSortKeyBlock;

    const std::shared_ptr<UILabel>& sortKeyLbl() const { return sortKeyLbl_; }
    const std::shared_ptr<UIImageView>& dirImageView() const { return dirImageView_; }
    const std::shared_ptr<UIButton>& ascendingBtn() const { return ascendingBtn_; }
    const std::shared_ptr<UIView>& sortTitleList() const { return sortTitleList_; }

    void updateView();
    void initSortTitleList();
    // The localised title of a key 0 to 4; empty for any other key.
    static std::string getSortTitleByKey(long key);
    void setSelectedSortKeyItemByTag(long key);
    void selectSortKey(UILabel& row);
    void updateAscendingBtn();
    void changeAscending();
    void openSortKeyList();
    void showSortKeyList(bool show);
    void hideWholeView(bool hide);

private:
    std::shared_ptr<UILabel> sortKeyLbl_;
    std::shared_ptr<UIImageView> dirImageView_;
    std::shared_ptr<UIButton> ascendingBtn_;
    std::shared_ptr<UIView> sortTitleList_;
};
