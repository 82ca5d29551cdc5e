/*
 * Free functions that hold the arithmetic and wiring of overlay items, while the calling screen
 * owns the views and the arrays. A tab and its item are matched by a sequence number, so neither
 * their order nor the number shown on the tab matters. Adding a tab takes the add cell's place and
 * then moves that cell on, and QNLayoutItemTabs later sets the whole row from the array. For an
 * export, time the record first and start the content layer last.
 */
#include "tools/common/QNOverlayItemParts.h"

#include "platform/animation/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNOverlaySequence.h"
#include "widgets/cells/QNTabViewCell.h"

#include <algorithm>

UIColorPtr QNTabNormalBgColor() { return UIColor::colorWithRed(240 / 255.0, 238 / 255.0, 215 / 255.0, 1); }
UIColorPtr QNTabSelectedBgColor() { return UIColor::colorWithRed(1, 149 / 255.0, 0, 1); }

std::shared_ptr<QNTabViewCell> QNMakeItemTab(CGRect frame, std::function<void(const QNTabViewCell&)> onTap) {
    auto tab = std::make_shared<QNTabViewCell>(frame);
    tab->setBackgroundColor(QNTabNormalBgColor());
    tab->setTextAlignment(NSTextAlignmentCenter);
    tab->setUserInteractionEnabled(true);
    // The recogniser belongs to the tab, so a strong pointer in its action would keep the tab
    // alive for good.
    std::weak_ptr<QNTabViewCell> weakTab = tab;
    tab->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weakTab, onTap](UIGestureRecognizer&) {
        if (auto strong = weakTab.lock()) onTap(*strong);
    }));
    return tab;
}

std::shared_ptr<QNTabViewCell> QNAddItemTab(UIScrollView& tabView, UIButton& addBtn, double tabW,
                                            std::function<void(const QNTabViewCell&)> onTap) {
    auto tab = QNMakeItemTab(addBtn.frame(), std::move(onTap));
    tabView.addSubview(tab);
    tab->setSequence(QNNextOverlaySequence());
    // In a row 45 high with tabs and add cell 36 wide the cell moves by 36 + 4.5 = 40.5. The tab
    // must have taken its frame before this.
    addBtn.setCenter({addBtn.center().x + addBtn.width() + (tabView.height() - tabW) / 2, addBtn.center().y});
    return tab;
}

std::shared_ptr<QNTabViewCell> QNTabOfSequence(const std::vector<std::shared_ptr<QNTabViewCell>>& tabs,
                                               uint64_t sequence) {
    for (const auto& tab : tabs)
        if (tab->sequence() == sequence) return tab;
    return nullptr;
}

void QNRemoveItemTab(std::vector<std::shared_ptr<QNTabViewCell>>& tabs, uint64_t sequence) {
    // A pointer of its own, not a reference into the array, as the erase below shifts the elements
    // it is compared with.
    auto tab = QNTabOfSequence(tabs, sequence);
    if (!tab) return;
    tab->removeFromSuperview();
    tabs.erase(std::remove(tabs.begin(), tabs.end(), tab), tabs.end());
}

void QNLayoutItemTabs(UIScrollView& tabView, UIButton& addBtn, const std::vector<std::shared_ptr<QNTabViewCell>>& tabs,
                      double tabW, size_t maxNum) {
    const double gap = (tabView.height() - tabW) / 2;
    // With a row height of 45 and tabs of 36 the gap is 4.5, so centres fall at 22.5, 63, 103.5
    // and so on.
    const double first = gap + tabW / 2;
    addBtn.setCenter({first, addBtn.center().y});
    addBtn.setHidden(tabs.size() >= maxNum);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        tab->setCenter({first + i * (gap + tabW), tab->center().y});
        tab->setText(std::to_string(i + 1));
        addBtn.setCenter({tab->center().x + tabW + gap, addBtn.center().y});
    }
    const double rowWidth = tabView.width();
    if (CGRectGetMaxX(addBtn.frame()) > rowWidth) {
        // A hidden add cell takes no room: the content ends at its left edge, one gap after the
        // last tab.
        const double contentWidth = addBtn.isHidden() ? addBtn.left() : CGRectGetMaxX(addBtn.frame());
        tabView.setContentSize(CGSizeMake(contentWidth, tabView.height()));
        tabView.setContentOffset({contentWidth - rowWidth, tabView.contentOffset().y});
    } else {
        tabView.setContentSize(tabView.bounds().size);
    }
}

void QNAddCoverGestures(UIView& cover, QNGestureAction pinch, QNGestureAction rotation, QNGestureAction pan,
                        QNGestureAction tap) {
    auto pinchRecognizer = std::make_shared<UIPinchGestureRecognizer>(std::move(pinch));
    auto rotationRecognizer = std::make_shared<UIRotationGestureRecognizer>(std::move(rotation));
    auto together = [](UIGestureRecognizer&, UIGestureRecognizer&) { return true; };
    pinchRecognizer->shouldRecognizeSimultaneously = together;
    rotationRecognizer->shouldRecognizeSimultaneously = together;
    cover.addGestureRecognizer(pinchRecognizer);
    cover.addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(std::move(pan)));
    cover.addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(std::move(tap)));
    cover.addGestureRecognizer(rotationRecognizer);
    cover.setUserInteractionEnabled(true);
}

void QNMoveItemByPan(UIView& item, UIPanGestureRecognizer& pan, UIView& cover) {
    const CGPoint move = pan.translationInView(&cover);
    const CGPoint c = item.center();
    item.setCenter({c.x + move.x, c.y + move.y});
    // The translation adds up over the gesture; left as it is, the next call would apply the same
    // distance again.
    pan.setTranslation(CGPointZero, &cover);
}

void QNTimeItemAnimation(QNThreeAnimasProperty& record, double startSeconds, double endSeconds, double videoDuration,
                         bool offline) {
    // An item from 2 s to 6 s with an exit of 1 s runs from 2 to 5 offline and from 0 to 3 in the
    // preview. The end time is where the exit begins, not where the item goes.
    if (offline) {
        // Core Animation reads a begin time of 0 as the current time, so an item at the very start
        // is given 0.001.
        record.setBeginTime(startSeconds <= 0 ? 0.001 : startSeconds);
        record.setEndTime(endSeconds - record.outDuration());
    } else {
        record.setBeginTime(0);
        record.setEndTime(endSeconds - startSeconds - record.outDuration());
    }
    record.setNoOutAnima(record.outAnimaType() == QNAnimaTypeNone && endSeconds >= videoDuration);
}

double QNExportStartOpacity(const QNThreeAnimasPropertyPtr& record, double startSeconds) {
    // With a maximum opacity of 0.6 and no entrance, a start at 0 gives 0.6 and a start at 2 s
    // gives 0. No record gives 0 as well.
    return record && record->inAnimaType() == QNAnimaTypeNone && startSeconds <= 0 ? record->maxOpacity() : 0;
}

void QNStartExportLayer(CALayer& content, const QNThreeAnimasPropertyPtr& record, double startSeconds) {
    // The preview scrubs an item by its layer's time offset; zero offset and normal speed let the
    // layer follow its parent's time instead.
    content.setTimeOffset(0);
    content.setSpeed(1);
    content.setOpacity(QNExportStartOpacity(record, startSeconds));
}
