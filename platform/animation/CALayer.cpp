/*
 * Keeps the layer tree and its model state, works out what a layer shows at a given time, and
 * draws its content. Setters write state_ and then report in one of two ways: changed() bumps a
 * process-wide counter, while contentChanged() also declares the layer's own picture stale.
 * Partial changes are kept in a short versioned history, from which a reader holding an older
 * picture learns what to redraw or shift. For display, presentationState copies the model and lets
 * the animations overwrite the copy, which then goes to rasterizeContent. Parents own their
 * sublayers; the link back up does not own.
 */
#include "platform/animation/CALayer.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CairoPaths.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

namespace {
// Shared by all layers, and atomic because frames are presented from any thread. Two equal
// readings mean no layer reported a change in between.
std::atomic<uint64_t> gChangeCount{0};

// Length of the matrix's first row, so rotation does not disturb it: scale 2 turned by 90 degrees
// has m11 = 0 and m12 = 2, giving 2. A mirrored axis also reads as positive.
double scaleOf(const CATransform3D& t) { return std::sqrt(t.m11 * t.m11 + t.m12 * t.m12); }
}  // namespace

CATransform3D CALayerState::resolvedTransform() const {
    if (!scaleX && !scaleY && !scaleZ && !rotationX && !rotationY && !rotationZ && !translationX && !translationY)
        return transform;
    // The order is fixed: scale, rotation about x, y, z, translation, then the base transform.
    // Scale comes before translation, so with an identity base, scaleX 2 and translationX 10 take
    // x = 5 to 20, not 30.
    CATransform3D t = CATransform3DMakeScale(scaleX.value_or(1), scaleY.value_or(1), scaleZ.value_or(1));
    if (rotationX) t = CATransform3DConcat(t, CATransform3DMakeRotation(*rotationX, 1, 0, 0));
    if (rotationY) t = CATransform3DConcat(t, CATransform3DMakeRotation(*rotationY, 0, 1, 0));
    if (rotationZ) t = CATransform3DConcat(t, CATransform3DMakeRotation(*rotationZ, 0, 0, 1));
    t = CATransform3DConcat(t, CATransform3DMakeTranslation(translationX.value_or(0), translationY.value_or(0), 0));
    return CATransform3DConcat(t, transform);
}

// An unknown path gives an empty value, which CALayerStateSetValue in turn ignores, so animating
// one has no effect.
CAValue CALayerStateValue(const CALayerState& s, const std::string& keyPath) {
    if (keyPath == "opacity") return s.opacity;
    if (keyPath == "position") return s.position;
    if (keyPath == "position.x") return s.position.x;
    if (keyPath == "position.y") return s.position.y;
    if (keyPath == "bounds") return s.bounds;
    if (keyPath == "bounds.size") return s.bounds.size;
    if (keyPath == "anchorPoint") return s.anchorPoint;
    if (keyPath == "transform") return s.resolvedTransform();
    if (keyPath == "sublayerTransform") return s.sublayerTransform;
    if (keyPath == "transform.scale" || keyPath == "transform.scale.x")
        return s.scaleX.value_or(scaleOf(s.transform));
    if (keyPath == "transform.scale.y") return s.scaleY.value_or(scaleOf(s.transform));
    if (keyPath == "transform.rotation" || keyPath == "transform.rotation.z")
        return s.rotationZ.value_or(std::atan2(s.transform.m12, s.transform.m11));
    if (keyPath == "transform.rotation.x") return s.rotationX.value_or(0.0);
    if (keyPath == "transform.rotation.y") return s.rotationY.value_or(0.0);
    if (keyPath == "transform.translation.x") return s.translationX.value_or(s.transform.m41);
    if (keyPath == "transform.translation.y") return s.translationY.value_or(s.transform.m42);
    // No colour reads as transparent black rather than as empty, so a fade from no background
    // mixes two colours instead of switching half way.
    if (keyPath == "backgroundColor") return s.backgroundColor.value_or(CGColor{0, 0, 0, 0});
    if (keyPath == "cornerRadius") return s.cornerRadius;
    if (keyPath == "borderWidth") return s.borderWidth;
    if (keyPath == "contents") return s.contents;
    if (keyPath == "hidden") return s.hidden ? 1.0 : 0.0;
    return {};
}

