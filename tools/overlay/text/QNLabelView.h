#pragma once
// One text on the video: an overlay item (a sticker view: tab number, span,
// animation record, tap blocks) whose content is a label that draws the text
// instead of a picture. The view is sized to the text plus `margin` with the
// label centred in it, turned by `rotation` (its transform is always that
// pure rotation); the label's layer carries the opacity and the animation.
// The whole-text style that labels keep apart from their own properties
// (foreground, stroke colour and width, underline) lives in attriDic and is
// applied by modifyText and rebuildAttributedText. Copies (copy()) share
// nothing with their source. Main thread.
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UILabel.h"
#include "widgets/overlay/QNStickerView.h"

#include <memory>
#include <string>

class QNLabelView : public QNStickerView {
public:
    explicit QNLabelView(CGRect frame);
    // A label view with its tap recognisers and text label.
    static std::shared_ptr<QNLabelView> create(CGRect frame);
    void initTextLabel();

    // Sets the text and refits the view around its centre, keeping its angle.
    void modifyText(const std::string& text);
    // The text label's attributed text: its text with attriDic over all of it.
    void rebuildAttributedText();
    static std::shared_ptr<QNLabelView> copy(const QNLabelView& source);
    // The animation group goes on the text label's layer.
    void refreshAnima(bool reverse) override;
    UIView& contentView() const override { return *textLabel_; }
    // The font named n at the label's point size; the system font at that
    // size when the name gives none.
    void applyFontName(const std::string& name);
    // The label's font at `size` points; sizes that are not finite or under
    // one point are refused.
    bool applyPointSize(double size);

    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    NSAttributes& attriDic() { return attriDic_; }
    const NSAttributes& attriDic() const { return attriDic_; }
    long textUnderlineStyle() const { return textUnderlineStyle_; }
    void setTextUnderlineStyle(long style) { textUnderlineStyle_ = style; }
    double margin() const { return margin_; }
    double rotation() const { return rotation_; }
    // Turns the view by `angle` more.
    void rotateBy(double angle);

private:
    // The text label's text, with attriDic over all of it.
    void setAttributedText(const std::string& text);
    std::shared_ptr<UILabel> textLabel_;
    NSAttributes attriDic_;
    long textUnderlineStyle_ = 0;
    double margin_ = 0;
    double rotation_ = 0;
};
