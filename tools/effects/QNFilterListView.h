#pragma once
// The Filter tool's panel: a strength slider over a strip of preview cells
// over two tabs ("Color", "Effect"). A tap on a cell shows the slider for an
// entry with a parameter (its range, at the value applied: the default for an
// entry newly chosen) or hides it, then tells the delegate; a slider move
// tells the delegate the value. Switching tabs reloads the strip with new
// entries and leaves the chosen filter and the slider as they are. The view
// sizes its height to its content, keeping its bottom edge. Main thread.
#include "engine/filters/QNFilterEffect.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>
#include <vector>

class QNEffectPreviewStrip;
class UICollectionView;
class UISegmentedControl;
class UISlider;

class PPFilterListDelegate {
public:
    virtual ~PPFilterListDelegate() = default;
    virtual void didSelectFilter(const QNFilterEffectPtr& effect) = 0;
    virtual void didAdjustValue(double value) = 0;
};

class QNFilterListView : public UIView {
public:
    static std::shared_ptr<QNFilterListView> create(CGRect frame);
    explicit QNFilterListView(CGRect frame);
    ~QNFilterListView() override;

    void loadFilterListDataByType(long type);
    void changeSegment(long index);
    void didSelectFilter(const QNFilterEffectPtr& effect);
    void sliderValueChanged();

    double spacing() const { return spacing_; }
    const std::vector<std::string>& types() const { return types_; }
    long selectedType() const { return selectedType_; }
    const std::vector<QNFilterEffectPtr>& filterData() const { return filterData_; }
    const std::shared_ptr<UISlider>& slider() const { return slider_; }
    const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<UISegmentedControl>& segment() const { return segment_; }
    std::shared_ptr<PPFilterListDelegate> myDelegate() const { return myDelegate_.lock(); }
    void setMyDelegate(std::weak_ptr<PPFilterListDelegate> delegate) { myDelegate_ = std::move(delegate); }

private:
    void initView();
    void initSlider();
    void initCollectionView();
    void initMenuView();

    double spacing_ = 10;
    std::vector<std::string> types_;
    long selectedType_ = 0;
    std::vector<QNFilterEffectPtr> filterData_;
    QNFilterEffectPtr chosen_;
    std::shared_ptr<UISlider> slider_;
    std::shared_ptr<UICollectionView> collectionView_;
    std::shared_ptr<UISegmentedControl> segment_;
    std::shared_ptr<QNEffectPreviewStrip> strip_;
    std::weak_ptr<PPFilterListDelegate> myDelegate_;
};
