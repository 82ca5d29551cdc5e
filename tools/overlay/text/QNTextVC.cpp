#include "tools/overlay/text/QNTextVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/common/QNOverlayItemParts.h"
#include "tools/overlay/text/QNColorAndWidthPanel.h"
#include "tools/overlay/text/QNFontMangerVC.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextFunctionBar.h"
#include "widgets/cells/PPLabelCategory.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/overlay/QNAnimationSettingView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/panels/QNTextEditView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
std::function<std::shared_ptr<QNTextVC>()> weakScreen(QNTextVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNTextVC>(weak.lock()); };
}
std::string localizedText() { return QNAppCommon::getLocalizedString("Text", "Text"); }
// A colour or the clear colour for none.
UIColorPtr orClear(const UIColorPtr& color) { return color ? color : UIColor::clearColor(); }
constexpr double kTextNoWidthLimit = std::numeric_limits<float>::max();
}  // namespace

void QNTextVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    rowHeight_ = 45;
    workAreaViewHeight_ = 3 * rowHeight_;
    tabW_ = 36;
    maxNum_ = 10;
    for (const auto& label : allTextsInfo_) label->removeFromSuperview();
    allTextsInfo_.clear();
    allTabViewCells_.clear();
    currActiveLabelView_.reset();
}

void QNTextVC::initView() {
    auto self = weakScreen(*this);
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->renderTexts(); }, titleStr());
    initWorkAreaView();
    btnToolbar()->setHidden(true);
    initTabView();
    initAnimationSettingView();
    initFunctionView();
    initPlayerView();
    initTextEditView();
}

void QNTextVC::viewWillTransitionToSize(CGSize) {
    if (!isViewLoaded() || !hasPicture() || !coverView_) return;
    stopSomething();
    showViews({});
    const double before = coverView_->width();
    const auto active = currActiveLabelView_;
    for (const auto& label : allTextsInfo_) label->removeFromSuperview();
    const auto tabs = allTabViewCells_;
    for (const auto& tab : tabs) tab->removeFromSuperview();
    initView();
    for (const auto& tab : tabs) tabView_->addSubview(tab);
    // A label's size is its font's: the font scales, the label is refitted
    // around its centre and keeps its turn.
    const double scale = before > 0 ? coverView_->width() / before : 1;
    if (std::isfinite(scale) && scale > 0)
        for (const auto& label : allTextsInfo_) {
            label->applyPointSize(label->textLabel()->font()->pointSize() * scale);
            label->setCenter({label->center().x * scale, label->center().y * scale});
            label->modifyText(label->textLabel()->text());
        }
    refreshTabView();
    setCurrActiveLabelView(active);
}

void QNTextVC::initValSliders() {
    removeSubToolView(opacitySlider_);
    opacitySlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(opacitySlider_);
    addSubToolView(opacitySlider_);
    configFloatValSlider(*opacitySlider_, 0.1f, 1.0f, 1.0f);
    const double width = view()->width();
    opacitySlider_->setFrame(CGRectMake(0.1 * width, workAreaView()->top(), 0.8 * width, rowHeight_));
    opacitySlider_->setFont(UIFont::fontWithName("GillSans", 0.3 * rowHeight_));
    auto self = weakScreen(*this);
    opacitySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->doChangingOpacity(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
    opacitySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedOpacity(static_cast<UISlider&>(control).value());
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
}

void QNTextVC::initTabView() {
    if (tabView_) tabView_->removeFromSuperview();
    tabView_ = std::make_shared<UIScrollView>(CGRectMake(0, 2 * rowHeight_, workAreaView()->width(), rowHeight_));
    tabView_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) tabView_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView()->addSubview(tabView_);
    initAddBtnCell();
}

