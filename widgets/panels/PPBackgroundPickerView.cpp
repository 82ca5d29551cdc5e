/*
 * Lays out the picker in its constructor, and from then on turns taps and wheel movements into
 * BackgroundImageInfo records for the delegate. Swatches and buttons call the picker's own methods
 * through lambdas, while the collection and the colour wheel report through Bridge, which reads
 * collectionData_ and writes currColor_ directly. Both routes end in didSelectTemplate for a
 * choice that may still change or needs more work, or didSelectTemplateAtLast for a settled one.
 * The images come later through loadCollectionData, so the collection is empty until that call.
 */
#include "widgets/panels/PPBackgroundPickerView.h"

#include "platform/ui/ColorWheelView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"

namespace {
const char* const kBackgroundColorValues[] = {
    "#000000", "#292421", "#C0C0C0", "#808A87", "#FFFFFF", "#F0FFFF", "#FF0000", "#FFD700", "#FFC0CB", "#FF4500", "#FF6100",
    "#802A2A", "#A39480", "#0000FF", "#191970", "#4169E1", "#40E0D0", "#00FF00", "#00C957", "#A020F0", "#DA70D6"};
constexpr const char* kCellIdentifier = "Cell";

// Wraps a colour as a type 0 record and leaves imagePath empty. A fresh record is made per call,
// so a receiver may keep one while later choices arrive.
BackgroundImageInfoPtr colourRecord(const UIColorPtr& color) {
    auto info = std::make_shared<BackgroundImageInfo>();
    info->imageType = 0;
    info->bgColor = color;
    return info;
}

// The image name doubles as the accessibility identifier, so renaming an image also changes how
// the button is looked up.
std::shared_ptr<UIButton> imageButton(const char* imageName, CGRect frame) {
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(UIImage::imageNamed(imageName), UIControlStateNormal);
    button->setShowsTouchWhenHighlighted(true);
    button->setAccessibilityIdentifier(imageName);
    return button;
}
}  // namespace

// The collection's and the colour wheel's callbacks, forwarded to the picker
// (which owns this object, so the plain pointer cannot outlive it).
struct PPBackgroundPickerView::Bridge : UICollectionViewDataSource, UICollectionViewDelegate, ColorWheelViewDelegate {
    explicit Bridge(PPBackgroundPickerView* picker) : owner(picker) {}
    PPBackgroundPickerView* owner;

    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override {
        // Read live from the picker, so the count is right only if the collection is reloaded
        // whenever collectionData_ is replaced.
        return static_cast<long>(owner->collectionData_.size());
    }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view, NSIndexPath path) override {
        auto cell = view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, path);
        // A cell of another class is returned as it is, without an image. The record itself is
        // dereferenced unchecked, so collectionData_ must hold no null entries.
        if (auto background = std::dynamic_pointer_cast<PPBackgroundViewCell>(cell))
            background->showImageAtPath(owner->collectionData_[static_cast<size_t>(path.item())]->imagePath);
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath path) override {
        // An index outside the current data is ignored, so a selection that no longer matches the
        // list reports nothing.
        if (path.item() >= 0 && path.item() < static_cast<long>(owner->collectionData_.size()))
            owner->didSelectTemplate(owner->collectionData_[static_cast<size_t>(path.item())]);
    }
    void colorWheelDidChangeColor(ColorWheelView&, const UIColorPtr& color) override {
        // Stored directly and not through updateCurrColor, which would push the colour back into
        // the wheel while the finger is still moving it.
        owner->currColor_ = color;
        owner->didSelectTemplate(colourRecord(color));
    }
    // The end of a drag differs from its steps in the delegate call alone: this one reports the
    // colour as final.
    void colorWheelDidEndChangingColor(ColorWheelView&, const UIColorPtr& color) override {
        owner->currColor_ = color;
        owner->didSelectTemplateAtLast(colourRecord(color));
    }
};

PPBackgroundViewCell::PPBackgroundViewCell(CGRect frame)
    : UICollectionViewCell(frame), imageView_(std::make_shared<UIImageView>(bounds())) {
    layer()->setCornerRadius(3);
    setClipsToBounds(true);
    imageView_->setContentMode(UIViewContentModeScaleToFill);
    contentView()->addSubview(imageView_);
}

