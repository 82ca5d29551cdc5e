#include "tools/overlay/text/QNLabelView.h"

#include "platform/ui/UIFont.h"
#include "widgets/cells/PPLabelCategory.h"
#include "widgets/cells/PPViewCategory.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kNoWidthLimit = std::numeric_limits<float>::max();
}

QNLabelView::QNLabelView(CGRect frame) : QNStickerView(frame) {}

std::shared_ptr<QNLabelView> QNLabelView::create(CGRect frame) {
    auto view = std::make_shared<QNLabelView>(frame);
    view->initGestures();
    view->initTextLabel();
    return view;
}

void QNLabelView::initTextLabel() {
    if (textLabel_) textLabel_->removeFromSuperview();
    textLabel_ = std::make_shared<UILabel>(bounds());
    textLabel_->setFont(UIFont::systemFontOfSize(30));
    textLabel_->setTextAlignment(NSTextAlignmentCenter);
    textLabel_->setText("TEXT");
    textLabel_->setTextColor(UIColor::whiteColor());
    textLabel_->layer()->setBorderWidth(2);
    textLabel_->layer()->setBorderColor(CGColor{0, 0, 0, 0});
    addSubview(textLabel_);
}

void QNLabelView::rotateBy(double angle) {
    if (!std::isfinite(angle) || angle == 0) return;
    rotation_ += angle;
    setTransform(CGAffineTransformRotate(transform(), angle));
}

void QNLabelView::modifyText(const std::string& text) {
    // Bounds and centre do not depend on the transform: the rotation stays
    // as it is while the view is refitted around its centre.
    const CGPoint centre = center();
    const CGSize size = PPLabelCategory::sizeWithFont(text, textLabel_->font(), kNoWidthLimit);
    // The text is centred in a label an even number of points wide: a typed
    // character moves the label's edges by whole points, so the lines not
    // typed into keep their pixels (UILabel::setBounds). The text keeps its
    // attributes throughout, so that only changed lines are drawn again. A
    // label that grows takes its size before the text, one that shrinks after,
    // so that the text fits the label all along.
    const CGSize labelSize{2 * std::ceil(size.width / 2 - 1e-9), size.height};
    const CGSize before = textLabel_->bounds().size;
    textLabel_->setNumberOfLines(0);
    const bool grows = labelSize.width >= before.width && labelSize.height >= before.height;
    if (grows) textLabel_->setBounds(CGRectMake(0, 0, labelSize.width, labelSize.height));
    setAttributedText(text);
    if (!grows) textLabel_->setBounds(CGRectMake(0, 0, labelSize.width, labelSize.height));
    setBounds(CGRectMake(0, 0, labelSize.width + margin_, labelSize.height + margin_));
    textLabel_->setCenter({(labelSize.width + margin_) / 2, (labelSize.height + margin_) / 2});
    setCenter(centre);
}

void QNLabelView::rebuildAttributedText() { setAttributedText(textLabel_->text()); }

void QNLabelView::setAttributedText(const std::string& text) {
    NSAttributes attributes = attriDic_;
    if (!attributes.count(NSForegroundColorAttributeName))
        attributes[NSForegroundColorAttributeName] = textLabel_->textColor();
    textLabel_->setAttributedText(std::make_shared<NSAttributedString>(text, std::move(attributes)));
}

void QNLabelView::applyFontName(const std::string& name) {
    const double size = textLabel_->font()->pointSize();
    auto font = UIFont::fontWithName(name, size);
    textLabel_->setFont(font ? font : UIFont::systemFontOfSize(size));
}

bool QNLabelView::applyPointSize(double size) {
    if (!std::isfinite(size) || size < 1) return false;
    textLabel_->setFont(textLabel_->font()->fontWithSize(size));
    return true;
}

std::shared_ptr<QNLabelView> QNLabelView::copy(const QNLabelView& source) {
    // Upright size and centre; the copy is turned afterwards like its source.
    auto copy = std::make_shared<QNLabelView>(CGRectMake(0, 0, source.bounds().size.width, source.bounds().size.height));
    copy->setCenter(source.center());
    copy->setStartTime(source.startTime());
    copy->setEndTime(source.endTime());
    copy->margin_ = source.margin_;
    copy->attriDic_ = source.attriDic_;
    copy->textUnderlineStyle_ = source.textUnderlineStyle_;
    const UILabel& from = *source.textLabel_;
    auto label = std::make_shared<UILabel>(from.frame());
    label->setFont(from.font());
    label->setTextColor(from.textColor());
    label->setText(from.text());
    label->setNumberOfLines(from.numberOfLines());
    label->setTextAlignment(from.textAlignment());
    label->setBackgroundColor(from.backgroundColor());
    label->layer()->setBorderWidth(from.layer()->borderWidth());
    label->layer()->setBorderColor(from.layer()->borderColor());
    label->setShadowColor(from.shadowColor());
    label->setShadowOffset(from.shadowOffset());
    label->layer()->setOpacity(from.layer()->opacity());
    copy->textLabel_ = label;
    copy->addSubview(label);
    copy->rebuildAttributedText();
    copy->rotation_ = source.rotation_;
    if (copy->rotation_ != 0) copy->setTransform(CGAffineTransformRotate(copy->transform(), copy->rotation_));
    const auto& record = source.threeAnimasProperty();
    copy->setThreeAnimasProperty(record ? record->mutableCopy() : nullptr);
    return copy;
}

void QNLabelView::refreshAnima(bool reverse) {
    PPViewCategory::refreshAnimation(textLabel_, threeAnimasProperty(), reverse);
}