// Writes only when the value's kind suits the path; otherwise the state stays as it was. Any
// nonzero number hides, so an animation of "hidden" from 0 to 1 hides the layer as soon as it
// leaves 0.
void CALayerStateSetValue(CALayerState& s, const std::string& keyPath, const CAValue& value) {
    const double* number = std::get_if<double>(&value);
    if (keyPath == "opacity" && number) s.opacity = *number;
    else if (keyPath == "position" && std::holds_alternative<CGPoint>(value)) s.position = std::get<CGPoint>(value);
    else if (keyPath == "position.x" && number) s.position.x = *number;
    else if (keyPath == "position.y" && number) s.position.y = *number;
    else if (keyPath == "bounds" && std::holds_alternative<CGRect>(value)) s.bounds = std::get<CGRect>(value);
    else if (keyPath == "bounds.size" && std::holds_alternative<CGSize>(value)) s.bounds.size = std::get<CGSize>(value);
    else if (keyPath == "anchorPoint" && std::holds_alternative<CGPoint>(value)) s.anchorPoint = std::get<CGPoint>(value);
    else if (keyPath == "transform" && std::holds_alternative<CATransform3D>(value)) {
        s.transform = std::get<CATransform3D>(value);
        // The whole matrix replaces the single components. Reading "transform" already folds them
        // in, so keeping them would apply them twice in resolvedTransform.
        s.scaleX = s.scaleY = s.scaleZ = s.rotationX = s.rotationY = s.rotationZ = s.translationX = s.translationY =
            std::nullopt;
    } else if (keyPath == "sublayerTransform" && std::holds_alternative<CATransform3D>(value))
        s.sublayerTransform = std::get<CATransform3D>(value);
    else if (keyPath == "transform.scale" && number) s.scaleX = s.scaleY = s.scaleZ = *number;
    else if (keyPath == "transform.scale.x" && number) s.scaleX = *number;
    else if (keyPath == "transform.scale.y" && number) s.scaleY = *number;
    else if ((keyPath == "transform.rotation" || keyPath == "transform.rotation.z") && number) s.rotationZ = *number;
    else if (keyPath == "transform.rotation.x" && number) s.rotationX = *number;
    else if (keyPath == "transform.rotation.y" && number) s.rotationY = *number;
    else if (keyPath == "transform.translation.x" && number) s.translationX = *number;
    else if (keyPath == "transform.translation.y" && number) s.translationY = *number;
    else if (keyPath == "backgroundColor" && std::holds_alternative<CGColor>(value))
        s.backgroundColor = std::get<CGColor>(value);
    else if (keyPath == "cornerRadius" && number) s.cornerRadius = *number;
    else if (keyPath == "borderWidth" && number) s.borderWidth = *number;
    else if (keyPath == "contents" && std::holds_alternative<std::shared_ptr<const CGImage>>(value))
        s.contents = std::get<std::shared_ptr<const CGImage>>(value);
    else if (keyPath == "hidden" && number) s.hidden = *number != 0;
}

CALayer::CALayer() { changed(); }
CALayer::~CALayer() {
    // Sublayers held elsewhere can outlive this layer, so they are detached here.
    for (auto& sublayer : sublayers_) sublayer->superlayer_.reset();
    changed();
}

uint64_t CALayer::globalChangeCount() { return gChangeCount.load(); }
void CALayer::changed() { gChangeCount.fetch_add(1); }
void CALayer::contentChanged() {
    // Whoever drew an older version must now redraw everything, which makes the partial history
    // useless.
    wholeContentVersion_ = ++contentVersion_;
    partialChanges_.clear();
    changed();
}
void CALayer::setNeedsDisplay() { contentChanged(); }

void CALayer::setNeedsDisplayInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    // Written as a negated test so that NaN sizes are turned away along with empty ones. The
    // version then stays put.
    if (!(rect.size.width > 0 && rect.size.height > 0)) return;
    addPartialChange({0, rect, std::nullopt});
}

void CALayer::setBoundsMovingContent(CGRect bounds, CGPoint moved) {
    // Sets the bounds directly, because setBounds answers a new size with contentChanged, which
    // would throw away the history this call relies on.
    state_.bounds = bounds;
    addPartialChange({0, {}, moved});
}

void CALayer::addPartialChange(PartialChange change) {
    // Enough for the frames a window can fall behind; older ones redraw whole.
    constexpr size_t kKeptChanges = 32;
    if (partialChanges_.size() == kKeptChanges) partialChanges_.erase(partialChanges_.begin());
    // Each change takes the next version, so the list stays ascending and without gaps, as
    // contentMoveSince requires.
    change.version = ++contentVersion_;
    partialChanges_.push_back(change);
    changed();
}

