// The erase filter: inpainting box by box gives exactly the pixels of
// inpainting the whole frame, the mask made from the painted image, the
// frame drawn upright and erased undistorted (padded rows, turned sources),
// and its compositor never hands back an undrawn frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/gl/QNGLContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/AVVideoCompositing.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/overlay/erase/QNEraseFilter.h"
#include "tools/overlay/erase/QNEraseVC.h"
#include "tools/overlay/erase/QNEraseVideoCompositor.h"

namespace {

// A smooth gradient with a fine texture and a white block: what inpainting works on.
BGRAPixel textured(size_t x, size_t y) {
    // The block covers x 20 to 33 and y 10 to 21. The tests' mask rectangle from (19, 9) to (34,
    // 22) covers it with one pixel to spare on each side, so no white is left at the rim for the
    // inpainting to spread inwards.
    const bool block = x >= 20 && x < 34 && y >= 10 && y < 22;
    if (block) return {255, 255, 255, 255};
    return {static_cast<uint8_t>((x * 3 + y) % 256), static_cast<uint8_t>((y * 4 + (x * 7) % 13) % 256),
            static_cast<uint8_t>((x + y * 2) % 256), 255};
}

cv::Mat texturedFrame(int width, int height) {
    cv::Mat frame(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BGRAPixel p = textured(size_t(x), size_t(y));
            frame.at<cv::Vec4b>(y, x) = {p.b, p.g, p.r, p.a};
        }
    return frame;
}

// The reference result the filter is compared with. cv::inpaint takes no four-channel image, so
// alpha is dropped first and comes back as 255, which loses nothing because the test frames are
// opaque.
cv::Mat wholeFrameInpaint(const cv::Mat& bgra, const cv::Mat& mask, int radius) {
    cv::Mat bgr, filled, out;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::inpaint(bgr, mask, filled, radius, cv::INPAINT_TELEA);
    cv::cvtColor(filled, out, cv::COLOR_BGR2BGRA);
    return out;
}

// Pins the radius on both sides of the switch: 1280 x 720 already gets 1 and 640 x 480 still gets
// 2. Where between them it changes is left open.
TEST(EraseFilter, RadiusFollowsTheVideoSize) {
    EXPECT_EQ(QNEraseVC::configInpaintRadius(CGSizeMake(1280, 720)), 1);
    EXPECT_EQ(QNEraseVC::configInpaintRadius(CGSizeMake(1920, 1080)), 1);
    EXPECT_EQ(QNEraseVC::configInpaintRadius(CGSizeMake(640, 480)), 2);
    EXPECT_EQ(QNEraseVC::configInpaintRadius(CGSizeMake(16, 16)), 2);
}

TEST(EraseFilter, BoxByBoxEqualsTheWholeFrame) {
    constexpr int kWidth = 320, kHeight = 180;
    struct Case {
        const char* name;
        std::function<void(cv::Mat&)> paint;
        // The margin round a box grows with the radius, and so does the chance that boxes meet.
        // The count is therefore checked at radius 2 alone.
        size_t boxes;  // at radius 2
    };
    const Case cases[] = {
        {"blob in the middle", [](cv::Mat& m) { cv::circle(m, {160, 90}, 12, 255, cv::FILLED); }, 1},
        {"at the frame's edges",
         [](cv::Mat& m) {
             // The three patches touch the frame's border, where a margin of 6 would reach past
             // it, for example to x = -6 for the first one. Boxes have to stay inside the frame
             // and still give the same pixels.
             cv::rectangle(m, {0, 0}, {20, 15}, 255, cv::FILLED);
             cv::rectangle(m, {300, 160}, {319, 179}, 255, cv::FILLED);
             cv::rectangle(m, {150, 0}, {170, 4}, 255, cv::FILLED);
         },
         3},
        {"two far blobs",
         [](cv::Mat& m) {
             cv::circle(m, {30, 30}, 10, 255, cv::FILLED);
             cv::circle(m, {290, 150}, 10, 255, cv::FILLED);
         },
         2},
        {"two near blobs",
         [](cv::Mat& m) {
             // The blobs span x 90 to 110 and 113 to 133, so they do not touch. Grown by 6 they
             // span 84 to 116 and 107 to 139, which overlap, hence one box.
             cv::circle(m, {100, 90}, 10, 255, cv::FILLED);
             cv::circle(m, {123, 90}, 10, 255, cv::FILLED);
         },
         1},
        {"thin strokes",
         [](cv::Mat& m) {
             cv::line(m, {10, 170}, {310, 10}, 255, 1);
             cv::line(m, {200, 0}, {200, 179}, 255, 2);
             // This stroke touches neither of the others: at x = 90 the diagonal is down at about
             // y = 127. It lies inside the diagonal's bounding box, though, so all three strokes
             // share one box.
             cv::line(m, {40, 60}, {90, 62}, 255, 1);
         },
         1},
        {"faint paint counts", [](cv::Mat& m) { cv::circle(m, {60, 120}, 6, 3, cv::FILLED); }, 1},
        {"nothing painted", [](cv::Mat&) {}, 0},
    };
    const cv::Mat frame = texturedFrame(kWidth, kHeight);
    for (const Case& c : cases) {
        cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
        c.paint(mask);
        for (const int radius : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", radius " + std::to_string(radius));
            const auto boxes = QNEraseFilter::boxesForMask(mask, radius);
            if (radius == 2) EXPECT_EQ(boxes.size(), c.boxes);
            // Boxes must not share pixels. The frame is filled in place, so a later box
            // overlapping an earlier one could read pixels that were already filled and drift from
            // the whole-frame result.
            for (size_t a = 0; a < boxes.size(); ++a)
                for (size_t b = a + 1; b < boxes.size(); ++b) EXPECT_EQ((boxes[a] & boxes[b]).area(), 0);
            // Copying a cv::Mat shares its pixels, so a real clone is needed: inpaintFrame writes
            // into its argument, and the frame serves every case and both radii.
            cv::Mat boxed = frame.clone();
            QNEraseFilter::inpaintFrame(boxed, mask, boxes, radius);
            const cv::Mat whole = wholeFrameInpaint(frame, mask, radius);
            // NORM_INF is the largest difference in any channel, so 0 demands identical pixels,
            // alpha included, outside the boxes as well as within them.
            EXPECT_EQ(cv::norm(boxed, whole, cv::NORM_INF), 0);
        }
    }
    // Two far blobs never cost the box spanning both.
    cv::Mat far = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
    cv::circle(far, {30, 30}, 10, 255, cv::FILLED);
    cv::circle(far, {290, 150}, 10, 255, cv::FILLED);
    int area = 0;
    for (const auto& box : QNEraseFilter::boxesForMask(far, 2)) area += box.area();
    // Each blob's 21 x 21 box grown by 2 x 2 + 2 on every side.
    EXPECT_EQ(area, 2 * 33 * 33);
}