// The image view is sized once at construction; this keeps it filling the cell when the layout
// later gives the cell another size.
void PPBackgroundViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    imageView_->setFrame(contentView()->bounds());
}

// The width carries the state: 2 shows the border and 0 hides it, so the colour can be set in both
// cases.
void PPBackgroundViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    layer()->setBorderColor({1, 0.5, 0, 1});
    layer()->setBorderWidth(selected ? 2 : 0);
}

// An empty path clears the image, so a reused cell does not go on showing the picture of its
// previous item.
void PPBackgroundViewCell::showImageAtPath(const std::string& path) {
    imageView_->setImage(path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path));
}

// Bridge only stores the pointer here, so passing it before the picker is fully built is fine.
// currColor_ starts white, which gives currColor() a colour before the first choice.
PPBackgroundPickerView::PPBackgroundPickerView(CGRect frame)
    : UIView(frame), bridge_(std::make_shared<Bridge>(this)), currColor_(UIColor::whiteColor()) {
    setBackgroundColor(UIColor::colorWithHexString("121212"));
    const double width = frame.size.width;
    const double s = spacing_;
    // One column per 40 points of width, rounded down, and at least one so that the division below
    // cannot be by zero. A width of 375 gives 9 columns.
    const int columns = std::max(1, static_cast<int>(static_cast<float>(width) / 40.0f));
    // Takes out a margin at both ends and the gaps between columns, then shares the rest. With
    // width 375 and spacing 3: (375 - 6 - 24) / 9 = 38.33.
    itemW_ = (width - 2 * s - (columns - 1) * s) / columns;

    // What is left of the top row after three square buttons and four gaps. At width 375 that is
    // 375 - 12 - 115 = 248, and the last button then ends exactly at the right edge.
    const double barWidth = width - 4 * s - 3 * itemW_;
    colorBarView_ = std::make_shared<UIView>(CGRectMake(s, s, barWidth, itemW_));
    colorBarView_->setBackgroundColor(UIColor::redColor());
    const size_t colourCount = std::size(kBackgroundColorValues);
    // The 21 swatches share the bar without gaps, about 11.8 points each at a bar width of 248.
    // Adding a colour to the table narrows them all.
    const double swatchWidth = barWidth / colourCount;
    for (size_t i = 0; i < colourCount; ++i) {
        auto swatch = std::make_shared<UIButton>(CGRectMake(swatchWidth * i, 0, swatchWidth, itemW_));
        swatch->setBackgroundColor(UIColor::colorWithHexString(kBackgroundColorValues[i]));
        swatch->setAccessibilityIdentifier(kBackgroundColorValues[i]);
        // The handler gets the tapped swatch as sender, so one method serves the whole row and
        // needs no index.
        swatch->addTarget([this](UIControl& sender, UIControlEvents) { didSelectColor(sender); }, UIControlEventTouchUpInside);
        colorBarView_->addSubview(swatch);
    }
    addSubview(colorBarView_);

    auto wheelButton = imageButton("btn_p_color", CGRectMake(barWidth + 2 * s, 0, itemW_, itemW_));
    wheelButton->addTarget([this](UIControl&, UIControlEvents) { moreColorAction(); }, UIControlEventTouchUpInside);
    addSubview(wheelButton);
    auto pictureButton = imageButton("btn_p_pic", CGRectMake(wheelButton->right() + s, 0, itemW_, itemW_));
    pictureButton->addTarget([this](UIControl&, UIControlEvents) { didSelectPic(); }, UIControlEventTouchUpInside);
    addSubview(pictureButton);
    auto closeButton = imageButton("btn_p_close", CGRectMake(pictureButton->right() + s, 0, itemW_, itemW_));
    closeButton->addTarget([this](UIControl&, UIControlEvents) { closeView(); }, UIControlEventTouchUpInside);
    addSubview(closeButton);

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setItemSize(CGSizeMake(itemW_, itemW_));
    layout->setMinimumLineSpacing(s);
    layout->setMinimumInteritemSpacing(s);
    const double barHeight = colorBarView_->height();
    // Two rows of items with one gap between them, starting one gap below the colour bar.
    collectionView_ = std::make_shared<UICollectionView>(CGRectMake(s, barHeight + 2 * s, width - 2 * s, 2 * itemW_ + s), layout);
    collectionView_->setBackgroundColor(UIColor::clearColor());
    collectionView_->setAllowsMultipleSelection(false);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->setShowsVerticalScrollIndicator(false);
    // Must be registered under the same identifier that Bridge dequeues with.
    collectionView_->registerClass<PPBackgroundViewCell>(kCellIdentifier);
    collectionView_->dataSource = bridge_;
    collectionView_->delegate = bridge_;
    addSubview(collectionView_);

    // Keep the bottom edge; shrink to the content.
    const double contentHeight = barHeight + collectionView_->height() + 3 * s;
    // Three gaps go into the height: above the bar, below it and under the collection. At width
    // 375 it comes to 38.33 + 79.67 + 9 = 127, so a frame with y 467 and height 200 becomes y 540
    // and height 127.
    setFrame(CGRectMake(0, frame.origin.y + frame.size.height - contentHeight, width, contentHeight));

    // Covers the whole shrunken picker and is added last, so once shown it lies over the bar, the
    // buttons and the collection.
    colorPanel_ = std::make_shared<UIView>(CGRectMake(0, 0, width, contentHeight));
    colorPanel_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    colorPanel_->setHidden(true);
    colorPickerView_ = std::make_shared<ColorWheelView>(colorPanel_->bounds());
    colorPickerView_->setAlphaSliderHidden(true);
    colorPickerView_->delegate = bridge_;
    colorPanel_->addSubview(colorPickerView_);
    auto panelClose = imageButton("btn_p_close", CGRectMake(width - itemW_, 0, itemW_, itemW_));
    panelClose->addTarget([this](UIControl&, UIControlEvents) { closeColorPanel(); }, UIControlEventTouchUpInside);
    colorPanel_->addSubview(panelClose);
    addSubview(colorPanel_);
}