void QNTextVC::initAddBtnCell() {
    const double inset = (rowHeight_ - tabW_) / 2;
    addBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    addBtn_->setFrame(CGRectMake(inset, inset, tabW_, tabW_));
    addBtn_->setImage(UIImage::imageNamed("btn_add"), UIControlStateNormal);
    addBtn_->setShowsTouchWhenHighlighted(true);
    setLineForBtn(addBtn_);
    auto self = weakScreen(*this);
    addBtn_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->addText(); },
                       UIControlEventTouchUpInside);
    tabView_->addSubview(addBtn_);
}

void QNTextVC::refreshTabView() {
    QNLayoutItemTabs(*tabView_, *addBtn_, allTabViewCells_, tabW_, size_t(maxNum_));
    showFunctionBar();
}

void QNTextVC::showFunctionBar() { functionView_->setHidden(allTextsInfo_.empty()); }

void QNTextVC::initAnimationSettingView() {
    removeSubToolView(animationSettingView_);
    animationSettingView_ =
        std::make_shared<QNAnimationSettingView>(CGRectMake(0, usableBottom() - 160, view()->width(), 160));
    animationSettingView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    view()->addSubview(animationSettingView_);
    addSubToolView(animationSettingView_);
    animationSettingView_->setHidden(true);
    auto self = weakScreen(*this);
    animationSettingView_->setDidUpdatedAnimasPropertyBlock([self](const QNThreeAnimasPropertyPtr& record) {
        if (auto screen = self()) screen->updateAnimasProperty(record);
    });
}

void QNTextVC::initFunctionView() {
    if (functionView_) functionView_->removeFromSuperview();
    functionView_ = std::make_shared<QNTextFunctionBar>(CGRectMake(0, 0, workAreaView()->width(), 2 * rowHeight_));
    functionView_->setAsset(srcAsset());
    if (topToolbar()) functionView_->funcContainerView()->setBackgroundColor(topToolbar()->backgroundColor());
    functionView_->setHidden(true);
    workAreaView()->addSubview(functionView_);
    auto self = weakScreen(*this);
    auto& bar = *functionView_;
    auto call = [self](void (QNTextVC::*method)()) {
        return [self, method](auto&&...) { if (auto screen = self()) (screen.get()->*method)(); };
    };
    bar.beginEditTextBlock = call(&QNTextVC::beginEditText);
    bar.removeTextBlock = call(&QNTextVC::removeText);
    bar.copyTextBlock = call(&QNTextVC::copyText);
    bar.openAnimaSettingsBlock = call(&QNTextVC::openAnimaSettings);
    bar.openOpacitySliderBlock = call(&QNTextVC::openOpacitySlider);
    bar.openFontMangerBlock = call(&QNTextVC::openFontManger);
    bar.didEndEditingTime = call(&QNTextVC::didEndEditingTime);
    bar.showViewsBlock = [self] { if (auto screen = self()) screen->showViews({}); };
    using Bar = QNTextFunctionBar;
    auto with = [self](auto apply) {
        return [self, apply](Bar& b) { if (auto screen = self()) apply(*screen, b); };
    };
    bar.changeTextColorBlock = with([](QNTextVC& s, Bar& b) { s.changeTextColor(b.selectedColor); });
    bar.changeBgColorBlock = with([](QNTextVC& s, Bar& b) { s.changeBgColor(b.selectedColor); });
    bar.changeBorderColorBlock = with([](QNTextVC& s, Bar& b) { s.changeBorderColor(b.currBorderColor()); });
    bar.changeBorderWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeBorderWidth(b.currBorderWidth()); });
    bar.changeStrokeColorBlock = with([](QNTextVC& s, Bar& b) { s.changeStrokeColor(b.currStrokeColor()); });
    bar.changeStrokeWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeStrokeWidth(b.currStrokeWidth()); });
    bar.changeShadowColorBlock = with([](QNTextVC& s, Bar& b) { s.changeShadowColor(b.currShadowColor()); });
    bar.changeShadowWidthBlock = with([](QNTextVC& s, Bar& b) { s.changeShadowWidth(b.currShadowWidth()); });
    bar.changeTextAlignBlock = with([](QNTextVC& s, Bar& b) { s.changeTextAlign(b.textAlignType); });
    bar.changeFontNameBlock = with([](QNTextVC& s, Bar& b) { s.changeFontName(b.selectedFontName); });
    bar.changeUnderlineStyleBlock = with([](QNTextVC& s, Bar& b) { s.changeUnderlineStyle(b.textUnderlineStyle); });
    bar.changeStartTimeBlock = with([](QNTextVC& s, Bar& b) { s.changeStartTime(b.currStartTime); });
    bar.changeEndTimeBlock = with([](QNTextVC& s, Bar& b) { s.changeEndTime(b.currEndTime); });
}

void QNTextVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->top());
    playerView()->setDisableTapPlayerLayer(true);
    initCoverView();
}

void QNTextVC::initCoverView() {
    if (coverView_) coverView_->removeFromSuperview();
    coverView_ = makeCoverView();
    for (const auto& label : allTextsInfo_) coverView_->addSubview(label);
    auto self = weakScreen(*this);
    QNAddCoverGestures(
        *coverView_, [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->pinchTextView(g); },
        [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->rotationTextView(g); },
        [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->panTextView(g); },
        [self](UIGestureRecognizer&) { if (auto screen = self()) screen->tapCoverView(); });
    if (coverView_->width() > 0) ratioOfPixel2Point_ = videoSize().width / coverView_->width();
}

void QNTextVC::initTextEditView() {
    if (textEditView_) textEditView_->removeFromSuperview();
    textEditView_ = std::make_shared<QNTextEditView>(CGRectMake(0, view()->height(), view()->width(), 50));
    view()->addSubview(textEditView_);
    auto self = weakScreen(*this);
    textEditView_->onTextDidChangeBlock = [self](QNTextEditView& panel) {
        if (auto screen = self()) screen->changeText(panel.textView()->text());
    };
}

// --- Labels ----------------------------------------------------------------------

std::shared_ptr<QNLabelView> QNTextVC::addText() {
    if (!coverView_ || allTextsInfo_.size() >= maxNum_) return nullptr;
    auto label = QNLabelView::create(CGRectZero);
    label->setCenter({coverView_->width() / 2, coverView_->height() / 2});
    label->setStartTime(0);
    label->setEndTime(srcAsset() ? videoDuration() : 0);
    label->textLabel()->setTextColor(UIColor::colorWithHexString("#ffffff"));
    handleTextLabelView(label, localizedText());
    return label;
}

void QNTextVC::handleTextLabelView(const std::shared_ptr<QNLabelView>& label, const std::string& text) {
    if (!label || allTextsInfo_.size() >= maxNum_) return;
    coverView_->addSubview(label);
    label->modifyText(text);
    auto self = weakScreen(*this);
    std::weak_ptr<QNLabelView> weakLabel = label;
    label->setDidSingleTapBlock([self, weakLabel](QNStickerView& tapped) {
        auto screen = self();
        auto strong = weakLabel.lock();
        if (!screen || !strong || tapped.isHidden() || screen->currActiveLabelView_ == strong) return;
        screen->setCurrActiveLabelView(strong);
    });
    label->setDidDoubleTapBlock([self, weakLabel](QNStickerView& tapped) {
        auto screen = self();
        auto strong = weakLabel.lock();
        if (!screen || !strong) return;
        if (!tapped.isHidden() && screen->currActiveLabelView_ != strong) screen->setCurrActiveLabelView(strong);
        screen->beginEditText();
    });
    auto tab = QNAddItemTab(*tabView_, *addBtn_, tabW_, [self](const QNTabViewCell& tapped) {
        if (auto screen = self()) screen->tapTabLabel(tapped);
    });
    label->setSequence(tab->sequence());
    allTextsInfo_.push_back(label);
    allTabViewCells_.push_back(tab);
    setCurrActiveLabelView(label);
    refreshTabView();
    addAnimaForLabelView(*label);
}

