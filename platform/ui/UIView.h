#pragma once
// Views: a rectangle in a tree, drawn by its layer, receiving touches.
//
// Ownership: a view owns its subviews and its layer; the superview is a plain
// back pointer that the superview clears when it lets a view go. Views are
// made with std::make_shared (a view must be owned by a shared_ptr before it
// is added to another). Main thread only.
//
// Geometry lives in the layer: `center` is the layer's position (anchor point
// at the middle), `bounds` its bounds, `transform` its affine transform.
// `frame` is derived as on the platform (set it only while the transform is
// the identity). The frame accessors x and y are the CENTRE (third-party
// style); left/top/right/bottom are the edges.
//
// Animation: property changes made inside an animation block (animateWithDuration)
// become layer animations from the presented value to the new one; the model
// value changes at once. Completions run on the main thread when the media
// clock passes their end (UIView::tickAnimations, driven by the app's loop
// and the UI driver).
#include "platform/animation/CALayer.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIEdgeInsets.h"
#include "platform/ui/UITouch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGContext;
class UIGestureRecognizer;
class UIViewController;
class UIWindow;

enum UIViewContentMode {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
};

enum UIViewAutoresizing : uint32_t {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

using UIViewAnimationOptions = uint32_t;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;

class UIResponder {
public:
    virtual ~UIResponder() = default;
    virtual UIResponder* nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    // The process-wide first responder (the view taking typed text), or null.
    static UIResponder* currentFirstResponder();

protected:
    static void setCurrentFirstResponder(UIResponder* responder);
};

class UIView : public UIResponder, public CALayerDelegate, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    const CALayerPtr& layer() const { return layer_; }

    // Geometry.
    virtual CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return layer_->bounds(); }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return layer_->position(); }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return layer_->affineTransform(); }
    void setTransform(CGAffineTransform transform);
    // Frame accessors: x and y are the centre.
    double x() const { return center().x; }
    void setX(double x) { setCenter({x, center().y}); }
    double y() const { return center().y; }
    void setY(double y) { setCenter({center().x, y}); }
    double centerX() const { return center().x; }
    void setCenterX(double x) { setX(x); }
    double centerY() const { return center().y; }
    void setCenterY(double y) { setY(y); }
    double width() const { return frame().size.width; }
    void setWidth(double width);
    double height() const { return frame().size.height; }
    void setHeight(double height);
    double left() const { return frame().origin.x; }
    void setLeft(double left);
    double top() const { return frame().origin.y; }
    void setTop(double top);
    double right() const { return CGRectGetMaxX(frame()); }
    void setRight(double right);
    double bottom() const { return CGRectGetMaxY(frame()); }
    void setBottom(double bottom);

    // Look.
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    const UIColorPtr& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(UIColorPtr color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    UIColorPtr tintColor() const;
    // Tells this view and the views under it (tintColorDidChange) that their tint changed.
    virtual void setTintColor(UIColorPtr color);
    // Called when the tint this view shows changed: set here or above, or moved under another view.
    virtual void tintColorDidChange() {}
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double scale) { contentScaleFactor_ = scale; }

    // Tree.
    std::shared_ptr<UIView> superview() const;
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    std::shared_ptr<UIView> viewWithTag(long tag);
    bool isDescendantOfView(const UIView* view) const;
    // The window the view is in, or null.
    virtual UIWindow* window() const;
    // The controller whose view this is (for the responder chain).
    UIViewController* viewController() const { return viewController_; }
    void setViewController(UIViewController* controller) { viewController_ = controller; }

    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}

    // Hit testing and coordinates.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    // A null view means the window (screen) coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;

    // Layout and drawing.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual CGSize sizeThatFits(CGSize size) const { return size; }
    void sizeToFit();
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    // Only `rect` of the view's drawing changed: the window draws that part again.
    void setNeedsDisplayInRect(CGRect rect) { layer_->setNeedsDisplayInRect(rect); }
    // Views that draw return true from drawsOwnContent and draw in drawRect
    // into the current UIKit context (y-down, in points). `rect` is the part
    // asked for; drawing outside it is cut off.
    virtual bool drawsOwnContent() const { return false; }
    virtual void drawRect(CGRect rect);
    bool layerDrawsContent(const CALayer&) const override { return drawsOwnContent(); }
    void drawLayerInContext(CALayer&, CGContext& context) override;

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // Responders.
    UIResponder* nextResponder() const override;
    // Resigns the first responder if it is this view or inside it.
    bool endEditing(bool force);

    // Accessibility (what the UI driver finds views by).
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    // The text a person reads on the view (a title, a label's text), if any.
    virtual std::string visibleText() const { return {}; }

    // Objects attached to the view by other code (the runtime's associated
    // objects), kept until replaced or the view goes.
    std::shared_ptr<void> associatedObject(const void* key) const;
    void setAssociatedObject(const void* key, std::shared_ptr<void> value);

    // Animations.
    static void animateWithDuration(double durationSeconds, double delaySeconds, UIViewAnimationOptions options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion);
    static void animateWithDuration(double durationSeconds, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Runs completions whose time has come (media clock); true while any is pending.
    static bool tickAnimations();

protected:
    // Records an animated change of a layer key path when inside an animation block.
    void animateChange(const std::string& keyPath, const CAValue& newValue);
    void applyAutoresizing(CGSize oldSuperSize);
    // setBounds for a view whose drawing, at the new size, is its last one
    // moved by `moved` points (CALayer::setBoundsMovingContent); inside an
    // animation block the bounds animate and the whole view is drawn again.
    void setBoundsMovingContent(CGRect bounds, CGPoint moved);

private:
    friend class UIWindow;
    void setSuperviewPointer(UIView* superview);
    void notifyMovedToWindow();
    void notifyTintChanged();

    CALayerPtr layer_;
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    UIColorPtr backgroundColor_;
    UIColorPtr tintColor_;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool needsLayout_ = true;
    long tag_ = 0;
    uint32_t autoresizingMask_ = UIViewAutoresizingNone;
    double contentScaleFactor_ = 1;
    UIViewController* viewController_ = nullptr;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    std::map<const void*, std::shared_ptr<void>> associatedObjects_;
};
using UIViewPtr = std::shared_ptr<UIView>;
