#pragma once
// A horizontal selection list: a scrolling row of title buttons with a
// coloured indicator line under the selected one, optional badges, and an
// edge fade at both ends.
//
// The data source gives the number of items, their titles and badges (an empty
// badge shows none); reloadData rebuilds the row and keeps the selection when
// it still exists (else the first item). A tap selects the button, moves the
// indicator (animated per selectionIndicatorAnimationMode) and tells the
// delegate; setSelectedButtonIndex does not. Title colour and font are set per
// control state (normal, selected, highlighted). Data source and delegate are
// weak. Main thread.
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class HorizontalSelectionList;
class UIButton;
class UILabel;
class UIScrollView;

class HorizontalSelectionListDataSource {
public:
    virtual ~HorizontalSelectionListDataSource() = default;
    virtual long numberOfItemsInSelectionList(HorizontalSelectionList&) = 0;
    virtual std::string selectionListTitleForItemWithIndex(HorizontalSelectionList&, long index) = 0;
    virtual std::string selectionListBadgeValueForItemWithIndex(HorizontalSelectionList&, long /*index*/) { return {}; }
};

class HorizontalSelectionListDelegate {
public:
    virtual ~HorizontalSelectionListDelegate() = default;
    virtual void selectionListDidSelectButtonWithIndex(HorizontalSelectionList&, long /*index*/) {}
};

enum HorizontalSelectionIndicatorAnimationMode {
    HorizontalSelectionIndicatorAnimationModeHeavyBounce = 0,
    HorizontalSelectionIndicatorAnimationModeLightBounce = 1,
    HorizontalSelectionIndicatorAnimationModeNoBounce = 2,
};

class HorizontalSelectionList : public UIView {
public:
    explicit HorizontalSelectionList(CGRect frame = CGRectZero);

    std::weak_ptr<HorizontalSelectionListDataSource> dataSource;
    std::weak_ptr<HorizontalSelectionListDelegate> delegate;

    const UIColorPtr& selectionIndicatorColor() const { return indicatorColor_; }
    void setSelectionIndicatorColor(UIColorPtr color);
    HorizontalSelectionIndicatorAnimationMode selectionIndicatorAnimationMode() const { return animationMode_; }
    void setSelectionIndicatorAnimationMode(HorizontalSelectionIndicatorAnimationMode mode) { animationMode_ = mode; }
    bool showsEdgeFadeEffect() const { return showsEdgeFade_; }
    void setShowsEdgeFadeEffect(bool shows);
    void setTitleColor(UIColorPtr color, UIControlState state);
    void setTitleFont(UIFontPtr font, UIControlState state);
    void setBackgroundColor(UIColorPtr color) override;

    void reloadData();
    long selectedButtonIndex() const { return selected_; }
    void setSelectedButtonIndex(long index, bool animated);

    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    const std::shared_ptr<UIView>& selectionIndicator() const { return indicator_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }

private:
    void styleButtons();
    void placeIndicator(bool animated);
    void updateEdgeFade();
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIView> indicator_;
    std::shared_ptr<UIView> leftFade_, rightFade_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    std::vector<std::shared_ptr<UILabel>> badges_;
    std::map<UIControlState, UIColorPtr> titleColors_;
    std::map<UIControlState, UIFontPtr> titleFonts_;
    UIColorPtr indicatorColor_;
    HorizontalSelectionIndicatorAnimationMode animationMode_ = HorizontalSelectionIndicatorAnimationModeHeavyBounce;
    bool showsEdgeFade_ = false;
    long selected_ = 0;
};