void QNTextVC::addAnimaForLabelView(QNLabelView& label) {
    label.initThreeAnimasProperty();
    updateAnima(label, false);
}

void QNTextVC::setCurrActiveLabelView(std::shared_ptr<QNLabelView> label) {
    // By value: callers pass elements of the array this reorders.
    for (const auto& each : allTextsInfo_) each->becomeActive(false);
    for (const auto& tab : allTabViewCells_) tab->setBackgroundColor(QNTabNormalBgColor());
    if (label) {
        coverView_->bringSubviewToFront(label);
        allTextsInfo_.erase(std::remove(allTextsInfo_.begin(), allTextsInfo_.end(), label), allTextsInfo_.end());
        allTextsInfo_.push_back(label);
    }
    // Typing always continues the active label's own text.
    const std::string text = label ? label->textLabel()->text() : std::string();
    textEditView_->textView()->setText(text == localizedText() ? std::string() : text);
    currActiveLabelView_ = label;
    if (label) {
        label->becomeActive(true);
        if (auto tab = getTabViewCellByTextLabelView(*label)) tab->setBackgroundColor(QNTabSelectedBgColor());
        updateFunctionBar();
    } else {
        functionView_->setHidden(true);
        showViews({});
    }
}

std::shared_ptr<QNTabViewCell> QNTextVC::getTabViewCellByTextLabelView(const QNLabelView& label) const {
    return QNTabOfSequence(allTabViewCells_, label.sequence());
}

void QNTextVC::tapTabLabel(const QNTabViewCell& tab) {
    for (const auto& label : allTextsInfo_)
        if (label->sequence() == tab.sequence()) return setCurrActiveLabelView(label);
}

void QNTextVC::tapCoverView() {
    textEditView_->textView()->resignFirstResponder();
    if (!currActiveLabelView_) return;
    setCurrActiveLabelView(nullptr);
}

void QNTextVC::updateFunctionBar() {
    if (!currActiveLabelView_) return;
    auto& bar = *functionView_;
    const QNLabelView& label = *currActiveLabelView_;
    const UILabel& text = *label.textLabel();
    bar.setHidden(false);
    bar.currStartTime = label.startTime();
    bar.currEndTime = label.endTime();
    bar.currTextColor = text.textColor();
    bar.currBgColor = orClear(text.backgroundColor());
    bar.currTextAlignType = text.textAlignment();
    bar.currTextUnderlineStyle = label.textUnderlineStyle();
    bar.setCurrBorderColor(UIColor::colorWithCGColor(text.layer()->borderColor()));
    bar.setCurrBorderWidth(text.layer()->borderWidth());
    bar.setCurrShadowColor(orClear(text.shadowColor()));
    bar.setCurrShadowWidth(text.shadowOffset().height);
    UIColorPtr strokeColor = UIColor::clearColor();
    double strokeWidth = 0;
    if (const auto& attributed = text.attributedText(); attributed && attributed->length() > 0) {
        const NSAttributes attributes = attributed->attributesAtIndex(0);
        if (auto color = NSAttributeColor(attributes, NSStrokeColorAttributeName)) strokeColor = color;
        double width = 0;
        if (NSAttributeNumber(attributes, NSStrokeWidthAttributeName, width)) strokeWidth = std::abs(width);
    }
    bar.setCurrStrokeColor(strokeColor);
    bar.setCurrStrokeWidth(strokeWidth);
    bar.refreshCurrentInfos();
}

// --- Editing and styling ------------------------------------------------------------

void QNTextVC::beginEditText() {
    if (!currActiveLabelView_) return;
    const std::string text = currActiveLabelView_->textLabel()->text();
    textEditView_->textView()->setText(text == localizedText() ? std::string() : text);
    textEditView_->textView()->becomeFirstResponder();
}

