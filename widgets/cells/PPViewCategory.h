#pragma once
// The app's additions to every view: rendering a view into an image, a layer
// shadow, the screens a view belongs to, shrink-to-fit for a tree of labels,
// the colour at a point and the rotation angle; and the overlay animation
// builder, which turns a
// QNThreeAnimasProperty record into one Core Animation group (entrance,
// whole span, exit) on the view's layer and leaves the layer paused at speed 0.
// The preview then scrubs the layer through its timeOffset; the export sets
// timeOffset 0 and speed 1 and builds with absolute times and the
// reverse-direction flag (its layer tree is y-up). Main thread only.
//
// The record attached to a view (threeAnimasProperty) is the view's own copy;
// the build writes its duration and direction adjustments into the caller's record.
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <memory>
#include <string>
#include <vector>

class CAAnimation;
class CAAnimationGroup;
class CABasicAnimation;
class UIColor;
class UIImage;
class UIView;
class UIViewController;
struct CGPoint;
struct CGSize;

class PPViewCategory {
public:
    using AnimationPtr = std::shared_ptr<CAAnimation>;

    // The view's layer (as at its own origin, untransformed) drawn into an
    // image of its bounds size at the screen's scale; nil when nothing can be drawn.
    static std::shared_ptr<const UIImage> imageByRenderingView(UIView& view);
    // The layer's shadow; a corner radius other than 0 would round the shadow's
    // outline, which the layers here do not offer: the shadow follows the layer.
    static void addShadow(UIView& view, CGSize offset, double radius, const std::shared_ptr<const UIColor>& color,
                          double opacity, double cornerRadius);
    // The key window's root controller, followed up its chain of presented controllers.
    static std::shared_ptr<UIViewController> appRootViewController(const UIView& view);
    // The first controller on the responder chain after the view; nil at a window or the chain's end.
    static UIViewController* appViewController(const UIView& view);
    // Every label in the tree below (not inside labels) shrinks to fit, down to half size.
    static void adjustsFontSizeToFitWidthForSubviews(UIView& view);
    // The premultiplied colour the view draws at `point` (its own coordinates).
    static std::shared_ptr<const UIColor> colorOfPoint(UIView& view, CGPoint point);
    // atan2(b, a) of the view's transform, in radians.
    static double getAngleOfView(const UIView& view);

    static QNThreeAnimasPropertyPtr threeAnimasProperty(const UIView& view);
    // Attaches a copy (nil detaches).
    static void setThreeAnimasProperty(UIView& view, const QNThreeAnimasPropertyPtr& record);

    static void refreshAnimation(const std::shared_ptr<UIView>& view, const QNThreeAnimasPropertyPtr& record,
                                 bool reverseDir);
    static std::shared_ptr<CAAnimationGroup> buildAnimation(UIView& view, const QNThreeAnimasPropertyPtr& record,
                                                            bool reverseDir);
    static void removeAnimaForKey(UIView& view, const std::string& key);

    static AnimationPtr buildInAnimation(UIView& view, const QNThreeAnimasProperty& record);
    static AnimationPtr buildOverallAnimation(UIView& view, const QNThreeAnimasProperty& record);
    static AnimationPtr buildOutAnimation(UIView& view, const QNThreeAnimasProperty& record);
    // Stage 0 entrance or 2 exit; nil for a type outside 0...10.
    static AnimationPtr createInstantAnimation(UIView& view, int stage, long type, double beginTime, double duration);
    static AnimationPtr createOpacityAnimation(UIView& view, double beginTime, double duration, bool reverse);
    static std::shared_ptr<CAAnimationGroup> createAnimaGroupWithAnimas(const std::vector<AnimationPtr>& animas,
                                                                        double beginTime, double duration);
    // The basic step (default timing, held forwards, not removed). A nil from
    // or to value is given as NaN.
    static std::shared_ptr<CABasicAnimation> buildAnimation(const std::string& keyPath, double fromVal, double toVal,
                                                            double beginTime, double duration);

    // Entrance and exit types.
    static AnimationPtr instantNoAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantLRAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantRLAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantBTAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantTBAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantSmallBigAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantBigSmallAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantFadeAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantFlickerAnimation(UIView& view, int stage, double beginTime, double duration);
    static AnimationPtr instantClockwiseRotateAnimation(UIView& view, int stage, double beginTime, double duration,
                                                        bool reverse);

    // Whole-span types (begin, span, period).
    static AnimationPtr baseNoAnimation(UIView& view, double beginTime, double duration);
    static AnimationPtr baseFlickerAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseRotateYAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseRotateXAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseSwingAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseBottomPendulumAnimation(UIView& view, double beginTime, double duration,
                                                    double durationPerTime);
    static AnimationPtr baseTopPendulumAnimation(UIView& view, double beginTime, double duration,
                                                 double durationPerTime);
    static AnimationPtr basePendulumAnimation(UIView& view, double beginTime, double duration, double durationPerTime,
                                              CGPoint anchorPoint);
    static AnimationPtr baseClockwiseRotateAnimation(UIView& view, double beginTime, double duration,
                                                     double durationPerTime);
    static AnimationPtr baseCounterclockwiseRotateAnimation(UIView& view, double beginTime, double duration,
                                                            double durationPerTime);
    static AnimationPtr baseHeartbeatAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseVerticalShakeAnimation(UIView& view, double beginTime, double duration,
                                                   double durationPerTime);
    static AnimationPtr baseHorizontalShakeAnimation(UIView& view, double beginTime, double duration,
                                                     double durationPerTime);
    static AnimationPtr baseTBSpringAnimation(UIView& view, double beginTime, double duration, double durationPerTime);
    static AnimationPtr baseSpringAnimation(UIView& view, double beginTime, double duration, double durationPerTime);

    // Direction mirroring for the y-up export tree.
    static void reverseDir(QNThreeAnimasProperty& record);
    static long reverseInstantAnimasDir(long type);
    static long reverseOverallAnimasDir(long type);
};
