// Every interface image the screens name: found by name at @2x and @3x with
// the point size of the view that shows it, with alpha and something drawn.
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A group of names that share one size in points. Names may be given with or without .png, as the
// screens use them.
struct Expected {
    std::vector<std::string> names;
    double width;
    double height;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its names are counted by the test below, which has to be updated along with it.
const std::vector<Expected>& expectedImages() {
    static const std::vector<Expected> table = {
        {{"tools_info.png", "tools_trim.png", "tools_crop.png", "tools_splice.png", "tools_splice_plus.png",
          "tools_text.png", "tools_pixelate.png", "tools_pixelate_plus.png", "tools_filter.png", "tools_tuner.png",
          "tools_audio.png", "tools_dub.png", "tools_rate.png", "tools_reverse.png", "tools_zoom.png",
          "tools_rotate.png", "tools_rotate_3D.png", "tools_compress.png", "tools_capture.png", "tools_gif.png",
          "tools_pip.png", "tools_border.png", "tools_sticker.png", "tools_dyn_sticker.png", "tools_collage.png",
          "tools_paint.png", "tools_bling.png", "tools_particle.png", "tools_replay.png", "tools_magnifier.png",
          "tools_distortion.png", "tools_mirror.png", "tools_blend.png", "tools_erase.png", "tools_chromakey.png"},
         64, 64},
        {{"backIcon", "btn_list", "btn_background", "btn_frames_rand", "btn_sort_ascend", "btn_sort_descend",
          "btn_more", "btn_delete", "btn_resize", "btn_p_pic_s", "btn_zoomIn", "btn_zoomOut2"},
         30, 30},
        {{"settingIcon", "img_compress", "btn_trans_no", "btn_trans_has"}, 40, 40},
        {{"ico_l.png", "ico_r.png"}, 80, 100},
        {{"IconShare"}, 60, 60},
        {{"saveIcon", "shareIcon", "redoIcon", "workspaceIcon", "homeIcon"}, 44, 44},
        {{"leftArrow_white", "rightArrow_white"}, 10, 16},
        {{"trimType_end", "trimType_center"}, 40, 20},
        {{"rotate_cw", "rotate_ccw", "rotate_vFlip", "rotate_hFlip", "btn_add", "btn_ratio0x0", "btn_ratio1x1",
          "btn_ratio4x3", "btn_ratio3x4", "btn_ratio16x9", "btn_ratio9x16", "btn_ratio5x4", "btn_ratio4x5",
          "btn_ratio3x2", "btn_ratio2x3"},
         36, 36},
        {{"btn_blurHandler_1", "btn_blurHandler_2"}, 40, 60},
        {{"img_location", "btn_chromaPicker"}, 20, 20},
        {{"img_slash_red"}, 33, 33},
        {{"anchor_on", "anchor_off"}, 20, 30},
        {{"btn_vid_preview"}, 45, 45},
        {{"btn_time", "btn_opacity", "btn_anima_ico", "btn_copy", "btn_trash", "btn_color", "btn_speed",
          "btn_strength", "btn_pencil", "btn_eraser", "btn_undo", "btn_redo", "btn_move_border", "btn_move_asset",
          "btn_vol_audio", "btn_vol_video", "btn_vol_no", "btn_shapes", "btn_image", "btn_video",
          "btn_vid_preview_big", "btn_filters", "btn_position", "btn_blend_add", "btn_blend_opacity", "btn_blend_a",
          "btn_blend_b", "btn_mirror_left", "btn_mirror_right", "btn_mirror_top", "btn_mirror_bottom",
          "btn_mirror_boundary", "btn_bling_streakCount", "btn_bling_rotate", "btn_bling_streakIntensity",
          "btn_bling_spotIntensity", "btn_bling_hlThreshold", "btn_bling_color", "btn_bling_gray", "btn_blurInvert_1",
          "btn_blurInvert_2", "btn_location_tl", "btn_location_tr", "btn_location_bl", "btn_location_br",
          "btn_location_move", "btn_p_templ", "btn_p_tex", "btn_p_motion", "btn_loop", "btn_frames",
          "btn_play_gray25", "btn_pause_gray25", "btn_zoomout", "btn_rotate_x", "btn_rotate_y", "btn_rotate_z",
          "btn_rotate_reset", "btn_cut", "btn_microphone", "btn_audio_pitch", "btn_audio_distort", "btn_audio_reverb",
          "text_edit", "text_font", "text_border", "text_stroke", "text_shadow", "text_align_left",
          "text_align_center", "text_align_right"},
         27, 27},
    };
    return table;
}

std::string fileFor(std::string name, int scale) {
    if (name.ends_with(".png")) name.resize(name.size() - 4);
    return name + "@" + std::to_string(scale) + "x.png";
}

// Fraction of pixels with any coverage, and of fully transparent ones.
std::pair<double, double> coverage(const CGImage& image) {
    size_t covered = 0, clear = 0;
    for (size_t y = 0; y < image.height(); ++y) {
        for (size_t x = 0; x < image.width(); ++x) {
            // A pixel falls into exactly one of the two counts, so the fractions add up to 1.
            // Partly transparent pixels count as covered.
            const uint32_t alpha = image.pixelAt(x, y) >> 24;
            covered += alpha > 0;
            clear += alpha == 0;
        }
    }
    const double total = double(image.width() * image.height());
    return {covered / total, clear / total};
}

// Checks each name in two ways: through the lookup by name, which must report the size in points,
// and through the files for both scales, whose pixels are measured. Loading the files by path is
// what makes sure that both exist, since a single lookup by name returns one image.
TEST(InterfaceImages, EveryNameResolvesAtBothScalesWithItsPointSize) {
    size_t count = 0;
    const std::string bundle = NSBundle::mainBundle().bundlePath().string();
    for (const Expected& group : expectedImages()) {
        for (const std::string& name : group.names) {
            ++count;
            UIImagePtr named = UIImage::imageNamed(name);
            // A missing image ends the test here, since its size is read on the next line.
            ASSERT_TRUE(named) << name;
            EXPECT_EQ(named->size().width, group.width) << name;
            EXPECT_EQ(named->size().height, group.height) << name;
            for (int scale : {2, 3}) {
                UIImagePtr image = UIImage::imageWithContentsOfFile(bundle + "/" + fileFor(name, scale));
                ASSERT_TRUE(image) << fileFor(name, scale);
                const CGImage& pixels = *image->CGImage();
                // Points times scale gives the pixels: a 64 point tile is 128 wide at 2 and 192 at
                // 3, and a 27 point button is 54 and 81. The sizes are whole numbers, so the
                // conversion from double loses nothing.
                EXPECT_EQ(pixels.width(), size_t(group.width * scale)) << name;
                EXPECT_EQ(pixels.height(), size_t(group.height * scale)) << name;
                const auto [covered, clear] = coverage(pixels);
                // For a 27 point button at scale 2, with 54 x 54 = 2916 pixels, this asks for at
                // least 88 covered ones. It is low enough for thin line drawings.
                EXPECT_GT(covered, 0.03) << fileFor(name, scale) << " is nearly blank";
                // Tool tiles and the app icon are full-bleed squares, clear only in their rounded corners.
                const bool tile = name.starts_with("tools_") || name == "IconShare";
                // A tile at scale 2 has 16384 pixels and needs at least 164 clear ones, which its
                // corners supply. Other images must leave more than a fifth clear, so an icon
                // saved on a solid background fails.
                EXPECT_GT(clear, tile ? 0.01 : 0.2) << fileFor(name, scale) << " has no transparency";
            }
        }
    }
    // The 35 are the tool tiles and the 122 the names in the other groups. The total guards
    // against a name being dropped from the table unnoticed, and a name listed twice would be
    // counted twice.
    EXPECT_EQ(count, 35u + 122u);
}

}  // namespace
