/*
 * Lays out a scrolling row of sample buttons once, at construction, and afterwards changes only
 * which sample carries a border. A tap goes through didSelectedFont, which stores the picked name
 * before it runs the owner's block, so the owner reads selectedFontName() from the view it is
 * handed. The manager button takes a separate path and leaves the selection alone. Both blocks are
 * optional, and a tap with no block set still updates the view.
 */
#include "tools/overlay/text/QNFontPickerView.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScrollView.h"

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order is the order of the samples.
const std::vector<std::string>& QNFontPickerView::fontNameList() {
    static const std::vector<std::string> names = {
        "HuXiaoBoKuHei", "HappyZcool", "HiraMinProN-W3", "HiraMinProN-W6", "HiraginoSans-W3", "HiraginoSans-W6",
        "Black Ops One", "CaviarDreams-Bold", "Cheque", "ChunkFive", "DS-Digital", "Graduate-Regular",
        "IntroRustG-Base2Line", "IntroScriptR-H2Base", "Knewave-Regular", "Kungfont-Regular", "Lobster-Regular", "Lot",
        "NewRocker-Regular", "Orbitron-Black", "Perfograma", "Phenomena", "Rubik-BoldItalic", "SensaBrush-FillDemo",
        "SerpentineDBol", "StencilStd", "VT323-Regular", "AcademyEngravedLetPlain", "AlNile-Bold",
        "AmericanTypewriter-Bold", "AmericanTypewriter-Condensed", "AmericanTypewriter-CondensedBold",
        "AmericanTypewriter-CondensedLight", "AmericanTypewriter-Semibold", "AppleSDGothicNeo-Thin", "AppleColorEmoji",
        "AppleSDGothicNeo-Bold", "AppleSDGothicNeo-Light", "AppleSDGothicNeo-Medium", "AppleSDGothicNeo-Regular",
        "Arial-BoldItalicMT", "Arial-BoldMT", "Arial-ItalicMT", "ArialHebrew-Bold", "ArialHebrew-Light",
        "Avenir-BlackOblique", "AvenirNext-Heavy", "AvenirNext-HeavyItalic", "AvenirNext-UltraLightItalic",
        "BodoniSvtyTwoITCTT-Bold", "BradleyHandITCTT-Bold", "ChalkboardSE-Bold", "ChalkboardSE-Light",
        "ChalkboardSE-Regular", "Chalkduster", "GillSans-UltraBold", "HelveticaNeue-Bold", "HelveticaNeue-BoldItalic",
        "HelveticaNeue-CondensedBlack", "HelveticaNeue-CondensedBold", "HelveticaNeue-Italic", "HelveticaNeue-Light",
        "HelveticaNeue-LightItalic", "HelveticaNeue-Thin", "HelveticaNeue-ThinItalic", "MarkerFelt-Wide",
        "Noteworthy-Bold", "Noteworthy-Light", "Papyrus-Condensed", "PartyLetPlain", "PingFangHK-Light",
        "PingFangHK-Medium", "PingFangHK-Regular", "PingFangHK-Semibold", "PingFangHK-Thin", "PingFangHK-Ultralight",
        "PingFangSC-Light", "PingFangSC-Medium", "PingFangSC-Regular", "PingFangSC-Thin", "PingFangTC-Medium",
        "PingFangTC-Regular", "PingFangTC-Thin", "SavoyeLetPlain", "SnellRoundhand", "Zapfino"};
    return names;
}

QNFontPickerView::QNFontPickerView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::blackColor());
    initView();
}

void QNFontPickerView::initView() {
    const double w = width(), h = height();
    fontBar_ = std::make_shared<UIScrollView>(bounds());
    fontBar_->setShowsHorizontalScrollIndicator(false);
    addSubview(fontBar_);
    const auto& names = fontNameList();
    // Samples keep margin_ free above and below: a bar 50 high gives samples 40 high with 24 point
    // text.
    const double sampleHeight = h - 2 * margin_;
    for (size_t i = 0; i < names.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        // Samples start 72 points apart (60 wide plus 12 between): the first at x = 5, the second
        // at 77.
        button->setFrame(CGRectMake(margin_ + i * (itemBtnW_ + spacing_), margin_, itemBtnW_, sampleHeight));
        button->setBackgroundColor(UIColor::colorWithWhite(1.0 / 3, 1));
        auto font = UIFont::fontWithName(names[i], 0.6 * sampleHeight);
        button->titleLabel()->setFont(font ? font : UIFont::systemFontOfSize(0.6 * sampleHeight));
        button->setTitle("Abc", UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        // The border colour is set once here; selection only switches the width between 0 and 1.
        button->layer()->setBorderColor(CGColor{1, 149 / 255.0, 0, 1});
        button->layer()->setBorderWidth(0);
        // The button is held by this view, so the handler keeps a plain pointer to it; a shared
        // one would form a cycle.
        button->addTarget([this](UIControl& control, UIControlEvents) { didSelectedFont(static_cast<UIButton&>(control)); },
                          UIControlEventTouchUpInside);
        fontBar_->addSubview(button);
        sampleButtons_.push_back(button);
    }
    // The extra h lets the last sample scroll clear of the manager button that covers the right
    // end. With 86 names and h = 50 the content is 6252 wide, the last sample ends at 6185 and the
    // button covers from 6202.
    fontBar_->setContentSize(CGSizeMake(h + 2 * margin_ + (itemBtnW_ + spacing_) * names.size(), h));
    fontMangerBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    // A square as high as the bar, added to this view after the scroll view, so it lies on top and
    // does not scroll.
    fontMangerBtn_->setFrame(CGRectMake(w - h, 0, h, h));
    fontMangerBtn_->setBackgroundColor(UIColor::blackColor());
    fontMangerBtn_->setImage(UIImage::imageNamed("btn_more"), UIControlStateNormal);
    fontMangerBtn_->addTarget([this](UIControl&, UIControlEvents) { openFontManger(); }, UIControlEventTouchUpInside);
    addSubview(fontMangerBtn_);
}

// Clearing every sample first keeps at most one marked, also when the marked one is tapped again.
void QNFontPickerView::didSelectedFont(UIButton& button) {
    for (const auto& sample : sampleButtons_) sample->layer()->setBorderWidth(0);
    button.layer()->setBorderWidth(1);
    // The name comes from the font the button really uses, not from fontNameList, so a sample that
    // fell back reports the system font's name.
    selectedFontName_ = button.titleLabel()->font()->fontName();
    if (didSelectedFontNameBlock) didSelectedFontNameBlock(*this);
}

void QNFontPickerView::openFontManger() {
    if (didOpenedFontMangerBlock) didOpenedFontMangerBlock(*this);
}