void QNTextVC::changeText(const std::string& text) {
    if (currActiveLabelView_) currActiveLabelView_->modifyText(text);
}

void QNTextVC::changeTextColor(const UIColorPtr& color) {
    if (!currActiveLabelView_) return;
    auto& label = *currActiveLabelView_;
    label.textLabel()->setTextColor(color);
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    label.rebuildAttributedText();
}

void QNTextVC::changeBgColor(const UIColorPtr& color) {
    if (currActiveLabelView_) currActiveLabelView_->textLabel()->setBackgroundColor(color);
}

void QNTextVC::changeBorderColor(const UIColorPtr& color) {
    if (currActiveLabelView_) currActiveLabelView_->textLabel()->layer()->setBorderColor(orClear(color)->CGColor());
}

void QNTextVC::changeBorderWidth(double width) {
    if (currActiveLabelView_ && std::isfinite(width))
        currActiveLabelView_->textLabel()->layer()->setBorderWidth(std::max(0.0, width));
}

void QNTextVC::changeStrokeColor(const UIColorPtr& color) {
    if (!currActiveLabelView_) return;
    auto& label = *currActiveLabelView_;
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    label.attriDic()[NSStrokeColorAttributeName] = orClear(color);
    label.rebuildAttributedText();
    auto& bar = *functionView_;
    if (bar.currStrokeWidth() == 0) {
        bar.colorAndWidthPanel()->colorType = 3;
        bar.setCurrStrokeWidth(1);
        changeStrokeWidth(1);
    }
}

void QNTextVC::changeStrokeWidth(double width) {
    if (!currActiveLabelView_ || !std::isfinite(width)) return;
    auto& label = *currActiveLabelView_;
    label.attriDic()[NSForegroundColorAttributeName] = label.textLabel()->textColor();
    label.attriDic()[NSStrokeWidthAttributeName] = static_cast<double>(-static_cast<float>(width));
    label.rebuildAttributedText();
}

void QNTextVC::changeShadowColor(const UIColorPtr& color) {
    if (currActiveLabelView_) currActiveLabelView_->textLabel()->setShadowColor(color);
}

void QNTextVC::changeShadowWidth(double width) {
    if (currActiveLabelView_ && std::isfinite(width))
        currActiveLabelView_->textLabel()->setShadowOffset(CGSizeMake(2 * width, width));
}

void QNTextVC::changeTextAlign(long align) {
    if (currActiveLabelView_ && align >= 0 && align <= 2)
        currActiveLabelView_->textLabel()->setTextAlignment(static_cast<NSTextAlignment>(align));
}

void QNTextVC::changeFontName(const std::string& name) {
    if (!currActiveLabelView_) return;
    currActiveLabelView_->applyFontName(name);
    currActiveLabelView_->modifyText(currActiveLabelView_->textLabel()->text());
}

void QNTextVC::changeUnderlineStyle(long style) {
    if (!currActiveLabelView_) return;
    auto& label = *currActiveLabelView_;
    label.attriDic()[NSUnderlineStyleAttributeName] = static_cast<double>(style);
    label.rebuildAttributedText();
    label.setTextUnderlineStyle(style);
}

void QNTextVC::changeStartTime(double seconds) {
    if (currActiveLabelView_) currActiveLabelView_->setStartTime(seconds);
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(seconds * timeScale()), static_cast<int32_t>(timeScale())));
}

void QNTextVC::changeEndTime(double seconds) {
    if (currActiveLabelView_) currActiveLabelView_->setEndTime(seconds);
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(CMTimeMake(static_cast<int64_t>(seconds * timeScale()), static_cast<int32_t>(timeScale())));
}