PPBackgroundPickerView::~PPBackgroundPickerView() = default;

// The data is replaced before the reload because the reload makes the collection ask Bridge, which
// reads collectionData_.
void PPBackgroundPickerView::loadCollectionData(std::vector<BackgroundImageInfoPtr> data) {
    collectionData_ = std::move(data);
    collectionView_->reloadData();
}

// A null colour becomes white. The wheel is set as well, so it opens on the colour last chosen
// from a swatch.
void PPBackgroundPickerView::updateCurrColor(const UIColorPtr& color) {
    currColor_ = color ? color : UIColor::whiteColor();
    colorPickerView_->setColor(currColor_);
}

// The swatch's background is the colour chosen, so the table is not consulted again. A tap has no
// intermediate steps, hence the final call at once.
void PPBackgroundPickerView::didSelectColor(UIView& colorButton) {
    auto record = colourRecord(colorButton.backgroundColor());
    updateCurrColor(record->bgColor);
    didSelectTemplateAtLast(record);
}

void PPBackgroundPickerView::moreColorAction() { colorPanel_->setHidden(false); }

void PPBackgroundPickerView::didSelectPic() {
    // The photo library is opened by the receiver of this record.
    auto record = std::make_shared<BackgroundImageInfo>();
    record->imageType = 3;
    didSelectTemplate(record);
}

// Only hides the picker: it stays in its parent with its data and colour, and setHidden(false)
// brings it back.
void PPBackgroundPickerView::closeView() { setHidden(true); }
// Colours picked on the wheel have already been reported, so closing the panel neither confirms
// nor undoes anything.
void PPBackgroundPickerView::closeColorPanel() { colorPanel_->setHidden(true); }

// The delegate is weak, so it is locked for the length of the call. With no receiver left the
// choice is dropped silently.
void PPBackgroundPickerView::didSelectTemplate(const BackgroundImageInfoPtr& info) {
    if (auto receiver = myDelegate.lock()) receiver->didSelectBackground(info);
}

void PPBackgroundPickerView::didSelectTemplateAtLast(const BackgroundImageInfoPtr& info) {
    if (auto receiver = myDelegate.lock()) receiver->didSelectBackgroundAtLast(info);
}
