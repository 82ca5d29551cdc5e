#pragma once
// The layer tree: geometry, look, timing and explicit animations of one layer.
//
// Ownership: a layer owns its sublayers (shared_ptr) and its mask; the
// superlayer is a weak back reference. The tree is built and changed on one
// thread at a time (the main thread for the window; an exporter's copy of
// overlay layers on the export's thread).
//
// Geometry as on the platform: `bounds` is the layer's own space, `position`
// is where its `anchorPoint` (unit coordinates of the bounds) sits in the
// superlayer, and `transform` (4x4, perspective included) turns the layer
// about that point. `frame` is derived. In a layer tree used for the window
// y grows downwards; in the tree handed to the export's Core Animation tool
// y grows upwards (the renderer is told which).
//
// Time: a layer is itself timed (beginTime, speed, timeOffset; see
// CAMediaTiming.h); its animations run on its local time. The renderer
// evaluates presentationState() at a time; the model values never change by
// themselves. Every change bumps a process-wide change count, which the window
// reads to decide whether to draw.
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CATransform3D.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CGContext;
class CGImage;
class CALayer;
using CALayerPtr = std::shared_ptr<CALayer>;

inline const std::string kCAGravityResize = "resize";
inline const std::string kCAGravityResizeAspect = "resizeAspect";
inline const std::string kCAGravityResizeAspectFill = "resizeAspectFill";
inline const std::string kCAGravityCenter = "center";

// The animatable values of a layer, as the model holds them or as presented at a time.
struct CALayerState {
    CGRect bounds = CGRectZero;
    CGPoint position = CGPointZero;
    CGPoint anchorPoint = {0.5, 0.5};
    CATransform3D transform = CATransform3DIdentity;
    CATransform3D sublayerTransform = CATransform3DIdentity;
    double opacity = 1;
    bool hidden = false;
    std::optional<CGColor> backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    CGColor borderColor{0, 0, 0, 1};
    std::shared_ptr<const CGImage> contents;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    CGSize shadowOffset{0, -3};
    CGColor shadowColor{0, 0, 0, 1};

    // Parts of the transform set by "transform.scale", "transform.rotation..."
    // and "transform.translation..." animations; they are combined with the
    // transform by resolvedTransform().
    std::optional<double> scaleX, scaleY, scaleZ, rotationX, rotationY, rotationZ, translationX, translationY;
    CATransform3D resolvedTransform() const;
};

CAValue CALayerStateValue(const CALayerState& state, const std::string& keyPath);
void CALayerStateSetValue(CALayerState& state, const std::string& keyPath, const CAValue& value);

