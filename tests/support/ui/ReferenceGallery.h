#pragma once
// Reference images for the component galleries. A gallery entry is a window
// holding one component in one state; it is captured at 1x, 2x and 3x and
// each capture is compared with a committed PNG, <folder>/<name>@<n>x.png,
// within a mean difference per colour channel (0-255). With
// QUILLON_UPDATE_REFERENCES=1 (scripts/update-references) the captures are
// written as the new references instead. A capture that differs is saved
// beside the test's working folder (gallery-actual/) for a look.
//
// At every scale each entry also gets the layout check: every visible
// one-line label (titles of buttons included) fits its bounds when measured
// at that scale, unless the test named it as cut short on purpose.
#include "platform/animation/AVPlayerLayer.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CAMediaClockHold.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace quillon::test {

inline std::filesystem::path sourcePath(const std::string& relative) {
    const char* root = std::getenv("QUILLON_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / relative;
}

inline bool updatingReferences() {
    const char* update = std::getenv("QUILLON_UPDATE_REFERENCES");
    return update && *update && std::strcmp(update, "0") != 0;
}

// Animations that repeat for ever (spinners) stop, so a capture does not
// depend on the wall clock; the layer shows its model state.
inline void stopEndlessAnimations(CALayer& layer) {
    for (const std::string& key : layer.animationKeys())
        if (auto animation = layer.animationForKey(key); animation && animation->repeatCount() > 1000)
            layer.removeAnimationForKey(key);
    for (const auto& sublayer : layer.sublayers()) stopEndlessAnimations(*sublayer);
}

// Whether every shown player layer under `layer` whose player has an item
// that has not failed shows a frame.
inline bool playersShowFrames(const CALayer& layer) {
    if (layer.isHidden()) return true;
    if (auto* playerLayer = dynamic_cast<const AVPlayerLayer*>(&layer)) {
        const auto& player = playerLayer->player();
        if (player && player->currentItem() && player->currentItem()->status() != AVPlayerItemStatusFailed &&
            !playerLayer->isReadyForDisplay())
            return false;
    }
    for (const auto& sublayer : layer.sublayers())
        if (!playersShowFrames(*sublayer)) return false;
    return true;
}

// A player decodes its first frame in the background, later on a busy machine:
// the capture waits until each player says it shows one. The wait is a hang
// guard of minutes, not a timing; on its expiry the comparison tells.
inline void waitForPlayerFrames(UIDriver& driver) {
    driver.runUntil([&] { return playersShowFrames(*driver.window()->layer()); }, 180);
}

// Labels shown in `view`'s tree that are cut short at `scale`, by their text.
inline void collectTruncatedLabels(const UIView& view, double scale, const std::set<std::string>& allowed,
                                   std::vector<std::string>& out) {
    if (view.isHidden() || view.alpha() <= 0.01) return;
    if (auto* label = dynamic_cast<const UILabel*>(&view))
        if (!allowed.count(label->text()) && (label->isTextTruncatedAtScale(scale) || label->wasTruncatedWhenDrawn()))
            out.push_back(label->text());
    for (const auto& subview : view.subviews()) collectTruncatedLabels(*subview, scale, allowed, out);
}

struct ImageDifference {
    bool sameSize = false;
    double mean = 0;
    int largest = 0;
};

inline ImageDifference compareWithReference(const std::shared_ptr<CVPixelBuffer>& capture, const CGImage& reference) {
    ImageDifference d;
    if (!capture || capture->width() != reference.width() || capture->height() != reference.height()) return d;
    d.sameSize = true;
    const uint8_t* base = static_cast<const uint8_t*>(capture->baseAddressOfPlane(0));
    const size_t stride = capture->bytesPerRowOfPlane(0);
    double sum = 0;
    for (size_t y = 0; y < reference.height(); ++y)
        for (size_t x = 0; x < reference.width(); ++x)
            for (size_t c = 0; c < 3; ++c) {
                const int a = base[y * stride + x * 4 + c];
                const int b = reference.data()[y * reference.bytesPerRow() + x * 4 + c];
                sum += std::abs(a - b);
                d.largest = std::max(d.largest, std::abs(a - b));
            }
    d.mean = sum / (3.0 * reference.width() * reference.height());
    return d;
}

// One gallery entry: the layout check and the reference comparison at 1x, 2x and 3x.
inline void expectGalleryEntry(UIDriver& driver, const std::string& name, const std::filesystem::path& folder,
                               const std::set<std::string>& cutOnPurpose = {}, double maxMeanDifference = 1.0) {
    SCOPED_TRACE("gallery entry " + name);
    driver.step();
    waitForPlayerFrames(driver);
    stopEndlessAnimations(*driver.window()->layer());
    for (int scale = 1; scale <= 3; ++scale) {
        // Measured at this scale, and as drawn at this scale.
        auto capture = driver.snapshot(scale);
        std::vector<std::string> truncated;
        collectTruncatedLabels(*driver.window(), scale, cutOnPurpose, truncated);
        for (const std::string& text : truncated) ADD_FAILURE() << '"' << text << "\" is cut short at " << scale << "x";

        const std::string file = name + "@" + std::to_string(scale) + "x.png";
        if (updatingReferences()) {
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(driver.saveScreenshot(folder / file, scale)) << file;
            continue;
        }
        auto reference = UIImage::imageWithContentsOfFile(folder / file);
        if (!reference || !reference->CGImage()) {
            ADD_FAILURE() << "no reference image " << (folder / file) << " (scripts/update-references makes it)";
            continue;
        }
        ImageDifference d = compareWithReference(capture, *reference->CGImage());
        // A picture made in the background (a thumbnail, a waveform) may
        // show a little later on a busy machine: a capture that differs is
        // taken again over a few seconds of the app's clock before it counts.
        for (int retry = 0; retry < 20 && !(d.sameSize && d.mean <= maxMeanDifference); ++retry) {
            driver.advance(0.25);
            stopEndlessAnimations(*driver.window()->layer());
            d = compareWithReference(driver.snapshot(scale), *reference->CGImage());
        }
        // That work runs on other threads, at the machine's pace: with the
        // app's clock held, so that nothing else moves on, the loop turns
        // until it has come in. A hang guard, not a timing.
        if (!(d.sameSize && d.mean <= maxMeanDifference)) {
            const CAMediaClockHeld held;
            for (int wait = 0; wait < 60 && !(d.sameSize && d.mean <= maxMeanDifference); ++wait) {
                driver.runUntil([] { return false; }, 0.5);
                d = compareWithReference(driver.snapshot(scale), *reference->CGImage());
            }
        }
        const bool matches = d.sameSize && d.mean <= maxMeanDifference;
        EXPECT_TRUE(matches) << file << ": mean difference " << d.mean << " (largest " << d.largest << ", allowed mean "
                             << maxMeanDifference << ")" << (d.sameSize ? "" : ", sizes differ");
        if (!matches) {
            std::filesystem::create_directories("gallery-actual");
            driver.saveScreenshot(std::filesystem::path("gallery-actual") / file, scale);
        }
    }
}

}  // namespace quillon::test