void QNTextVC::didEndEditingTime() {
    const auto& bar = *functionView_;
    if (playerView() && timeScale() > 0)
        playerView()->seekToTime(
            CMTimeMake(static_cast<int64_t>(bar.currStartTime * timeScale()), static_cast<int32_t>(timeScale())));
    if (!currActiveLabelView_) return;
    currActiveLabelView_->setStartTime(bar.currStartTime);
    currActiveLabelView_->setEndTime(bar.currEndTime);
    updateAnima(*currActiveLabelView_, false);
}

void QNTextVC::openOpacitySlider() {
    if (!currActiveLabelView_) return;
    opacitySlider_->setValue(static_cast<float>(currActiveLabelView_->textLabel()->layer()->opacity()));
    showViews({opacitySlider_});
    functionView_->hideAllControlViews();
}

void QNTextVC::doChangingOpacity(double value) {
    if (currActiveLabelView_) currActiveLabelView_->setAlpha(value);
}

void QNTextVC::didChangedOpacity(double value) {
    if (!currActiveLabelView_) return;
    auto& label = *currActiveLabelView_;
    label.setAlpha(1);
    label.textLabel()->layer()->setOpacity(value);
    if (label.threeAnimasProperty()) label.threeAnimasProperty()->setMaxOpacity(value);
    updateAnima(label, false);
}

void QNTextVC::openAnimaSettings() {
    if (!currActiveLabelView_) return;
    stopSomething();
    functionView_->hideAllControlViews();
    showViews({});
    initAnimationSettingView();
    animationSettingView_->setHidden(false);
    animationSettingView_->initViewByAnimaProperty(currActiveLabelView_->threeAnimasProperty());
}

void QNTextVC::updateAnimasProperty(const QNThreeAnimasPropertyPtr& record) {
    if (!currActiveLabelView_) return;
    currActiveLabelView_->setThreeAnimasProperty(record);
    updateAnima(*currActiveLabelView_, false);
}

void QNTextVC::openFontManger() {
    auto manager = std::make_shared<QNFontMangerVC>();
    auto self = weakScreen(*this);
    manager->didSelectedFontBlock = [self](const std::string& name) {
        if (auto screen = self()) screen->changeFontName(name);
    };
    manager->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(manager, true);
}

void QNTextVC::copyText() {
    if (!currActiveLabelView_ || allTextsInfo_.size() >= maxNum_) return;
    auto copy = QNLabelView::copy(*currActiveLabelView_);
    copy->initGestures();
    handleTextLabelView(copy, copy->textLabel()->text());
}

void QNTextVC::removeText() {
    if (auto removed = currActiveLabelView_) {
        QNRemoveItemTab(allTabViewCells_, removed->sequence());
        removed->removeFromSuperview();
        allTextsInfo_.erase(std::remove(allTextsInfo_.begin(), allTextsInfo_.end(), removed), allTextsInfo_.end());
        setCurrActiveLabelView(allTextsInfo_.empty() ? nullptr : allTextsInfo_.back());
    }
    refreshTabView();
}

// --- Gestures ------------------------------------------------------------------------

void QNTextVC::pinchTextView(UIGestureRecognizer& gesture) {
    if (!currActiveLabelView_) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(gesture);
    auto& label = *currActiveLabelView_;
    if (gesture.state() == UIGestureRecognizerStateChanged) {
        const double size = label.textLabel()->font()->pointSize() * pinch.scale();
        // A pinch to nothing or past reason keeps the last size that drew.
        if (std::isfinite(size) && size <= 4000) label.applyPointSize(size);
    }
    if (gesture.state() == UIGestureRecognizerStateEnded) updateAnima(label, false);
    label.modifyText(label.textLabel()->text());
    pinch.setScale(1);
}

void QNTextVC::rotationTextView(UIGestureRecognizer& gesture) {
    if (!currActiveLabelView_ || gesture.state() != UIGestureRecognizerStateChanged) return;
    auto& rotation = static_cast<UIRotationGestureRecognizer&>(gesture);
    currActiveLabelView_->rotateBy(rotation.rotation());
    rotation.setRotation(0);
}

