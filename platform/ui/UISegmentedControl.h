#pragma once
// A row of equal segments, each a title or an image (drawn as it is, without
// tinting), one of which may be selected. Lifting a finger inside a segment
// other than the selected one selects it and sends the value-changed event;
// setting selectedSegmentIndex by program sends nothing. With the default
// look the control is outlined in its tint colour and the selected segment
// filled with it; title attributes per state (font, colour) override the
// titles' look, a clear tint removes outline and fill. Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

class UIImageView;
class UILabel;

inline constexpr long UISegmentedControlNoSegment = -1;

// The parts of a title's look that a state may set; empty parts keep the default.
struct UISegmentTitleAttributes {
    UIFontPtr font;
    UIColorPtr foregroundColor;
};

class UISegmentedControl : public UIControl {
public:
    using Item = std::variant<std::string, UIImagePtr>;
    explicit UISegmentedControl(std::vector<Item> items = {});

    size_t numberOfSegments() const { return segments_.size(); }
    void insertSegmentWithTitle(const std::string& title, size_t index, bool animated = false);
    void insertSegmentWithImage(UIImagePtr image, size_t index, bool animated = false);
    void removeSegmentAtIndex(size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, size_t segment);
    std::string titleForSegmentAtIndex(size_t segment) const;
    void setImage(UIImagePtr image, size_t segment);
    UIImagePtr imageForSegmentAtIndex(size_t segment) const;
    void setEnabled(bool enabled, size_t segment);
    bool isEnabledForSegmentAtIndex(size_t segment) const;
    using UIControl::setEnabled;

    long selectedSegmentIndex() const { return selectedIndex_; }
    void setSelectedSegmentIndex(long index);

    void setTitleTextAttributes(UISegmentTitleAttributes attributes, UIControlState state);
    UISegmentTitleAttributes titleTextAttributesForState(UIControlState state) const;
    void setTintColor(UIColorPtr color) override;

    // The frame of a segment in the control's coordinates.
    CGRect rectForSegmentAtIndex(size_t segment) const;

    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void didMoveToWindow() override { refreshLook(); }

private:
    struct Segment {
        Item item;
        bool enabled = true;
        std::shared_ptr<UIView> background;
        std::shared_ptr<UILabel> label;
        std::shared_ptr<UIImageView> imageView;
    };
    void insert(Item item, size_t index);
    void refreshLook();

    std::vector<Segment> segments_;
    std::vector<std::shared_ptr<UIView>> dividers_;
    long selectedIndex_ = UISegmentedControlNoSegment;
    std::map<UIControlState, UISegmentTitleAttributes> titleAttributes_;
};
