#include "widgets/cells/PPViewCategory.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CARenderer.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <optional>

namespace {
const char kAttachedRecordKey = 0;
constexpr double kTwoPi = 6.283185307179586;

// The group's delegate: both callbacks do nothing.
std::shared_ptr<CAAnimationDelegate> quietDelegate() {
    static auto delegate = std::make_shared<CAAnimationDelegate>();
    return delegate;
}

double maxOpacityOf(const UIView& view) {
    auto record = PPViewCategory::threeAnimasProperty(view);
    return record ? record->maxOpacity() : 0;
}

std::shared_ptr<CABasicAnimation> raw(const std::string& keyPath, double beginTime) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    a->setBeginTime(beginTime);
    return a;
}

// Duration P and repeat count S / P, kept as a single-precision float.
void repeating(CAAnimation& a, double span, double period) {
    a.setDuration(period);
    a.setRepeatCount(static_cast<float>(span / period));
}

// A key path run toward `to` every period p across the span d from b, back
// and forth when `reverses`; from the layer's own value unless `from` is given.
std::shared_ptr<CABasicAnimation> cycling(const std::string& keyPath, std::optional<double> from, double to,
                                          bool reverses, double b, double d, double p) {
    auto a = raw(keyPath, b);
    if (from) a->setFromValue(*from);
    a->setToValue(to);
    repeating(*a, d, p);
    if (reverses) a->setAutoreverses(true);
    return a;
}

CGSize superBoundsSize(const UIView& view) {
    auto s = view.superview();
    return s ? s->bounds().size : CGSizeZero;
}
CGSize superFrameSize(const UIView& view) {
    auto s = view.superview();
    return s ? s->frame().size : CGSizeZero;
}

using AnimationPtr = PPViewCategory::AnimationPtr;

// A move on one axis plus the stage's fade, grouped at (b, d).
AnimationPtr groupedMove(UIView& view, int stage, const std::string& keyPath, double from, double to, double b,
                         double d) {
    return PPViewCategory::createAnimaGroupWithAnimas(
        {PPViewCategory::buildAnimation(keyPath, from, to, 0, d),
         PPViewCategory::createOpacityAnimation(view, 0, d, stage == 2)},
        b, d);
}

std::shared_ptr<CABasicAnimation> flicker(UIView& view, double d) {
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(maxOpacityOf(view));
    a->setToValue(0.0);
    a->setBeginTime(0);
    a->setDuration(0.12);
    a->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    a->setAutoreverses(true);
    a->setRepeatCount(static_cast<float>((d - 0.001) / 0.12));
    a->setFillMode(kCAFillModeForwards);
    a->setRemovedOnCompletion(false);
    return a;
}

// Draws the view's layer with `origin` (own coordinates) at the top left of a
// `width` x `height` pixel buffer. The layer stands for a moment at the root's
// place (untransformed) and is put back after. One renderer serves every call
// (main thread).
std::shared_ptr<CVPixelBuffer> renderLayer(UIView& view, CGPoint origin, size_t width, size_t height, double scale) {
    static const std::shared_ptr<CARenderer> renderer = CARenderer::create();
    std::shared_ptr<CVPixelBuffer> buffer;
    if (!renderer || width == 0 || height == 0 ||
        CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess)
        return nullptr;
    CALayer& layer = *view.layer();
    const CGPoint position = layer.position();
    const CATransform3D transform = layer.transform();
    const CGRect b = layer.bounds();
    layer.setTransform(CATransform3DIdentity);
    layer.setPosition({b.size.width * layer.anchorPoint().x - (origin.x - b.origin.x),
                       b.size.height * layer.anchorPoint().y - (origin.y - b.origin.y)});
    CARenderer::Options options;
    options.scale = scale;
    const bool drawn = renderer->render(view.layer(), CACurrentMediaTime(), buffer, options);
    layer.setPosition(position);
    layer.setTransform(transform);
    return drawn ? buffer : nullptr;
}

void shrinkLabelsBelow(UIView& view) {
    for (const auto& subview : view.subviews()) {
        if (auto* label = dynamic_cast<UILabel*>(subview.get())) {
            label->setAdjustsFontSizeToFitWidth(true);
            label->setMinimumScaleFactor(0.5);
        } else {
            shrinkLabelsBelow(*subview);
        }
    }
}
}  // namespace