// Draws a layer's content on request (UIView is the delegate of its layer).
class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    // Whether drawLayerInContext draws anything; asked before every raster.
    virtual bool layerDrawsContent(const CALayer&) const { return false; }
    // The context is y-down, in points, sized to the bounds.
    virtual void drawLayerInContext(CALayer&, CGContext&) {}
};

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static CALayerPtr layer() { return std::make_shared<CALayer>(); }
    CALayer();
    virtual ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    // Geometry.
    CGRect bounds() const { return state_.bounds; }
    void setBounds(CGRect bounds);
    CGPoint position() const { return state_.position; }
    void setPosition(CGPoint position);
    CGPoint anchorPoint() const { return state_.anchorPoint; }
    void setAnchorPoint(CGPoint anchorPoint);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; changed(); }
    CATransform3D transform() const { return state_.transform; }
    void setTransform(const CATransform3D& transform);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(state_.transform); }
    void setAffineTransform(CGAffineTransform t) { setTransform(CATransform3DMakeAffineTransform(t)); }
    CATransform3D sublayerTransform() const { return state_.sublayerTransform; }
    void setSublayerTransform(const CATransform3D& t);
    // The bounding box of the transformed bounds in the superlayer.
    CGRect frame() const;
    void setFrame(CGRect frame);

    // Look.
    double opacity() const { return state_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return state_.hidden; }
    void setHidden(bool hidden);
    std::optional<CGColor> backgroundColor() const { return state_.backgroundColor; }
    void setBackgroundColor(std::optional<CGColor> color);
    double cornerRadius() const { return state_.cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return state_.borderWidth; }
    void setBorderWidth(double width);
    CGColor borderColor() const { return state_.borderColor; }
    void setBorderColor(CGColor color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    const std::shared_ptr<const CGImage>& contents() const { return state_.contents; }
    void setContents(std::shared_ptr<const CGImage> image);
    const std::string& contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(std::string gravity);
    // Pixels per point of `contents` (images drawn at their point size with gravity center).
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    double shadowOpacity() const { return state_.shadowOpacity; }
    void setShadowOpacity(double v);
    double shadowRadius() const { return state_.shadowRadius; }
    void setShadowRadius(double v);
    CGSize shadowOffset() const { return state_.shadowOffset; }
    void setShadowOffset(CGSize v);
    CGColor shadowColor() const { return state_.shadowColor; }
    void setShadowColor(CGColor v);
    // The alpha of the mask layer (in this layer's space) masks this layer and its sublayers.
    const CALayerPtr& mask() const { return mask_; }
    void setMask(CALayerPtr mask);
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Timing of the layer itself.
    double beginTime() const { return timing_.beginTime; }
    void setBeginTime(double t);
    double speed() const { return timing_.speed; }
    void setSpeed(double speed);
    double timeOffset() const { return timing_.timeOffset; }
    void setTimeOffset(double offset);
    // The layer's local time for a time of its superlayer.
    double localTime(double parentTime) const { return timing_.localTime(parentTime); }
    // The layer's local time for a time of the root of its tree.
    double localTimeFromRoot(double rootTime) const;

    // Tree.
    CALayerPtr superlayer() const { return superlayer_.lock(); }
    const std::vector<CALayerPtr>& sublayers() const { return sublayers_; }
    void addSublayer(const CALayerPtr& layer);
    void insertSublayer(const CALayerPtr& layer, size_t index);
    void insertSublayerBelow(const CALayerPtr& layer, const CALayerPtr& sibling);
    void insertSublayerAbove(const CALayerPtr& layer, const CALayerPtr& sibling);
    void removeFromSuperlayer();

    // Animations, by key; adding under a key in use replaces that animation.
    // An empty key adds an animation that only removeAllAnimations takes away.
    void addAnimation(const CAAnimationPtr& animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    CAAnimationPtr animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // Content.
    // Not owned: the delegate (a view owns its layer) clears itself before it goes.
    CALayerDelegate* delegate() const { return delegate_; }
    void setDelegate(CALayerDelegate* delegate) { delegate_ = delegate; setNeedsDisplay(); }
    void setNeedsDisplay();
    // Only `rect` (in the bounds' space) of the layer's own picture must be
    // drawn again; the rest of its last raster stays.
    void setNeedsDisplayInRect(CGRect rect);
    // The union of the rects passed to setNeedsDisplayInRect since the content
    // was at `version`; empty when anything else changed it since (the whole
    // raster must be made again), or when that is too far back to tell.
    std::optional<CGRect> changedRectSince(uint64_t version) const;
    // Gives the bounds a new size while what the layer drew stays where it
    // was on the window, `moved` points further from the bounds' origin (a
    // centred text widened by two points moves one). The caller guarantees
    // that a fresh drawing at the new size would show the last picture so
    // moved, clear where that picture did not reach, and marks with
    // setNeedsDisplayInRect whatever else must be drawn.
    void setBoundsMovingContent(CGRect bounds, CGPoint moved);
    // Since `version`: how far the last raster's picture moved within the
    // bounds, and the rects to draw again, in the bounds' space now. Empty
    // when the whole raster must be made again.
    struct ContentMove {
        CGPoint moved{0, 0};
        std::vector<CGRect> changed;
    };
    std::optional<ContentMove> contentMoveSince(uint64_t version) const;
    // The layer's view will lay out its sublayers before the next draw: the
    // window counts that as a change, so that it draws again without input.
    void setNeedsLayout() { changed(); }
    // Bumped whenever the layer's own raster must be made again.
    uint64_t contentVersion() const { return contentVersion_; }
    // Whether the layer has anything of its own to draw in this state.
    virtual bool drawsContent(const CALayerState& state) const;
    // True when all the layer shows of its own is a flat background colour
    // (a plain layer, no contents, nothing drawn by its delegate, square corners):
    // the renderer fills it without a raster.
    bool drawsOnlyBackground(const CALayerState& state) const;
    // Draws the layer's own content (background, contents, subclass drawing;
    // not the border) into a y-down context of the bounds' size in points.
    // `flipped`: the tree is y-up. One rule for every kind of layer: what
    // reads as a picture (contents, text, a view's drawing) is drawn upside
    // down here so that it shows upright; what is geometry in the layer's
    // space (paths, gradient points) keeps the tree's y-up axis.
    void rasterizeContent(CGContext& context, const CALayerState& state, bool flipped);
    // Subclasses draw their own kind of content here; the default asks the delegate.
    virtual void drawInContext(CGContext& context, const CALayerState& state, bool flipped);

    // Evaluation.
    const CALayerState& modelState() const { return state_; }
    // The values presented at the layer's local time; `running` is set when an
    // animation is in its active span then.
    CALayerState presentationState(double localTime, bool* running = nullptr) const;
    // One value presented when the tree's root is at `rootTime`.
    CAValue presentationValueForKeyPath(const std::string& keyPath, double rootTime) const;

    // Process-wide count of changes to any layer.
    static uint64_t globalChangeCount();

protected:
    void changed();
    void contentChanged();

private:
    CALayerState state_;
    CAMediaTiming timing_;
    double zPosition_ = 0;
    bool masksToBounds_ = false;
    std::string contentsGravity_ = kCAGravityResize;
    double contentsScale_ = 1;
    CALayerPtr mask_;
    std::string name_;
    std::weak_ptr<CALayer> superlayer_;
    std::vector<CALayerPtr> sublayers_;
    std::vector<std::pair<std::string, CAAnimationPtr>> animations_;
    CALayerDelegate* delegate_ = nullptr;
    uint64_t contentVersion_ = 0;
    // The last whole change of the content, and the partial ones since (a
    // few of the latest): a rect drawn again, or the picture moved.
    struct PartialChange {
        uint64_t version = 0;
        CGRect rect{};
        std::optional<CGPoint> moved;
    };
    void addPartialChange(PartialChange change);
    uint64_t wholeContentVersion_ = 0;
    std::vector<PartialChange> partialChanges_;
};