// Gathers the changes after a version into one total shift and a list of rectangles in today's
// coordinates. Suppose the last whole change was 5, 6 changed a rectangle at y = 20, 7 moved by
// -10 and 8 changed another: asking since 5 gives the shift -10, the first rectangle at y = 10 and
// the second untouched. Asking since 4 gives nothing.
std::optional<CALayer::ContentMove> CALayer::contentMoveSince(uint64_t version) const {
    if (version >= contentVersion_ || version < wholeContentVersion_) return std::nullopt;
    // The oldest kept change must directly follow the caller's version; otherwise some in between
    // were dropped and the answer would miss areas.
    if (partialChanges_.empty() || partialChanges_.front().version > version + 1) return std::nullopt;
    ContentMove move;
    for (const PartialChange& change : partialChanges_) {
        if (change.version <= version) continue;
        if (change.moved) {
            move.moved.x += change.moved->x;
            move.moved.y += change.moved->y;
            // Rectangles recorded before this move travel with the content; later ones are already
            // in the new place.
            for (CGRect& rect : move.changed) rect = CGRectOffset(rect, change.moved->x, change.moved->y);
        } else {
            move.changed.push_back(change.rect);
        }
    }
    return move;
}

// The simpler answer for callers that can only repaint one area. Nothing is returned when there is
// no usable history or when content moved, since a rectangle cannot express a shift.
std::optional<CGRect> CALayer::changedRectSince(uint64_t version) const {
    const std::optional<ContentMove> move = contentMoveSince(version);
    if (!move || move->changed.empty()) return std::nullopt;
    for (const PartialChange& change : partialChanges_)
        if (change.version > version && change.moved) return std::nullopt;
    std::optional<CGRect> changed;
    for (const CGRect& rect : move->changed) changed = changed ? CGRectUnion(*changed, rect) : rect;
    return changed;
}

void CALayer::setBounds(CGRect bounds) {
    // A new origin leaves the layer's own picture valid, so only a new size makes it stale.
    if (bounds.size != state_.bounds.size) {
        state_.bounds = bounds;
        contentChanged();
        return;
    }
    state_.bounds = bounds;
    changed();
}
void CALayer::setPosition(CGPoint position) {
    state_.position = position;
    changed();
}
void CALayer::setAnchorPoint(CGPoint anchorPoint) {
    state_.anchorPoint = anchorPoint;
    changed();
}
void CALayer::setTransform(const CATransform3D& transform) {
    state_.transform = transform;
    changed();
}
void CALayer::setSublayerTransform(const CATransform3D& t) {
    state_.sublayerTransform = t;
    changed();
}

// Moves the anchor to the origin, applies the transform, then moves to the position. Bounds 100 x
// 50 with anchor (0.5, 0.5) and position (80, 40) give (30, 15, 100, 50); a rotated layer gives
// the box around it.
CGRect CALayer::frame() const {
    const CGRect& b = state_.bounds;
    const CGPoint anchor{b.size.width * state_.anchorPoint.x, b.size.height * state_.anchorPoint.y};
    CGAffineTransform t = CGAffineTransformMakeTranslation(-anchor.x, -anchor.y);
    t = CGAffineTransformConcat(t, affineTransform());
    t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(state_.position.x, state_.position.y));
    return CGRectApplyAffineTransform(CGRectMake(0, 0, b.size.width, b.size.height), t);
}

void CALayer::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    // Like the platform, the size only applies when the transform is the identity.
    CGRect bounds = state_.bounds;
    if (CATransform3DIsIdentity(state_.transform)) bounds.size = frame.size;
    setBounds(bounds);
    // Uses the size just settled, not the requested one. Frame (30, 15, 100, 50) with a centred
    // anchor puts the position at (80, 40).
    setPosition({frame.origin.x + bounds.size.width * state_.anchorPoint.x,
                 frame.origin.y + bounds.size.height * state_.anchorPoint.y});
}

