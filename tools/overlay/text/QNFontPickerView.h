#pragma once
// The font bar of the text style bar: a scrolling row of "Abc" samples, one
// for each of the app's 86 font names in its own font, and a fixed button at
// the right end that opens the font manager. A tap on a sample marks it
// (orange border) and reports the picked name. A name no installed font
// serves shows and picks the system font. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIScrollView;

class QNFontPickerView : public UIView {
public:
    using Block = std::function<void(QNFontPickerView&)>;
    explicit QNFontPickerView(CGRect frame);

    // The app's font names in display order.
    static const std::vector<std::string>& fontNameList();
    void didSelectedFont(UIButton& button);
    void openFontManger();

    const std::string& selectedFontName() const { return selectedFontName_; }
    const std::shared_ptr<UIScrollView>& fontBar() const { return fontBar_; }
    const std::vector<std::shared_ptr<UIButton>>& sampleButtons() const { return sampleButtons_; }
    const std::shared_ptr<UIButton>& fontMangerBtn() const { return fontMangerBtn_; }
    double itemBtnW() const { return itemBtnW_; }
    double spacing() const { return spacing_; }
    double margin() const { return margin_; }
    Block didSelectedFontNameBlock;
    Block didOpenedFontMangerBlock;

private:
    void initView();
    std::string selectedFontName_;
    std::shared_ptr<UIScrollView> fontBar_;
    std::vector<std::shared_ptr<UIButton>> sampleButtons_;
    std::shared_ptr<UIButton> fontMangerBtn_;
    double itemBtnW_ = 60;
    double spacing_ = 12;
    double margin_ = 5;
};