TEST(EraseFilter, TheMaskIsWhereverPaintIsSeen) {
    // Premultiplied red at 40 % over a transparent image, and a faint edge pixel.
    std::vector<uint8_t> pixels(8 * 4 * 4, 0);
    // Writes bytes 2 and 3 of a BGRA pixel, red and alpha. Premultiplied full red has red equal to
    // alpha, so 102 in both is 40 % and 10 in both is about 4 %.
    auto put = [&](size_t x, size_t y, uint8_t red, uint8_t alpha) {
        pixels[(y * 8 + x) * 4 + 2] = red;
        pixels[(y * 8 + x) * 4 + 3] = alpha;
    };
    put(1, 1, 102, 102);
    put(2, 1, 102, 102);
    put(5, 2, 10, 10);
    auto image = UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(8, 4, pixels));
    QNEraseFilter filter;
    EXPECT_EQ(filter.radius(), 2);
    filter.setInpaintMaskImage(image);
    const cv::Mat mask = filter.maskImageMat();
    ASSERT_EQ(mask.cols, 8);
    ASSERT_EQ(mask.rows, 4);
    EXPECT_GT(mask.at<uint8_t>(1, 1), 0);
    // Mat::at takes the row first, so (2, 5) is the faint pixel put at x = 5, y = 2. Even 4 %
    // alpha has to count as paint.
    EXPECT_GT(mask.at<uint8_t>(2, 5), 0);
    EXPECT_EQ(cv::countNonZero(mask), 3);
    EXPECT_EQ(filter.inpaintBoxes().size(), 1u);
    // A null image clears the mask and the boxes together; boxes left from the old mask would have
    // no mask to go with.
    filter.setInpaintMaskImage(nullptr);
    EXPECT_TRUE(filter.maskImageMat().empty());
    EXPECT_TRUE(filter.inpaintBoxes().empty());
}

