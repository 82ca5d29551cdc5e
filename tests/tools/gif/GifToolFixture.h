#pragma once
// The GIF tool opened from its workspace tile on stamped library clips, with
// helpers to wait for its import, release its sliders, write the GIF and read
// frame stamps back from frame files and GIFs.
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/UIImage.h"
#include "shell/share/QNGifShareVC.h"
#include "tools/timeline/gif/QNConvertGifVC.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

class GifToolTest : public ConversionToolFixture {
protected:
    std::shared_ptr<QNConvertGifVC> openGif(const std::shared_ptr<AVAsset>& source) {
        auto tool = tapToolTile<QNConvertGifVC>(source, "QNConvertGifVC");
        if (!tool) return nullptr;
        EXPECT_TRUE(driver->runUntil([&] { return !tool->isImporting(); }, 120)) << ProgressHUD::status();
        driver->advance(0.1);
        return tool;
    }
    static void release(ValueTrackingSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    // Done tapped on the tool on show; the new result screen, once pushed.
    std::shared_ptr<QNGifShareVC> writeGif(QNConvertGifVC& tool) {
        EXPECT_EQ(navigation().topViewController(), tool.shared_from_this()) << "Done is not on show";
        const auto before = navigation().topViewController();
        driver->tap(*tool.doneButton());
        EXPECT_TRUE(driver->runUntil(
            [&] {
                const auto top = navigation().topViewController();
                return (top != before && std::dynamic_pointer_cast<QNGifShareVC>(top) != nullptr) ||
                       presentedAlert() != nullptr;
            },
            120));
        if (auto alert = presentedAlert()) ADD_FAILURE() << "alert: " << alert->message();
        driver->advance(0.2);
        return std::dynamic_pointer_cast<QNGifShareVC>(navigation().topViewController());
    }
    // The stamp of an upright picture of the stamped clip at 160x90.
    static int stampOf(const CGImageRef& image) {
        return image ? readFrameStamp(PPImageUtils::pixelBufferFromCGImage(image)) : -1;
    }
    static std::vector<int> stampsOfFiles(const std::vector<std::string>& paths) {
        std::vector<int> stamps;
        for (const auto& path : paths) {
            auto image = UIImage::imageWithContentsOfFile(path);
            stamps.push_back(image ? stampOf(image->uprightCGImage()) : -1);
        }
        return stamps;
    }
    static std::vector<int> stampsOfGif(GifAnimation& animation) {
        std::vector<int> stamps;
        for (size_t i = 0; i < animation.frameCount(); ++i) stamps.push_back(stampOf(animation.frameImage(i)));
        return stamps;
    }
    // The frame shown at each import time of a clip at `fps`: times advanced
    // by repeated addition of 0.1 and cut to the source's time scale.
    static std::vector<int> expectedStamps(double seconds, double timeScale, int fps) {
        std::vector<int> stamps;
        const auto scale = static_cast<int64_t>(timeScale);
        double t = 0;
        do {
            const auto value = static_cast<int64_t>(t * static_cast<double>(scale));
            stamps.push_back(static_cast<int>(value * fps / scale));
            t += 0.1;
        } while (t <= seconds);
        return stamps;
    }
    // Mean absolute difference per channel between two pictures of one size.
    static double meanDifference(const CGImageRef& a, const CGImageRef& b) {
        if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 255;
        double sum = 0;
        const size_t count = a->width() * a->height() * 4;
        for (size_t i = 0; i < count; ++i) {
            if (i % 4 == 3) continue;
            sum += std::abs(int(a->data()[i]) - int(b->data()[i]));
        }
        return sum / (count * 3 / 4);
    }
    std::vector<std::filesystem::path> partialFilesIn(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> partial;
        for (const auto& file : filesIn(folder))
            if (file.filename().string().find(kTemporaryFileMarker) != std::string::npos) partial.push_back(file);
        return partial;
    }
};

}  // namespace quillon::test