std::shared_ptr<const UIImage> PPViewCategory::imageByRenderingView(UIView& view) {
    const CGRect b = view.bounds();
    const double scale = UIScreen::mainScreen()->scale();
    auto buffer = renderLayer(view, b.origin, static_cast<size_t>(std::lround(b.size.width * scale)),
                              static_cast<size_t>(std::lround(b.size.height * scale)), scale);
    return buffer ? UIImage::imageWithCGImage(CGImage::createWithPixelBuffer(buffer), scale) : nullptr;
}

void PPViewCategory::addShadow(UIView& view, CGSize offset, double radius, const std::shared_ptr<const UIColor>& color,
                               double opacity, double) {
    CALayer& layer = *view.layer();
    layer.setShadowOffset(offset);
    layer.setShadowRadius(radius);
    layer.setShadowOpacity(static_cast<float>(opacity));
    if (color) layer.setShadowColor(color->CGColor());
}

std::shared_ptr<UIViewController> PPViewCategory::appRootViewController(const UIView&) {
    auto window = UIWindow::keyWindow();
    auto controller = window ? window->rootViewController() : nullptr;
    while (controller) {
        auto presented = controller->presentedViewController();
        if (!presented) break;
        controller = presented;
    }
    return controller;
}

UIViewController* PPViewCategory::appViewController(const UIView& view) {
    for (UIResponder* next = view.nextResponder(); next; next = next->nextResponder()) {
        if (auto* controller = dynamic_cast<UIViewController*>(next)) return controller;
        if (dynamic_cast<UIWindow*>(next)) return nullptr;
    }
    return nullptr;
}

void PPViewCategory::adjustsFontSizeToFitWidthForSubviews(UIView& view) { shrinkLabelsBelow(view); }

std::shared_ptr<const UIColor> PPViewCategory::colorOfPoint(UIView& view, CGPoint point) {
    auto buffer = renderLayer(view, point, 1, 1, 1);
    if (!buffer) return UIColor::clearColor();
    const uint32_t pixel = CGImage::createWithPixelBuffer(buffer)->pixelAt(0, 0);
    auto byte = [&](int shift) { return ((pixel >> shift) & 0xFF) / 255.0; };
    return UIColor::colorWithRed(byte(16), byte(8), byte(0), byte(24));
}

double PPViewCategory::getAngleOfView(const UIView& view) {
    const CGAffineTransform t = view.transform();
    return std::atan2(t.b, t.a);
}

QNThreeAnimasPropertyPtr PPViewCategory::threeAnimasProperty(const UIView& view) {
    return std::static_pointer_cast<QNThreeAnimasProperty>(view.associatedObject(&kAttachedRecordKey));
}

void PPViewCategory::setThreeAnimasProperty(UIView& view, const QNThreeAnimasPropertyPtr& record) {
    view.setAssociatedObject(&kAttachedRecordKey, record ? record->copy() : nullptr);
}

void PPViewCategory::refreshAnimation(const std::shared_ptr<UIView>& view, const QNThreeAnimasPropertyPtr& record,
                                      bool reverseDir) {
    if (!view) return;
    const double remembered = view->layer()->timeOffset();
    view->layer()->setTimeOffset(0);
    buildAnimation(*view, record, reverseDir);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * 1000000LL), dispatch_get_main_queue(),
                   [view, remembered] { view->layer()->setTimeOffset(remembered); });
}

std::shared_ptr<CAAnimationGroup> PPViewCategory::buildAnimation(UIView& view, const QNThreeAnimasPropertyPtr& record,
                                                                 bool reverse) {
    if (!record) return nullptr;
    setThreeAnimasProperty(view, record);
    if (!record->animaKey().empty()) removeAnimaForKey(view, record->animaKey());
    if (record->inAnimaType() == QNAnimaTypeNone) record->setInDuration(0.001);
    if (record->outAnimaType() == QNAnimaTypeNone) record->setOutDuration(0.001);
    if (reverse) reverseDir(*record);
    const CALayerPtr& layer = view.layer();
    const CGSize size = layer->bounds().size;
    layer->setAnchorPoint({0.5, 0.5});
    layer->setPosition({size.width * 0.5, size.height * 0.5});
    auto in = buildInAnimation(view, *record);
    auto overall = buildOverallAnimation(view, *record);
    auto out = buildOutAnimation(view, *record);
    auto group = createAnimaGroupWithAnimas({in, overall, out}, record->beginTime(),
                                            record->endTime() - record->beginTime());
    group->setDelegate(quietDelegate());
    layer->addAnimation(group, record->animaKey());
    layer->setSpeed(0);
    return group;
}