void CALayer::setOpacity(double opacity) {
    // Not part of rasterizeContent's picture, so the content version stays and an existing raster
    // remains usable; geometry, shadow, mask and timing setters do the same.
    state_.opacity = opacity;
    changed();
}
void CALayer::setHidden(bool hidden) {
    state_.hidden = hidden;
    changed();
}
void CALayer::setBackgroundColor(std::optional<CGColor> color) {
    // Painted into the layer's raster, so the content version must go up too.
    state_.backgroundColor = color;
    contentChanged();
}
void CALayer::setCornerRadius(double radius) {
    state_.cornerRadius = radius;
    contentChanged();
}
void CALayer::setBorderWidth(double width) {
    state_.borderWidth = width;
    contentChanged();
}
void CALayer::setBorderColor(CGColor color) {
    state_.borderColor = color;
    contentChanged();
}
void CALayer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    contentChanged();
}
void CALayer::setContents(std::shared_ptr<const CGImage> image) {
    state_.contents = std::move(image);
    contentChanged();
}
void CALayer::setContentsGravity(std::string gravity) {
    contentsGravity_ = std::move(gravity);
    contentChanged();
}
void CALayer::setContentsScale(double scale) {
    // rasterizeContent divides by this, so zero and negative scales become 1.
    contentsScale_ = scale > 0 ? scale : 1;
    contentChanged();
}
void CALayer::setShadowOpacity(double v) {
    state_.shadowOpacity = v;
    changed();
}
void CALayer::setShadowRadius(double v) {
    state_.shadowRadius = v;
    changed();
}
void CALayer::setShadowOffset(CGSize v) {
    state_.shadowOffset = v;
    changed();
}
void CALayer::setShadowColor(CGColor v) {
    state_.shadowColor = v;
    changed();
}
void CALayer::setMask(CALayerPtr mask) {
    mask_ = std::move(mask);
    changed();
}
void CALayer::setBeginTime(double t) {
    timing_.beginTime = t;
    changed();
}
void CALayer::setSpeed(double speed) {
    timing_.speed = speed;
    changed();
}
void CALayer::setTimeOffset(double offset) {
    timing_.timeOffset = offset;
    changed();
}

// Climbs to the root first and converts on the way back down, so each ancestor's begin time, speed
// and offset act before this layer's own.
double CALayer::localTimeFromRoot(double rootTime) const {
    auto parent = superlayer();
    return localTime(parent ? parent->localTimeFromRoot(rootTime) : rootTime);
}

void CALayer::addSublayer(const CALayerPtr& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const CALayerPtr& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    // Needs the layer to be owned by a shared_ptr already, so sublayers cannot be added from a
    // constructor.
    auto self = shared_from_this();
    if (layer->superlayer() == self) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const size_t old = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // The index was meant for the list before the removal. Moving A to 2 in [A, B, C] leaves
        // [B, C], so 1 is the right place and gives [B, A, C].
        if (old < index) --index;
    } else {
        // A layer has one parent at a time. Afterwards the index is clamped, so too large a one
        // means the top.
        layer->removeFromSuperlayer();
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = self;
    changed();
}

void CALayer::insertSublayerBelow(const CALayerPtr& layer, const CALayerPtr& sibling) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    // With an unknown sibling the layer goes to the bottom; insertSublayerAbove puts it on top
    // instead.
    insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(const CALayerPtr& layer, const CALayerPtr& sibling) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer();
    if (!parent) return;
    auto& list = parent->sublayers_;
    // The parent's list may hold the last reference, and this layer is still written to after the
    // erase.
    auto keep = shared_from_this();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superlayer_.reset();
    changed();
}

void CALayer::addAnimation(const CAAnimationPtr& animation, const std::string& key) {
    if (!animation) return;
    // A named animation replaces its namesake and moves to the end of the order; unnamed ones pile
    // up.
    if (!key.empty()) removeAnimationForKey(key);
    animations_.emplace_back(key, animation->copy());
    changed();
}

void CALayer::removeAnimationForKey(const std::string& key) {
    // An empty key matches the unnamed animations and removes them all.
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& entry) { return entry.first == key; }),
                      animations_.end());
    changed();
}

void CALayer::removeAllAnimations() {
    animations_.clear();
    changed();
}

CAAnimationPtr CALayer::animationForKey(const std::string& key) const {
    for (const auto& [k, animation] : animations_)
        if (k == key) return animation;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_)
        if (!entry.first.empty()) keys.push_back(entry.first);
    return keys;
}

// Each animation sees what the earlier ones wrote, so on the same path the later one has the last
// word. Finished animations are not removed here, and the model state is untouched.
CALayerState CALayer::presentationState(double localTime, bool* running) const {
    CALayerState state = state_;
    bool anyRunning = false;
    for (const auto& entry : animations_)
        if (entry.second->apply(localTime, state)) anyRunning = true;
    if (running) *running = anyRunning;
    return state;
}

