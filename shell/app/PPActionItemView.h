#pragma once
// One tool tile: an icon of 0.7 of the tile's width, centred, above the tool's
// title fitted to the width. The layout follows the tile's bounds whenever
// they change (the workspace row sets a frame, the reordering grid's cell
// sizes the tile later). A touch that ends on the tile, and is not taken by a
// scroll or a long press first, calls didSelectedBlock with the tile; without
// a block a tap does nothing. Main thread.
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
class UIImageView;
class UILabel;

class PPActionItemView : public UIView {
public:
    explicit PPActionItemView(CGRect frame = CGRectZero);

    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    // The title's colour while the tile is not the chosen one.
    const UIColorPtr& titleColor() const { return titleColor_; }
    void setTitleColor(UIColorPtr color);
    const std::string& vcClassName() const { return vcClassName_; }
    void setVcClassName(std::string name) { vcClassName_ = std::move(name); }
    long actionType() const { return actionType_; }
    void setActionType(long actionType) { actionType_ = actionType; }
    std::function<void(PPActionItemView&)> didSelectedBlock;

    void setTitle(const std::string& title);
    void setImage(UIImagePtr image);

    void layoutSubviews() override;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    std::shared_ptr<UILabel> titleLbl_;
    std::shared_ptr<UIImageView> imageView_;
    UIColorPtr titleColor_;
    std::string vcClassName_;
    long actionType_ = 0;
    bool touchInside_ = false;
};