void PPViewCategory::removeAnimaForKey(UIView& view, const std::string& key) {
    if (view.layer()->animationForKey(key)) view.layer()->removeAnimationForKey(key);
}

AnimationPtr PPViewCategory::buildInAnimation(UIView& view, const QNThreeAnimasProperty& r) {
    return createInstantAnimation(view, 0, r.inAnimaType(), 0, r.inDuration());
}

AnimationPtr PPViewCategory::buildOverallAnimation(UIView& view, const QNThreeAnimasProperty& r) {
    const double b = r.inDuration();
    const double span = r.endTime() - r.beginTime() - r.inDuration() - r.outDuration();
    const double p = r.overallDuration();
    switch (r.overallAnimaType()) {
        case QNAnimaTypeOverallFlicker: return baseFlickerAnimation(view, b, span, p);
        case QNAnimaTypeOverallVerticalRotate: return baseRotateYAnimation(view, b, span, p);
        case QNAnimaTypeOverallHorizontalRotate: return baseRotateXAnimation(view, b, span, p);
        case QNAnimaTypeOverallSwing: return baseSwingAnimation(view, b, span, p);
        case QNAnimaTypeOverallBottomPendulum: return baseBottomPendulumAnimation(view, b, span, p);
        case QNAnimaTypeOverallTopPendulum: return baseTopPendulumAnimation(view, b, span, p);
        case QNAnimaTypeOverallClockwiseRotate: return baseClockwiseRotateAnimation(view, b, span, p);
        case QNAnimaTypeOverallCounterclockwiseRotate: return baseCounterclockwiseRotateAnimation(view, b, span, p);
        case QNAnimaTypeOverallHeartbeat: return baseHeartbeatAnimation(view, b, span, p);
        case QNAnimaTypeOverallVerticalShake: return baseVerticalShakeAnimation(view, b, span, p);
        case QNAnimaTypeOverallHorizontalShake: return baseHorizontalShakeAnimation(view, b, span, p);
        default: return baseNoAnimation(view, b, span);
    }
}

AnimationPtr PPViewCategory::buildOutAnimation(UIView& view, const QNThreeAnimasProperty& r) {
    if (r.noOutAnima()) return CABasicAnimation::animation();
    const double d = r.endTime() - r.beginTime();
    return createInstantAnimation(view, 2, r.outAnimaType(), d - r.outDuration(), r.outDuration());
}

AnimationPtr PPViewCategory::createInstantAnimation(UIView& view, int stage, long type, double b, double d) {
    switch (type) {
        case QNAnimaTypeNone: return instantNoAnimation(view, stage, b, d);
        case QNAnimaTypeLeftRight: return instantLRAnimation(view, stage, b, d);
        case QNAnimaTypeRightLeft: return instantRLAnimation(view, stage, b, d);
        case QNAnimaTypeBottomTop: return instantBTAnimation(view, stage, b, d);
        case QNAnimaTypeTopBottom: return instantTBAnimation(view, stage, b, d);
        case QNAnimaTypeSmallBig: return instantSmallBigAnimation(view, stage, b, d);
        case QNAnimaTypeBigSmall: return instantBigSmallAnimation(view, stage, b, d);
        case QNAnimaTypeFade: return instantFadeAnimation(view, stage, b, d);
        case QNAnimaTypeFlicker: return instantFlickerAnimation(view, stage, b, d);
        case QNAnimaTypeClockwiseRotate: return instantClockwiseRotateAnimation(view, stage, b, d, false);
        case QNAnimaTypeCounterclockwiseRotate: return instantClockwiseRotateAnimation(view, stage, b, d, true);
        default: return nullptr;
    }
}

AnimationPtr PPViewCategory::createOpacityAnimation(UIView& view, double b, double d, bool reverse) {
    const double max = maxOpacityOf(view);
    return buildAnimation("opacity", reverse ? max : 0.0, reverse ? 0.0 : max, b, d);
}

std::shared_ptr<CAAnimationGroup> PPViewCategory::createAnimaGroupWithAnimas(const std::vector<AnimationPtr>& animas,
                                                                             double b, double d) {
    auto group = CAAnimationGroup::animation();
    group->setAnimations(animas);
    group->setBeginTime(b);
    group->setDuration(d);
    group->setFillMode(kCAFillModeForwards);
    group->setRemovedOnCompletion(false);
    return group;
}

