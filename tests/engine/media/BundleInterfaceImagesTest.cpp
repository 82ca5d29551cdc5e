/*
 * Loads each interface image by name and checks its scale, its size in points and the alpha of its
 * pixels. No colours are compared: clear corners stand for a clear background, and a minimum share
 * of opaque pixels shows that something was drawn. The assertions on the image and its pixels end
 * the whole test at the first failure, and the trace then names the icon.
 */
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

namespace {

// The generated interface images, found by name at the screen's scale, at
// their size in points, drawn on a clear background and not left blank.
TEST(BundleInterfaceImages, EveryIconIsFoundAtItsSizeOnAClearBackground) {
    struct Case {
        const char* name;
        double width;
        double height;
    };
    const Case cases[] = {
        {"accessoryGray", 8, 13},  {"btn_play", 30, 30},     {"btn_pause", 30, 30},
        {"cancelIcon", 30, 30},    {"doneIcon", 30, 30},     {"color_non", 32, 32},
        {"btn_p_color", 30, 30},   {"btn_p_pic", 30, 30},    {"btn_p_close", 30, 30},
        {"btn_anima_in", 30, 30},  {"btn_anima_overall", 30, 30}, {"btn_anima_out", 30, 30},
        {"img_anima_type_None", 40, 40},
        {"img_anima_type_LeftRight", 40, 40},
        {"img_anima_type_RightLeft", 40, 40},
        {"img_anima_type_BottomTop", 40, 40},
        {"img_anima_type_TopBottom", 40, 40},
        {"img_anima_type_SmallBig", 40, 40},
        {"img_anima_type_BigSmall", 40, 40},
        {"img_anima_type_Fade", 40, 40},
        {"img_anima_type_Flicker", 40, 40},
        {"img_anima_type_ClockwiseRotate", 40, 40},
        {"img_anima_type_CounterclockwiseRotate", 40, 40},
        {"img_anima_type_VerticalRotate", 40, 40},
        {"img_anima_type_HorizontalRotate", 40, 40},
        {"img_anima_type_Swing", 40, 40},
        {"img_anima_type_BottomPendulum", 40, 40},
        {"img_anima_type_TopPendulum", 40, 40},
        {"img_anima_type_Heartbeat", 40, 40},
        {"img_anima_type_VerticalShake", 40, 40},
        {"img_anima_type_HorizontalShake", 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIImagePtr image = UIImage::imageNamed(c.name);
        ASSERT_TRUE(image);
        EXPECT_DOUBLE_EQ(image->scale(), UIGraphicsMainScreenScale());
        EXPECT_DOUBLE_EQ(image->size().width, c.width);
        EXPECT_DOUBLE_EQ(image->size().height, c.height);

        const CGImageRef pixels = image->uprightCGImage();
        ASSERT_TRUE(pixels);
        // Alpha is the last of a pixel's 4 bytes, and rows are stepped by bytesPerRow because they
        // may be padded.
        auto alphaAt = [&](size_t x, size_t y) { return pixels->data()[y * pixels->bytesPerRow() + 4 * x + 3]; };
        const size_t right = pixels->width() - 1, bottom = pixels->height() - 1;
        // The bytes are unsigned and add up as int, so the sum is 0 only if all four corners are
        // fully clear.
        EXPECT_EQ(alphaAt(0, 0) + alphaAt(right, 0) + alphaAt(0, bottom) + alphaAt(right, bottom), 0);
        size_t opaque = 0;
        for (size_t y = 0; y <= bottom; ++y)
            for (size_t x = 0; x <= right; ++x) opaque += alphaAt(x, y) == 255;
        // More than one pixel in twenty must be fully opaque; a picture of 30 x 30 pixels needs
        // over 45 of its 900.
        EXPECT_GT(opaque, pixels->width() * pixels->height() / 20);
    }
}

}  // namespace
