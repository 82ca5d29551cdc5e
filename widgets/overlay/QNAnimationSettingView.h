#pragma once
// The panel where the user picks an overlay's entrance, whole-span and exit
// animation and the duration of each. It edits the caller's record in place
// (never a copy) and hands that same record to didUpdatedAnimasPropertyBlock
// after every change: a tile tapped, or a slider let go. One page per stage
// (a row of type tiles and a duration slider); a bottom bar of stage buttons
// switches pages and a close button removes the panel. The panel gives the
// sliders their pop-up text ("%.2fs"). Main thread.
#include "platform/ui/ValueTrackingSlider.h"
#include "platform/ui/UIView.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <functional>
#include <memory>

class QNAnimationTypeItemView;
class UIButton;
class UIScrollView;

class QNAnimationSettingView : public UIView, public ValueTrackingSliderDataSource {
public:
    explicit QNAnimationSettingView(CGRect frame);

    const QNThreeAnimasPropertyPtr& currThreeAnimasProperty() const { return currThreeAnimasProperty_; }
    void setDidUpdatedAnimasPropertyBlock(std::function<void(const QNThreeAnimasPropertyPtr&)> block) {
        didUpdatedAnimasPropertyBlock_ = std::move(block);
    }

    const std::shared_ptr<UIView>& bottomBar() const { return bottomBar_; }
    const std::shared_ptr<UIView>& inAnimaTypeListPanel() const { return inAnimaTypeListPanel_; }
    const std::shared_ptr<UIView>& overallAnimaTypeListPanel() const { return overallAnimaTypeListPanel_; }
    const std::shared_ptr<UIView>& outAnimaTypeListPanel() const { return outAnimaTypeListPanel_; }
    const std::shared_ptr<UIScrollView>& inAnimaTypeList() const { return inAnimaTypeList_; }
    const std::shared_ptr<UIScrollView>& overallAnimaTypeList() const { return overallAnimaTypeList_; }
    const std::shared_ptr<UIScrollView>& outAnimaTypeList() const { return outAnimaTypeList_; }
    const std::shared_ptr<ValueTrackingSlider>& inAnimaTypeDurSlider() const { return inAnimaTypeDurSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& overallAnimaTypeDurSlider() const { return overallAnimaTypeDurSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& outAnimaTypeDurSlider() const { return outAnimaTypeDurSlider_; }
    const std::shared_ptr<UIButton>& inAnimaBtn() const { return inAnimaBtn_; }
    const std::shared_ptr<UIButton>& overallAnimaBtn() const { return overallAnimaBtn_; }
    const std::shared_ptr<UIButton>& outAnimaBtn() const { return outAnimaBtn_; }
    double margin() const { return margin_; }
    double spacing() const { return spacing_; }
    double rowHeight() const { return rowHeight_; }
    double typeListHeight() const { return typeListHeight_; }
    double itemW() const { return typeListHeight_ - 2 * margin_; }
    double panelHeight() const { return panelHeight_; }

    // Keeps the record, builds the panel and opens the entrance page.
    void initViewByAnimaProperty(const QNThreeAnimasPropertyPtr& record);
    void initView();
    void initBottomBar();
    void initAnimaTypeListPanels();
    void openInAnimaSettings();
    void openOverallAnimaSettings();
    void openOutAnimaSettings();
    // One page's scrolling row of tiles; stage 0 entrance, 1 whole span, 2 exit.
    std::shared_ptr<UIScrollView> createAnimaTypeList(long stage);
    void didSelected(QNAnimationTypeItemView& item);
    void updateAnimasPropertyByAnimationTypeItemView(QNAnimationTypeItemView& item);
    void configFloatValSlider(ValueTrackingSlider& slider, float min, float max, float value);
    void configCommonSlider(ValueTrackingSlider& slider);
    void finishInAnimaTypeDurChanged(ValueTrackingSlider& slider);
    void finishOutAnimaTypeDurChanged(ValueTrackingSlider& slider);
    void finishOverallAnimaTypeDurChanged(ValueTrackingSlider& slider);
    void closeView();

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider& slider, float value) override;

private:
    struct Page {
        std::shared_ptr<UIView>* panel;
        std::shared_ptr<UIScrollView>* list;
        std::shared_ptr<ValueTrackingSlider>* slider;
        std::shared_ptr<UIButton>* button;
    };
    Page page(long stage);
    std::shared_ptr<ValueTrackingSlider> makeSlider(long stage);
    void openSettings(long stage);
    void reportUpdate();

    QNThreeAnimasPropertyPtr currThreeAnimasProperty_;
    std::function<void(const QNThreeAnimasPropertyPtr&)> didUpdatedAnimasPropertyBlock_;
    std::shared_ptr<UIView> bottomBar_;
    std::shared_ptr<UIView> inAnimaTypeListPanel_, overallAnimaTypeListPanel_, outAnimaTypeListPanel_;
    std::shared_ptr<UIScrollView> inAnimaTypeList_, overallAnimaTypeList_, outAnimaTypeList_;
    std::shared_ptr<ValueTrackingSlider> inAnimaTypeDurSlider_, overallAnimaTypeDurSlider_, outAnimaTypeDurSlider_;
    std::shared_ptr<UIButton> inAnimaBtn_, overallAnimaBtn_, outAnimaBtn_;
    double margin_ = 5;
    double spacing_ = 8;
    double rowHeight_ = 44;
    double typeListHeight_ = 50;
    double panelHeight_ = 0;
};