std::shared_ptr<CABasicAnimation> PPViewCategory::buildAnimation(const std::string& keyPath, double fromVal,
                                                                 double toVal, double b, double d) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    if (!std::isnan(fromVal)) a->setFromValue(fromVal);
    if (!std::isnan(toVal)) a->setToValue(toVal);
    a->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault));
    a->setBeginTime(b);
    a->setDuration(d);
    a->setRemovedOnCompletion(false);
    a->setFillMode(kCAFillModeForwards);
    return a;
}

AnimationPtr PPViewCategory::instantNoAnimation(UIView& view, int stage, double b, double d) {
    const double value = stage == 2 ? 0.0 : maxOpacityOf(view);
    return buildAnimation("opacity", value, value, b, d);
}

AnimationPtr PPViewCategory::instantLRAnimation(UIView& view, int stage, double b, double d) {
    const double w = view.bounds().size.width, cx = view.center().x;
    if (stage == 2) return groupedMove(view, stage, "position.x", cx, superBoundsSize(view).width + w / 2, b, d);
    return groupedMove(view, stage, "position.x", -w / 2, cx, b, d);
}

AnimationPtr PPViewCategory::instantRLAnimation(UIView& view, int stage, double b, double d) {
    const double w = view.bounds().size.width, cx = view.center().x;
    if (stage == 2) return groupedMove(view, stage, "position.x", cx, -w / 2, b, d);
    return groupedMove(view, stage, "position.x", superFrameSize(view).width + view.frame().size.width / 2, cx, b, d);
}

AnimationPtr PPViewCategory::instantBTAnimation(UIView& view, int stage, double b, double d) {
    const double h = view.bounds().size.height, cy = view.center().y;
    if (stage == 2) return groupedMove(view, stage, "position.y", cy, -h / 2, b, d);
    return groupedMove(view, stage, "position.y", superFrameSize(view).height + view.frame().size.height / 2, cy, b,
                       d);
}

AnimationPtr PPViewCategory::instantTBAnimation(UIView& view, int stage, double b, double d) {
    const double h = view.bounds().size.height, cy = view.center().y;
    if (stage == 2) return groupedMove(view, stage, "position.y", cy, superBoundsSize(view).height + h / 2, b, d);
    return groupedMove(view, stage, "position.y", -h / 2, cy, b, d);
}

AnimationPtr PPViewCategory::instantSmallBigAnimation(UIView& view, int stage, double b, double d) {
    return groupedMove(view, stage, "transform.scale", 0.1, 1, b, d);
}

AnimationPtr PPViewCategory::instantBigSmallAnimation(UIView& view, int stage, double b, double d) {
    return groupedMove(view, stage, "transform.scale", 2.0, 1, b, d);
}

AnimationPtr PPViewCategory::instantFadeAnimation(UIView& view, int stage, double b, double d) {
    return createOpacityAnimation(view, b, d, stage == 2);
}

AnimationPtr PPViewCategory::instantFlickerAnimation(UIView& view, int stage, double b, double d) {
    if (stage != 2) return flicker(view, d);
    return createAnimaGroupWithAnimas({flicker(view, d), createOpacityAnimation(view, d - 0.001, 0.001, true)}, b, d);
}

AnimationPtr PPViewCategory::instantClockwiseRotateAnimation(UIView& view, int stage, double b, double d,
                                                             bool reverse) {
    auto rotation = raw("transform.rotation", 0);
    rotation->setDuration(d);
    rotation->setToValue(reverse ? -kTwoPi : kTwoPi);
    auto scale = stage == 2 ? buildAnimation("transform.scale", 1.0, 0.1, 0, d)
                            : buildAnimation("transform.scale", 0.1, 1.0, 0, d);
    return createAnimaGroupWithAnimas({scale, rotation, createOpacityAnimation(view, 0, d, stage == 2)}, b, d);
}

AnimationPtr PPViewCategory::baseNoAnimation(UIView& view, double b, double d) {
    const double max = maxOpacityOf(view);
    return buildAnimation("opacity", max, max, b, d);
}

AnimationPtr PPViewCategory::baseFlickerAnimation(UIView& view, double b, double d, double p) {
    auto a = raw("opacity", b);
    a->setFromValue(maxOpacityOf(view));
    a->setToValue(0.0);
    repeating(*a, d, p);
    a->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    a->setAutoreverses(true);
    a->setFillMode(kCAFillModeForwards);
    a->setRemovedOnCompletion(false);
    return a;
}

