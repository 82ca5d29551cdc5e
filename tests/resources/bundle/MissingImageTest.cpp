/*
 * Checks that looking up an image the bundle lacks yields one shared, flagged placeholder and a
 * single line on stderr, while an image the bundle holds carries no flag.
 */
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

namespace {

TEST(MissingBundleImage, ANameTheBundleLacksGivesAFlaggedMagentaPlaceholder) {
    testing::internal::CaptureStderr();
    UIImagePtr first = UIImage::imageNamed("no_such_image");
    UIImagePtr second = UIImage::imageNamed("no_such_image");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isMissingPlaceholder());
    EXPECT_EQ(first, second);
    // Exact equality also proves that the second lookup adds no line of its own.
    EXPECT_EQ(log, "missing bundle image \"no_such_image\"\n");
    EXPECT_EQ(first->size().width, 30);
    EXPECT_EQ(first->size().height, 30);
    // Magenta between the cross's arms, opaque.
    EXPECT_EQ(first->CGImage()->pixelAt(30, 10), 0xFFFF00FFu);

    UIImagePtr present = UIImage::imageNamed("btn_play");
    ASSERT_TRUE(present);
    EXPECT_FALSE(present->isMissingPlaceholder());
}

}  // namespace