// Builds a filter ready to render. The size is that of the upright video, and the mask must have
// the same size because it is read at every (x, y). The radius goes in before the mask image, as
// the boxes made from the mask depend on it.
std::shared_ptr<QNEraseFilter> boundFilter(size_t width, size_t height, const cv::Mat& mask, int radius,
                                           QNRotationMode mode = QNRotationModeNone) {
    auto filter = std::make_shared<QNEraseFilter>();
    filter->configByRotationMode(mode, CGSizeMake(double(width), double(height)), 1);
    filter->setRadius(radius);
    std::vector<uint8_t> pixels(width * height * 4, 0);
    // Masked pixels become premultiplied red at alpha 102 and the rest stay transparent, so the
    // mask passes through the same conversion from a painted image as a user's strokes would.
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            if (mask.at<uint8_t>(int(y), int(x))) pixels[(y * width + x) * 4 + 3] = pixels[(y * width + x) * 4 + 2] = 102;
    filter->setInpaintMaskImage(UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, height, pixels)));
    return filter;
}

// Returns true when the frame was drawn and false when the filter reported that it could not. The
// section is held for the whole lambda, so glGetError is asked while the processing context is
// still in use.
bool renderFrame(QNEraseFilter& filter, const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

// Wraps the buffer's memory without copying, so the buffer must outlive the Mat. Passing the row
// stride matters: at 63 pixels a row holds 252 bytes but takes 256, and a tightly packed Mat would
// slip 4 bytes further with each row.
cv::Mat matOf(const CVPixelBufferRef& buffer) {
    return cv::Mat(int(CVPixelBufferGetHeight(buffer)), int(CVPixelBufferGetWidth(buffer)), CV_8UC4,
                   CVPixelBufferGetBaseAddress(buffer), CVPixelBufferGetBytesPerRow(buffer));
}

TEST(EraseFilter, FramesAreErasedUprightAndUndistorted) {
    struct Case {
        size_t width, height;
        QNRotationMode mode;
    };
    // 63 x 35 has padded rows (256 bytes for 252); the turned ones are stored 36 x 64.
    for (const Case c : {Case{64, 36, QNRotationModeNone}, Case{63, 35, QNRotationModeNone}, Case{16, 16, QNRotationModeNone},
                         Case{64, 36, QNRotationModeRotate90}, Case{64, 36, QNRotationModeRotate270}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        const bool turned = c.mode != QNRotationModeNone;
        const size_t w = c.width, h = c.height;
        // Upright (x, y) is stored at (y, W-1-x) turned 90 degrees and at (H-1-y, x) turned 270.
        const CVPixelBufferRef source = makeBGRABuffer(turned ? h : w, turned ? w : h, [&](size_t sx, size_t sy) {
            if (!turned) return textured(sx, sy);
            // Inverts the mapping above. For 64 x 36, upright (20, 10) is stored at (10, 43) when
            // turned 90 degrees, and textured(63 - 43, 10) finds it again; turned 270 it is at
            // (25, 20), and textured(20, 35 - 25) does.
            return c.mode == QNRotationModeRotate90 ? textured(w - 1 - sy, sx) : textured(sy, h - 1 - sx);
        });
        cv::Mat mask = cv::Mat::zeros(int(h), int(w), CV_8UC1);
        // In the 16 x 16 case this rectangle lies wholly outside and the mask stays blank, so that
        // case checks that a frame with nothing to erase comes through unchanged.
        cv::rectangle(mask, {19, 9}, {34, 22}, 255, cv::FILLED);
        auto filter = boundFilter(w, h, mask, 2, c.mode);
        // Magenta beforehand, so that pixels the filter leaves undrawn show up in the comparison.
        const CVPixelBufferRef destination = makeSolidBuffer(w, h, {255, 0, 255, 255});
        ASSERT_TRUE(renderFrame(*filter, destination, source));
        const cv::Mat expected = wholeFrameInpaint(texturedFrame(int(w), int(h)), mask, 2);
        EXPECT_EQ(cv::norm(matOf(destination), expected, cv::NORM_INF), 0);
        if (w > 30) {
            // The point (26, 15) is well inside the block, where untouched white would add up to
            // 765. This check does not lean on the reference inpainting; the 16 x 16 frame is
            // skipped as it has no such pixel.
            const BGRAPixel inBlock = bufferPixelAt(destination, 26, 15);
            EXPECT_LT(int(inBlock.r) + inBlock.g + inBlock.b, 600) << "the white block is filled in";
        }
    }
}

TEST(EraseFilter, AFrameItCannotEraseIsReportedNotDrawn) {
    const CVPixelBufferRef source = makeBGRABuffer(64, 36, textured);
    cv::Mat small = cv::Mat::zeros(18, 32, CV_8UC1);
    cv::circle(small, {10, 10}, 4, 255, cv::FILLED);
    auto filter = boundFilter(32, 18, small, 2);
    // The mask and the binding are 32 x 18, the frame 64 x 36.
    const CVPixelBufferRef destination = makeSolidBuffer(64, 36, {255, 0, 255, 255});
    EXPECT_FALSE(renderFrame(*filter, destination, source));
}

TEST(EraseCompositor, UndrawnFramesNeverLeave) {
    // The compositor is created by its name below, so its class has to be registered first.
    QNRegisterEraseCompositorClass();
    auto compositor = AVVideoCompositingRegistry::create("QNEraseVideoCompositor");
    ASSERT_TRUE(compositor);
    auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
    compositor->renderContextChanged(context);
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, textured);
    cv::Mat mask = cv::Mat::zeros(int(kFrameHeight), int(kFrameWidth), CV_8UC1);
    cv::rectangle(mask, {19, 9}, {34, 22}, 255, cv::FILLED);
    const cv::Mat erased = wholeFrameInpaint(texturedFrame(int(kFrameWidth), int(kFrameHeight)), mask, 2);
    struct Case {
        const char* name;
        std::shared_ptr<QNBaseFilter> filter;
        bool needTransform, withSource;
        // What must come out: the source frame unchanged, opaque black, or the inpainted frame.
        enum { Source, Black, Erased } expected;
    };
    // Only the first case may erase. The others withhold one condition each, and the fallback is
    // the source frame, or black when there is no source to pass on.
    const Case cases[] = {
        {"erased", boundFilter(kFrameWidth, kFrameHeight, mask, 2), false, true, Case::Erased},
        {"outside the section", boundFilter(kFrameWidth, kFrameHeight, mask, 2), true, true, Case::Source},
        {"no filter", nullptr, false, true, Case::Source},
        {"another kind of filter", std::make_shared<InvertFilter>(), false, true, Case::Source},
        {"a mask of another size", boundFilter(32, 18, cv::Mat::zeros(18, 32, CV_8UC1), 2), false, true, Case::Source},
        {"no source frame", boundFilter(kFrameWidth, kFrameHeight, mask, 2), false, false, Case::Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the pool's buffers with magenta, so a buffer handed back without being drawn
        // cannot pass for a source, black or erased frame.
        dirtyThePool(context, {255, 0, 255, 255});
        QNBaseFilter::setCurrFilter(c.filter);
        auto instruction = backgroundInstruction();
        instruction->setNeedTransform(c.needTransform ? 1 : 0);
        std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
        if (c.withSource) frames[kBackgroundTrack] = source;
        auto request = makeRequest(context, instruction, frames);
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120));
        // The fallback cases must finish as composed too; falling back is a normal result and not
        // a failed request.
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        const CVPixelBufferRef out = request->composedVideoFrame();
        if (c.expected == Case::Erased)
            EXPECT_EQ(cv::norm(matOf(out), erased, cv::NORM_INF), 0);
        else
            EXPECT_EQ(largestDifference(out, c.expected == Case::Source
                                                 ? source
                                                 : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255})),
                      0);
    }
    // The current filter is shared static state, so it is cleared to keep the last case's filter
    // from reaching later tests.
    QNBaseFilter::setCurrFilter(nullptr);
}

}  // namespace
