#pragma once
// A row of a table view. Its content view holds an image view and a text
// label, and in the value-1 style a detail label drawn right-aligned in grey;
// an accessory (disclosure chevron, checkmark, or any view set as
// accessoryView) sits at the right edge. While selected or highlighted a
// cell with a selection style shows its selectedBackgroundView (a light grey
// one by default). In editing mode the cell shows a delete control at the
// left (delete editing style) and, when showsReorderControl, a reorder grip at
// the right; the table view wires them up. A separator line lies along the
// bottom edge, set by the table view. Main thread.
#include "platform/ui/UIView.h"

#include <string>

class UIButton;
class UIControl;
class UIImageView;
class UILabel;

enum UITableViewCellStyle {
    UITableViewCellStyleDefault = 0,
    UITableViewCellStyleValue1 = 1,
};

enum UITableViewCellAccessoryType {
    UITableViewCellAccessoryNone = 0,
    UITableViewCellAccessoryDisclosureIndicator = 1,
    UITableViewCellAccessoryCheckmark = 3,
};

enum UITableViewCellSelectionStyle {
    UITableViewCellSelectionStyleNone = 0,
    UITableViewCellSelectionStyleBlue = 1,
    UITableViewCellSelectionStyleGray = 2,
    UITableViewCellSelectionStyleDefault = 3,
};

enum UITableViewCellEditingStyle {
    UITableViewCellEditingStyleNone = 0,
    UITableViewCellEditingStyleDelete = 1,
    UITableViewCellEditingStyleInsert = 2,
};

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyleDefault, std::string reuseIdentifier = {});
    ~UITableViewCell() override;

    UITableViewCellStyle style() const { return style_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    // Null in the default style.
    const std::shared_ptr<UILabel>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    // A custom accessory, shown instead of the accessory type's.
    const std::shared_ptr<UIView>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<UIView> view);

    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style);
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(UITableViewCellEditingStyle style);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool shows);
    // The parts a person touches while editing (the table view sets their actions).
    const std::shared_ptr<UIControl>& editingControl() const { return editingControl_; }
    const std::shared_ptr<UIView>& reorderControl() const { return reorderControl_; }
    // The red button asking to confirm a deletion, while shown.
    const std::shared_ptr<UIButton>& deleteConfirmationButton() const { return deleteConfirmation_; }
    void showDeleteConfirmation(const std::string& title);
    void hideDeleteConfirmation();

    // The hairline along the bottom edge, from `insetLeft` to the right edge.
    void setSeparator(UIColorPtr color, double insetLeft, bool hidden);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}

    void layoutSubviews() override;

private:
    void updateBackgrounds();
    void updateAccessory();

    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> accessoryView_;
    std::shared_ptr<UIView> shownAccessory_;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<UIView> selectedBackgroundView_;
    std::shared_ptr<UIControl> editingControl_;
    std::shared_ptr<UIView> reorderControl_;
    std::shared_ptr<UIButton> deleteConfirmation_;
    std::shared_ptr<UIView> separator_;
    double separatorInsetLeft_ = 15;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyleDelete;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsReorderControl_ = false;
};
using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;
