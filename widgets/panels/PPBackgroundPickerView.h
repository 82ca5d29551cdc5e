#pragma once
// The background picker: 21 fixed colour swatches, a colour wheel on a panel
// of its own, a picture button, a close button, and a two-row horizontal
// collection of gradient and texture images. Choices reach the delegate as
// BackgroundImageInfo records: didSelectBackground for a collection item, the
// picture button (type 3: the receiver opens the photo library itself) and
// every step of a colour-wheel drag; didSelectBackgroundAtLast for a colour
// swatch and the end of a colour-wheel drag.
//
// initWithFrame lays the picker out from the frame's width and shrinks the
// frame to its content, keeping its bottom edge. The delegate is weak.
// Cell images are read from disk on the main thread as cells appear; an
// unreadable file leaves its cell empty. Main thread.
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>
#include <vector>

class ColorWheelView;
class UICollectionView;
class UIImageView;

// One background choice.
class BackgroundImageInfo {
public:
    long imageType = 0;  // 0 plain colour, 1 gradient image, 2 texture image, 3 photo-library picture
    UIColorPtr bgColor;  // type 0 only
    std::string imagePath;  // types 1 and 2 only
};
using BackgroundImageInfoPtr = std::shared_ptr<BackgroundImageInfo>;

class PPBackgroundPickerDelegate {
public:
    virtual ~PPBackgroundPickerDelegate() = default;
    virtual void didSelectBackground(const BackgroundImageInfoPtr&) {}
    virtual void didSelectBackgroundAtLast(const BackgroundImageInfoPtr&) {}
};

// A collection cell: the item's image filling it; a 2-point orange border while selected.
class PPBackgroundViewCell : public UICollectionViewCell {
public:
    explicit PPBackgroundViewCell(CGRect frame = CGRectZero);
    void setSelected(bool selected) override;
    void showImageAtPath(const std::string& path);
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> imageView_;
};

class PPBackgroundPickerView : public UIView {
public:
    explicit PPBackgroundPickerView(CGRect frame);
    ~PPBackgroundPickerView() override;

    void loadCollectionData(std::vector<BackgroundImageInfoPtr> data);
    const std::vector<BackgroundImageInfoPtr>& collectionData() const { return collectionData_; }
    std::weak_ptr<PPBackgroundPickerDelegate> myDelegate;
    void setMyDelegate(std::weak_ptr<PPBackgroundPickerDelegate> delegate) { myDelegate = std::move(delegate); }

    const UIColorPtr& currColor() const { return currColor_; }
    void updateCurrColor(const UIColorPtr& color);

    const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<UIView>& colorBarView() const { return colorBarView_; }
    const std::shared_ptr<UIView>& colorPanel() const { return colorPanel_; }
    const std::shared_ptr<ColorWheelView>& colorPickerView() const { return colorPickerView_; }
    double spacing() const { return spacing_; }
    double itemW() const { return itemW_; }

    // Actions.
    void didSelectColor(UIView& colorButton);
    void moreColorAction();
    void didSelectPic();
    void closeView();
    void closeColorPanel();
    void didSelectTemplate(const BackgroundImageInfoPtr& info);
    void didSelectTemplateAtLast(const BackgroundImageInfoPtr& info);

private:
    struct Bridge;
    std::shared_ptr<Bridge> bridge_;
    std::vector<BackgroundImageInfoPtr> collectionData_;
    std::shared_ptr<UICollectionView> collectionView_;
    std::shared_ptr<UIView> colorBarView_;
    std::shared_ptr<UIView> colorPanel_;
    std::shared_ptr<ColorWheelView> colorPickerView_;
    UIColorPtr currColor_;
    double spacing_ = 3;
    double itemW_ = 0;
};
