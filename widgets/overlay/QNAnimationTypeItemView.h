#pragma once
// One tile of an animation type list: the type's image on a dark rounded
// square that a one-point orange border marks while selected. A single tap
// selects the tile (clearing the border of every sibling tile) and runs
// didSingleTapBlock. The title label sits over the top third, empty unless
// someone sets it. Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

class UIGestureRecognizer;
class UIImageView;
class UILabel;

class QNAnimationTypeItemView : public UIView {
public:
    explicit QNAnimationTypeItemView(CGRect frame);

    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& titleLbl() const { return titleLbl_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // 0 entrance, 1 whole span, 2 exit.
    long animationStageType() const { return animationStageType_; }
    void setAnimationStageType(long stage) { animationStageType_ = stage; }
    long animationType() const { return animationType_; }
    void setAnimationType(long type) { animationType_ = type; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double durationPerTime() const { return durationPerTime_; }
    void setDurationPerTime(double seconds) { durationPerTime_ = seconds; }
    std::function<void(QNAnimationTypeItemView&)> didSingleTapBlock;

    void initTitleLbl();
    // Fits the image into the tile keeping its aspect ratio, at 80 % of the fit, centred.
    void addImage(UIImagePtr image);
    void handleSingleTap(UIGestureRecognizer& recognizer);
    void setSelected(bool selected);
    bool isSelected() const;

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> titleLbl_;
    std::shared_ptr<UIGestureRecognizer> tap_;
    std::string name_;
    long animationStageType_ = 0;
    long animationType_ = 0;
    double duration_ = 0;
    double durationPerTime_ = 0;
};
