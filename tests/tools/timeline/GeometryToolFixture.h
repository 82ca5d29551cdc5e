#pragma once
// The geometry tools (Crop, Rotate, Zoom) opened from their workspace tiles
// on stamped library clips, and what their exports are checked by: frames
// compared with the source's upright picture under a pixel mapping.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/ui/UIScrollView.h"

#include <cmath>
#include <functional>

namespace quillon::test {

class GeometryToolFixture : public TimelineToolFixture {
protected:
    // The tool opened from its workspace tile, its player ready to show a frame.
    template <class Tool>
    std::shared_ptr<Tool> openFromTile(const std::shared_ptr<AVAsset>& source, const std::string& vcClassName) {
        auto screen = tapToolTile<Tool>(source, vcClassName);
        if (screen && screen->playerView() && screen->playerView()->playerLayer() && PPVideoUtils::firstVideoTrack(source))
            driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        return screen;
    }

    // Done, then the result screen's file (empty on an alert or no result).
    std::filesystem::path exportFrom(const std::shared_ptr<UIButton>& done) {
        auto result = exportToResult(done);
        return result ? std::filesystem::path(result->videoURL()) : std::filesystem::path();
    }

    // Mean difference per channel between an output frame and the source's
    // upright frame read through `map` (output pixel -> upright source
    // pixel), over a grid of points that map inside the source.
    static double mappedDifference(const CVPixelBufferRef& output, const CVPixelBufferRef& upright,
                                   const std::function<CGPoint(double, double)>& map) {
        const size_t w = CVPixelBufferGetWidth(output), h = CVPixelBufferGetHeight(output);
        const size_t sw = CVPixelBufferGetWidth(upright), sh = CVPixelBufferGetHeight(upright);
        double sum = 0;
        int count = 0;
        for (size_t y = 1; y + 1 < h; y += std::max<size_t>(1, h / 24))
            for (size_t x = 1; x + 1 < w; x += std::max<size_t>(1, w / 24)) {
                const CGPoint s = map(x + 0.5, y + 0.5);
                if (s.x < 1 || s.y < 1 || s.x >= sw - 1 || s.y >= sh - 1) continue;
                const auto p = pixelAt(output, x, y);
                const auto q = pixelAt(upright, size_t(s.x), size_t(s.y));
                sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
                ++count;
            }
        return count ? sum / (3.0 * count) : 255;
    }

    static CVPixelBufferRef uprightFrame(const std::shared_ptr<AVAsset>& asset, int index, int framesPerSecond = 25) {
        return PPVideoUtils::capturePixelBufferFromVideo(asset, CMTimeMake(index, framesPerSecond));
    }
};

}  // namespace quillon::test