void QNTextVC::panTextView(UIGestureRecognizer& gesture) {
    if (!currActiveLabelView_ || gesture.state() != UIGestureRecognizerStateChanged) return;
    QNMoveItemByPan(*currActiveLabelView_, static_cast<UIPanGestureRecognizer&>(gesture), *coverView_);
}

// --- Timing and preview ------------------------------------------------------------------

void QNTextVC::updateAnima(QNLabelView& label, bool offline) {
    const auto& record = label.threeAnimasProperty();
    if (!record) return;
    QNTimeItemAnimation(*record, label.startTime(), label.endTime(), videoDuration(), offline);
    if (offline) {
        // An export copy: built at once, without the builder's deferred
        // restore of the time offset, which the export would race with.
        PPViewCategory::buildAnimation(*label.textLabel(), record, true);
    } else {
        label.refreshAnima(false);
    }
}

void QNTextVC::refreshLabelView(QNLabelView& label, double videoTime) {
    label.setHidden(!(label.startTime() <= videoTime && videoTime <= label.endTime()));
    label.textLabel()->layer()->setTimeOffset(videoTime - label.startTime());
}

void QNTextVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (currActiveLabelView_) setCurrActiveLabelView(nullptr);
}

void QNTextVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    if (!player) return;
    const double t = CMTimeGetSeconds(player->currentTime());
    if (!(t >= 0 && t <= videoDuration())) return;
    for (const auto& label : allTextsInfo_) refreshLabelView(*label, t);
}

// --- Export ------------------------------------------------------------------------------

std::shared_ptr<QNLabelView> QNTextVC::exportCopy(const QNLabelView& label, double ratio, double videoHeight) {
    auto copy = QNLabelView::copy(label);
    copy->becomeActive(false);
    copy->setTransform(CGAffineTransformIdentity);
    const CGSize size = label.bounds().size;
    const CGRect box = CGRectMake(0, 0, size.width * ratio, size.height * ratio);
    copy->setBounds(box);
    const auto& text = copy->textLabel();
    text->setFrame(box);
    copy->setCenter({label.center().x * ratio, videoHeight - label.center().y * ratio});
    // The layer space is y-up: the same angle on the picture is the opposite turn.
    if (label.rotation() != 0) copy->setTransform(CGAffineTransformMakeRotation(-label.rotation()));
    text->setFont(text->font()->fontWithSize(text->font()->pointSize() * ratio));
    copy->rebuildAttributedText();
    PPLabelCategory::resizeWithFont(*text, text->font(), kTextNoWidthLimit);
    text->setCenter({box.size.width / 2, box.size.height / 2});
    return copy;
}

void QNTextVC::handleOverlayLayer(CALayer& overlayLayer) {
    exportCopies_.clear();
    const double videoHeight = PPVideoUtils::getSizeOfAsset(srcAsset()).height;
    for (const auto& label : allTextsInfo_) {
        auto copy = exportCopy(*label, ratioOfPixel2Point_, videoHeight);
        updateAnima(*copy, true);
        QNStartExportLayer(*copy->textLabel()->layer(), copy->threeAnimasProperty(), copy->startTime());
        overlayLayer.addSublayer(copy->layer());
        exportCopies_.push_back(copy);
    }
}

void QNTextVC::buildComposition() {
    stopSomething();
    composition_.reset();
    videoComposition_.reset();
    if (!srcAsset()) return;
    auto overlayLayer = CALayer::layer();
    handleOverlayLayer(*overlayLayer);
    auto built = QNBuildSourceOverlayComposition(srcAsset(), videoFrameRate(), overlayLayer);
    composition_ = built.composition;
    videoComposition_ = built.videoComposition;
}

void QNTextVC::renderTexts() {
    textEditView_->textView()->resignFirstResponder();
    buildComposition();
    if (!composition_) return;
    exportComposition();
}