AnimationPtr PPViewCategory::baseRotateYAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.rotation.y", 0.0, kTwoPi, false, b, d, p);
}

AnimationPtr PPViewCategory::baseRotateXAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.rotation.x", 0.0, kTwoPi, false, b, d, p);
}

AnimationPtr PPViewCategory::baseSwingAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.rotation.z", -0.5, 0.5, true, b, d, p);
}

AnimationPtr PPViewCategory::baseBottomPendulumAnimation(UIView& view, double b, double d, double p) {
    return basePendulumAnimation(view, b, d, p, {0.5, 0});
}

AnimationPtr PPViewCategory::baseTopPendulumAnimation(UIView& view, double b, double d, double p) {
    return basePendulumAnimation(view, b, d, p, {0.5, 1});
}

AnimationPtr PPViewCategory::basePendulumAnimation(UIView& view, double b, double d, double p, CGPoint anchor) {
    auto a = cycling("transform.rotation", static_cast<double>(static_cast<float>(M_PI / 4)),
                     static_cast<double>(static_cast<float>(-M_PI / 4)), true, b, d, p);
    const CALayerPtr& layer = view.layer();
    const CGSize size = layer->bounds().size;
    layer->setAnchorPoint(anchor);
    layer->setPosition({size.width * anchor.x, size.height * anchor.y});
    return a;
}

AnimationPtr PPViewCategory::baseClockwiseRotateAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.rotation", std::nullopt, kTwoPi, false, b, d, p);
}

AnimationPtr PPViewCategory::baseCounterclockwiseRotateAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.rotation", std::nullopt, -kTwoPi, false, b, d, p);
}

AnimationPtr PPViewCategory::baseHeartbeatAnimation(UIView&, double b, double d, double p) {
    return cycling("transform.scale", std::nullopt, 0.5, true, b, d, p);
}

AnimationPtr PPViewCategory::baseVerticalShakeAnimation(UIView& view, double b, double d, double p) {
    return cycling("position.y", 0.0, view.frame().size.height, true, b, d, p);
}

AnimationPtr PPViewCategory::baseHorizontalShakeAnimation(UIView& view, double b, double d, double p) {
    return cycling("position.x", 0.0, view.frame().size.width, true, b, d, p);
}

AnimationPtr PPViewCategory::baseTBSpringAnimation(UIView& view, double b, double d, double p) {
    return cycling("position.y", 0.0, view.frame().size.height / 2, false, b, d, p);
}

AnimationPtr PPViewCategory::baseSpringAnimation(UIView& view, double b, double, double) {
    auto a = CASpringAnimation::animationWithKeyPath("position");
    a->damping = 2;
    a->stiffness = 10;
    a->mass = 1;
    a->initialVelocity = 10;
    const CGPoint position = view.layer()->position();
    a->setFromValue(position);
    a->setToValue(CGPoint{position.x, position.y - 20});
    a->setDuration(a->settlingDuration());
    a->setBeginTime(b);
    return a;
}

void PPViewCategory::reverseDir(QNThreeAnimasProperty& record) {
    record.setInAnimaType(reverseInstantAnimasDir(record.inAnimaType()));
    record.setOutAnimaType(reverseInstantAnimasDir(record.outAnimaType()));
    record.setOverallAnimaType(reverseOverallAnimasDir(record.overallAnimaType()));
}

long PPViewCategory::reverseInstantAnimasDir(long type) {
    switch (type) {
        case QNAnimaTypeBottomTop: return QNAnimaTypeTopBottom;
        case QNAnimaTypeTopBottom: return QNAnimaTypeBottomTop;
        case QNAnimaTypeClockwiseRotate: return QNAnimaTypeCounterclockwiseRotate;
        case QNAnimaTypeCounterclockwiseRotate: return QNAnimaTypeClockwiseRotate;
        default: return type;
    }
}

long PPViewCategory::reverseOverallAnimasDir(long type) {
    switch (type) {
        case QNAnimaTypeOverallBottomPendulum: return QNAnimaTypeOverallTopPendulum;
        case QNAnimaTypeOverallTopPendulum: return QNAnimaTypeOverallBottomPendulum;
        case QNAnimaTypeOverallClockwiseRotate: return QNAnimaTypeOverallCounterclockwiseRotate;
        case QNAnimaTypeOverallCounterclockwiseRotate: return QNAnimaTypeOverallClockwiseRotate;
        default: return type;
    }
}
