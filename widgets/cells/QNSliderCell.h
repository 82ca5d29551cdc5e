#pragma once
// A table cell with a title, the current value under it and a value-tracking
// slider to the right, set up for a float range (one decimal; the cell gives
// the slider's pop-up its text) or an integer range (whole numbers, the
// slider's own text). Touching, moving and releasing the slider (inside it)
// run the three blocks with propKey and the value. Main thread.
#include "platform/ui/ValueTrackingSlider.h"
#include "platform/ui/UITableViewCell.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class UILabel;

class QNSliderCell : public UITableViewCell, public ValueTrackingSliderDataSource {
public:
    using Block = std::function<void(const std::string& key, double value)>;

    QNSliderCell(UITableViewCellStyle style, std::string reuseIdentifier);

    double margin() const { return margin_; }
    void setMargin(double margin) { margin_ = margin; }
    double realWidth() const { return realWidth_; }
    void setRealWidth(double width) { realWidth_ = width; }
    // Empty: no key.
    const std::string& propKey() const { return propKey_; }
    void setPropKey(std::string key) { propKey_ = std::move(key); }
    const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
    const std::shared_ptr<UILabel>& lblCurrVal() const { return lblCurrVal_; }
    const std::shared_ptr<ValueTrackingSlider>& slider() const { return slider_; }
    Block beginChangeBlock;
    Block onChangingBlock;
    Block finishChangedBlock;

    // Places the slider right of the title for a row `width` wide (making it first when there is none).
    void updateSliderWidth(double width);
    void configFloatValSlider(double width, float min, float max, float defaultValue);
    void configIntValSlider(double width, long min, long max, long defaultValue);
    void configCommonSlider(ValueTrackingSlider& slider);

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider&, float value) override;

private:
    void initView();
    void initSlider();
    void beginChange();
    void onChanging();
    void finishChanged();
    void showValue();

    double margin_ = 10;
    double realWidth_ = 0;
    std::string propKey_;
    std::shared_ptr<UILabel> lblTitle_;
    std::shared_ptr<UILabel> lblCurrVal_;
    std::shared_ptr<ValueTrackingSlider> slider_;
    // Whether the cell is the slider's text source (float range).
    bool textSource_ = false;
};
