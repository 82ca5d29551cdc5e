/*
 * Checks view geometry, hit testing, tree order and autoresizing on small hierarchies, without
 * drawing anything. Each test builds its own tree, changes one view at a time and compares exact
 * frames or view pointers, so later expectations in a test depend on the calls before them. Points
 * that pass through a rotation are compared with a tolerance of 1e-9, because a rotation by M_PI /
 * 2 is not exact in floating point.
 */
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ViewHierarchy, FrameAccessorsTreatXAndYAsTheCentre) {
    auto view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
    // Half the size is added to the origin: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_DOUBLE_EQ(view->x(), 60);
    EXPECT_DOUBLE_EQ(view->y(), 45);
    EXPECT_DOUBLE_EQ(view->left(), 10);
    EXPECT_DOUBLE_EQ(view->bottom(), 70);
    // Moving the centre keeps the size, so the origin becomes 0 - 100 / 2 = -50.
    view->setX(0);
    EXPECT_EQ(view->frame(), CGRectMake(-50, 20, 100, 50));
    // The right edge also moves the view rather than stretching it: 200 - 100 = 100. Changing the
    // height then keeps the top at 20.
    view->setRight(200);
    view->setHeight(10);
    EXPECT_EQ(view->frame(), CGRectMake(100, 20, 100, 10));
}

TEST(ViewHierarchy, HitTestingFollowsTransformsAndSkipsHiddenOrInertViews) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 200));
    auto rotated = std::make_shared<UIView>(CGRectMake(50, 50, 100, 20));
    rotated->setTransform(CGAffineTransformMakeRotation(M_PI / 2));  // now 20 wide and 100 tall about (100, 60)
    window->addSubview(rotated);
    auto child = std::make_shared<UIView>(CGRectMake(0, 0, 10, 20));  // the rotated view's left end
    rotated->addSubview(child);

    // In the rotated view's own coordinates this is (10, 10), just past the child's right edge at
    // 10, so the parent is hit and not the child.
    EXPECT_EQ(window->hitTest({100, 20}, nullptr), rotated) << "inside only after the turn";
    EXPECT_EQ(window->hitTest({60, 60}, nullptr), window) << "inside only before the turn";
    EXPECT_EQ(window->hitTest({100, 14}, nullptr), child);
    // The point lies 46 above the centre (100, 60). Turned back, that is 46 left of the local
    // centre (50, 10), which gives (4, 10).
    const CGPoint inChild = window->convertPointToView({100, 14}, child.get());
    EXPECT_NEAR(inChild.x, 4, 1e-9);
    EXPECT_NEAR(inChild.y, 10, 1e-9);
    // A null target stands for window coordinates, so this must undo the conversion above.
    const CGPoint back = child->convertPointToView(inChild, nullptr);
    EXPECT_NEAR(back.x, 100, 1e-9);
    EXPECT_NEAR(back.y, 14, 1e-9);

    child->setUserInteractionEnabled(false);
    EXPECT_EQ(window->hitTest({100, 14}, nullptr), rotated);
    rotated->setHidden(true);
    EXPECT_EQ(window->hitTest({100, 14}, nullptr), window);
}

TEST(ViewHierarchy, SubviewOrderMatchesLayerOrderAndRemovalClearsTheSuperview) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>(), c = std::make_shared<UIView>();
    root->addSubview(a);
    root->addSubview(b);
    // The order goes from a, b to c, a, b, and bringing c to the front makes it a, b, c.
    root->insertSubviewBelow(c, a);
    root->bringSubviewToFront(c);
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], a);
    EXPECT_EQ(root->subviews()[2], c);
    EXPECT_EQ(root->layer()->sublayers()[2], c->layer());
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(root->layer()->sublayers().size(), 2u);
    b->setTag(7);
    // b now sits two levels below root, so the tag search has to go deeper than the direct
    // subviews.
    c->addSubview(b);
    EXPECT_EQ(root->viewWithTag(7), b);
}

TEST(ViewHierarchy, AutoresizingFollowsTheSuperview) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto fill = std::make_shared<UIView>(CGRectMake(10, 10, 80, 80));
    fill->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto pinned = std::make_shared<UIView>(CGRectMake(90, 0, 10, 10));
    pinned->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    root->addSubview(fill);
    root->addSubview(pinned);
    // The root grows by 100 and 50. The flexible sizes take up all of it, 80 + 100 and 80 + 50,
    // while the flexible left margin moves the pinned view from 90 to 190 at its old size.
    root->setFrame(CGRectMake(0, 0, 200, 150));
    EXPECT_EQ(fill->frame(), CGRectMake(10, 10, 180, 130));
    EXPECT_EQ(pinned->frame(), CGRectMake(190, 0, 10, 10));
}

}  // namespace
