#pragma once
// One text on the video: a view holding a label that draws the text, sized
// to the text plus `margin` with the label centred in it, turned by
// `rotation` (its transform is always that pure rotation), shown during its
// span, with its own animation record. The whole-text style that labels keep
// apart from their own properties (foreground, stroke colour and width,
// underline) lives in attriDic and is applied by modifyText and
// rebuildAttributedText. A single tap (which waits for the double tap to fail)
// and a double tap call their blocks. Copies (copy()) share nothing with their
// source. Main thread.
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QNLabelView : public UIView {
public:
    using Block = std::function<void(QNLabelView&)>;
    explicit QNLabelView(CGRect frame);
    // A label view with its tap recognisers and text label.
    static std::shared_ptr<QNLabelView> create(CGRect frame);
    void initGestures();
    void initTextLabel();

    // Sets the text and refits the view around its centre, keeping its angle.
    void modifyText(const std::string& text);
    // The text label's attributed text: its text with attriDic over all of it.
    void rebuildAttributedText();
    void becomeActive(bool active);
    static std::shared_ptr<QNLabelView> copy(const QNLabelView& source);
    void initThreeAnimasProperty();
    void refreshAnima(bool reverse);
    // The font named n at the label's point size; the system font at that
    // size when the name gives none.
    void applyFontName(const std::string& name);
    // The label's font at `size` points; sizes that are not finite or under
    // one point are refused.
    bool applyPointSize(double size);
    void handleSingleTap() {
        if (didSingleTapBlock_) didSingleTapBlock_(*this);
    }
    void handleDoubleTap() {
        if (didDoubleTapBlock_) didDoubleTapBlock_(*this);
    }

    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    NSAttributes& attriDic() { return attriDic_; }
    const NSAttributes& attriDic() const { return attriDic_; }
    uint64_t sequence() const { return sequence_; }
    void setSequence(uint64_t sequence) { sequence_ = sequence; }
    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    double endTime() const { return endTime_; }
    void setEndTime(double seconds) { endTime_ = seconds; }
    long textUnderlineStyle() const { return textUnderlineStyle_; }
    void setTextUnderlineStyle(long style) { textUnderlineStyle_ = style; }
    double margin() const { return margin_; }
    double rotation() const { return rotation_; }
    // Turns the view by `angle` more.
    void rotateBy(double angle);
    const QNThreeAnimasPropertyPtr& threeAnimasProperty() const { return threeAnimasProperty_; }
    void setThreeAnimasProperty(QNThreeAnimasPropertyPtr record) { threeAnimasProperty_ = std::move(record); }
    void setDidSingleTapBlock(Block block) { didSingleTapBlock_ = std::move(block); }
    void setDidDoubleTapBlock(Block block) { didDoubleTapBlock_ = std::move(block); }

private:
    std::shared_ptr<UILabel> textLabel_;
    NSAttributes attriDic_;
    uint64_t sequence_ = 0;
    double startTime_ = 0, endTime_ = 0;
    long textUnderlineStyle_ = 0;
    double margin_ = 0;
    double rotation_ = 0;
    QNThreeAnimasPropertyPtr threeAnimasProperty_;
    Block didSingleTapBlock_, didDoubleTapBlock_;
};