CAValue CALayer::presentationValueForKeyPath(const std::string& keyPath, double rootTime) const {
    // The animations run on this layer's clock, so the root time is converted first.
    return CALayerStateValue(presentationState(localTimeFromRoot(rootTime)), keyPath);
}

bool CALayer::drawsContent(const CALayerState& state) const {
    if (state.backgroundColor && state.backgroundColor->alpha > 0) return true;
    if (state.contents) return true;
    CALayerDelegate* d = delegate();
    return d && d->layerDrawsContent(*this);
}

bool CALayer::drawsOnlyBackground(const CALayerState& state) const {
    // The exact type is required because a subclass may draw more in drawInContext. Rounded
    // corners are excluded since the result would no longer be a plain filled rectangle.
    if (typeid(*this) != typeid(CALayer) || state.contents || state.cornerRadius > 0) return false;
    if (!state.backgroundColor || state.backgroundColor->alpha <= 0) return false;
    CALayerDelegate* d = delegate();
    return !(d && d->layerDrawsContent(*this));
}

namespace {

// Places an image in the box, in points. For a 200 x 100 image in a 100 x 100 box, aspect scales
// by 0.5 to 100 x 50 at (0, 25), and aspect fill by 1 to 200 x 100 at (-50, 0). Unknown gravities
// stretch to the box.
CGRect gravityRect(const std::string& gravity, CGSize box, CGSize image) {
    if (image.width <= 0 || image.height <= 0) return {{0, 0}, box};
    if (gravity == kCAGravityResizeAspect || gravity == kCAGravityResizeAspectFill) {
        const double sx = box.width / image.width, sy = box.height / image.height;
        const double s = gravity == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const CGSize size{image.width * s, image.height * s};
        return {{(box.width - size.width) / 2, (box.height - size.height) / 2}, size};
    }
    if (gravity == kCAGravityCenter)
        return {{(box.width - image.width) / 2, (box.height - image.height) / 2}, image};
    return {{0, 0}, box};
}
}  // namespace

// Paints from back to front: background, contents image, then drawInContext. The outer save and
// restore keep the clip and colour from reaching the caller.
void CALayer::rasterizeContent(CGContext& context, const CALayerState& state, bool flipped) {
    cairo_t* cr = context.cairoContext();
    const double w = state.bounds.size.width, h = state.bounds.size.height;
    cairo_save(cr);
    if (state.backgroundColor && state.backgroundColor->alpha > 0) {
        const CGColor c = *state.backgroundColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        CairoAddRoundedRectangle(cr, 0, 0, w, h, state.cornerRadius);
        cairo_fill(cr);
    }
    if (masksToBounds_) {
        // The clip follows the corner radius and also holds for what drawInContext paints.
        CairoAddRoundedRectangle(cr, 0, 0, w, h, state.cornerRadius);
        cairo_clip(cr);
    }
    if (state.contents) {
        // Pixels become points: 200 pixels at a contents scale of 2 count as 100.
        const CGSize imageSize{static_cast<double>(state.contents->width()) / contentsScale_,
                               static_cast<double>(state.contents->height()) / contentsScale_};
        CGRect rect = gravityRect(contentsGravity_, {w, h}, imageSize);
        context.saveGState();
        // drawImage is upright in y-up space; the raster is y-down unless the tree is flipped.
        if (!flipped) {
            context.translateCTM(0, h);
            context.scaleCTM(1, -1);
            // Undoes the turn for the position while the image stays turned. With h = 100, a
            // rectangle at y = 10 of height 30 goes to 60, which the flipped axis shows at 10 to
            // 40 again.
            rect.origin.y = h - rect.origin.y - rect.size.height;
        }
        context.drawImage(rect, state.contents);
        context.restoreGState();
    }
    drawInContext(context, state, flipped);
    cairo_restore(cr);
}

// The base only forwards to the delegate, if it has something to draw. Subclasses that add drawing
// call this first to keep the delegate's picture beneath theirs.
void CALayer::drawInContext(CGContext& context, const CALayerState& state, bool flipped) {
    if (CALayerDelegate* d = delegate(); d && d->layerDrawsContent(*this)) {
        context.saveGState();
        // A view draws y-down; in a y-up tree its picture is turned so that it shows upright.
        if (flipped) {
            context.translateCTM(0, state.bounds.size.height);
            context.scaleCTM(1, -1);
        }
        d->drawLayerInContext(*this, context);
        context.restoreGState();
    }
}
