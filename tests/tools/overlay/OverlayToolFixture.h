#pragma once
// The overlay tool screens under the UI driver: a tool opened from its tile,
// done tapped until the result screen shows the file, an export cancelled on
// its way, and back from the result screen to the tool. The window gets its
// usual size back after each test.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/AVVideoComposition.h"
#include "tools/common/QNToolFrameVC.h"

#include <algorithm>
#include <cmath>

namespace quillon::test {

// Where an overlay's ink lies in a rectangle of a BGRA picture: the shares of
// its four quarters (top-left, top-right, bottom-left, bottom-right). The same
// item seen on the preview and in an exported frame has the same shares; a
// picture turned upside down or mirrored swaps them.
struct InkQuarters {
    double share[4] = {0, 0, 0, 0};
    double count = 0;
    // How far the shares are from those of the picture flipped (upside down) or mirrored.
    double flipDistance() const { return std::abs(share[0] - share[2]) + std::abs(share[1] - share[3]); }
    double mirrorDistance() const { return std::abs(share[0] - share[1]) + std::abs(share[2] - share[3]); }
};

inline InkQuarters inkQuarters(const CVPixelBufferRef& bgra, CGRect rect, bool (*ink)(BGRAPixel)) {
    InkQuarters quarters;
    double counts[4] = {0, 0, 0, 0};
    const double midX = CGRectGetMidX(rect), midY = CGRectGetMidY(rect);
    const long x0 = std::max(0L, std::lround(rect.origin.x)), y0 = std::max(0L, std::lround(rect.origin.y));
    const long x1 = std::min(long(CVPixelBufferGetWidth(bgra)), std::lround(CGRectGetMaxX(rect)));
    const long y1 = std::min(long(CVPixelBufferGetHeight(bgra)), std::lround(CGRectGetMaxY(rect)));
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x)
            if (ink(pixelAt(bgra, size_t(x), size_t(y)))) counts[(y + 0.5 >= midY ? 2 : 0) + (x + 0.5 >= midX ? 1 : 0)] += 1;
    quarters.count = counts[0] + counts[1] + counts[2] + counts[3];
    for (int i = 0; i < 4; ++i) quarters.share[i] = quarters.count > 0 ? counts[i] / quarters.count : 0;
    return quarters;
}

// The exported item shows as the preview showed it: neither upside down nor
// mirrored. The preview's own picture must tell a flip and a mirror apart.
inline void expectSameInkQuarters(const InkQuarters& preview, const InkQuarters& exported) {
    ASSERT_GT(preview.count, 20);
    ASSERT_GT(exported.count, 20);
    ASSERT_GT(preview.flipDistance(), 0.15) << "the picture must not look the same upside down";
    ASSERT_GT(preview.mirrorDistance(), 0.15) << "the picture must not look the same mirrored";
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(exported.share[i], preview.share[i], 0.07)
            << "quarter " << i << " (top-left, top-right, bottom-left, bottom-right)";
}

class OverlayToolFixture : public ToolFlowFixture {
protected:
    void TearDown() override {
        driver->resize(CGSizeMake(390, 844));
        ToolFlowFixture::TearDown();
    }
    // The tool from its workspace tile, settled.
    template <class Tool>
    std::shared_ptr<Tool> openTool(const std::shared_ptr<AVAsset>& source, const std::string& className) {
        auto screen = tapToolTile<Tool>(source, className);
        if (screen) driver->advance(0.3);
        return screen;
    }
    // Done, then cancel once a fifth is exported: no file is left and the
    // screen stays on top.
    void cancelExportHalfWay(QNToolFrameVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        ASSERT_TRUE(exportUnderWay(screen));
        ASSERT_TRUE(screen.isExporting());
        screen.cancelExport();
        EXPECT_FALSE(screen.isExporting());
        driver->advance(1.0);
        EXPECT_TRUE(filesIn(newVids()).empty());
        EXPECT_EQ(navigation().topViewController().get(), &screen);
    }
    // A composition's frames as the export's encoder takes them (video-range NV12).
    static std::vector<CVPixelBufferRef> encoderFrames(const std::shared_ptr<AVAsset>& composition,
                                                       const std::shared_ptr<AVVideoComposition>& videoComposition) {
        auto reader = AVAssetReader::assetReaderWithAsset(composition, nullptr);
        auto output = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks(
            composition->tracksWithMediaType(AVMediaTypeVideo),
            AVOutputSettings{{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}});
        output->setVideoComposition(videoComposition);
        reader->addOutput(output);
        std::vector<CVPixelBufferRef> frames;
        if (!reader->startReading()) return frames;
        while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
        return frames;
    }
    // Done, then the result screen's file (empty on an alert).
    std::filesystem::path exportFromDone(QNToolFrameVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        return result ? std::filesystem::path(result->videoURL()) : std::filesystem::path();
    }
    // The item (a subview of the screen's cover view, ratio its pixels per
    // point) shows in the export as on the preview: its ink quarter by quarter
    // in a window snapshot and in the exported frame at 0.2 s.
    void expectExportShowsInkAsPreview(QNToolFrameVC& screen, UIView& item, double ratio, bool (*ink)(BGRAPixel)) {
        driver->step();
        const auto shot = driver->snapshot(1);
        ASSERT_TRUE(shot);
        const InkQuarters preview = inkQuarters(shot, item.convertRectToView(item.bounds(), nullptr), ink);
        const CGRect box = item.frame();
        const CGRect inVideo = CGRectMake(box.origin.x * ratio, box.origin.y * ratio, box.size.width * ratio,
                                          box.size.height * ratio);
        const auto path = exportFromDone(screen);
        ASSERT_FALSE(path.empty());
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(path.string()), CMTimeMake(5, 25));
        ASSERT_TRUE(frame);
        expectSameInkQuarters(preview, inkQuarters(frame, inVideo, ink));
    }
    // Back from the result screen to the tool.
    void backToTool() {
        navigation().popViewControllerAnimated(false);
        driver->advance(0.3);
    }
};

}  // namespace quillon::test
