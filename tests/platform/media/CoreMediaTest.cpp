// Core Media times and ranges, and Core Video pixel buffers and pools.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Sanitizers.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(CMTime, FromSecondsTruncatesTowardZero) {
    struct Row {
        double seconds;
        CMTimeScale timescale;
        CMTimeValue value;
    };
    // Truncation differs from both rounding and flooring: 0.0999 at 10 is 0.999 ticks and gives 0,
    // while -2.9999 gives -2, not -3. The row of 0.7 at 10 has to reach the full 7 ticks.
    const Row rows[] = {
        {1.5, 600, 900},       {0.0999, 10, 0},     {2.9999, 1, 2},          {-2.9999, 1, -2},
        {0.7, 10, 7},      {0.04, 25, 1},       {12.345678, 1000, 12345}, {-0.001, 600, 0},
        {3600.5, 90000, 324045000},
    };
    for (const Row& row : rows) {
        const CMTime time = CMTimeMakeWithSeconds(row.seconds, row.timescale);
        // A value that truncates to zero ticks is still an ordinary time, not an invalid one.
        EXPECT_TRUE(CMTIME_IS_NUMERIC(time)) << row.seconds;
        EXPECT_EQ(time.value, row.value) << row.seconds << " at " << row.timescale;
        EXPECT_EQ(time.timescale, row.timescale);
    }
    // NaN becomes an invalid time, while infinities keep their sign.
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMakeWithSeconds(std::nan(""), 600)));
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMakeWithSeconds(kInfinity, 600)));
    EXPECT_TRUE(CMTIME_IS_NEGATIVE_INFINITY(CMTimeMakeWithSeconds(-kInfinity, 600)));
    // A timescale has to be positive; zero or a negative one gives an invalid time instead of a
    // division by zero later.
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, 0)));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, -30)));

    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(1001, 30000)), 1001.0 / 30000);
    // Invalid and indefinite both turn into NaN, so seconds alone cannot tell them apart. The
    // infinities survive the conversion.
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_EQ(CMTimeGetSeconds(kCMTimePositiveInfinity), kInfinity);
    EXPECT_EQ(CMTimeGetSeconds(kCMTimeNegativeInfinity), -kInfinity);
}

TEST(CMTime, ExactArithmeticAcrossTimescales) {
    // Sums and differences keep every tick: 1/3 + 1/600 is 201/600 exactly.
    EXPECT_EQ(CMTimeAdd(CMTimeMake(1, 3), CMTimeMake(1, 600)), CMTimeMake(201, 600));
    // The common timescale of 600 holds both terms, 200 + 1 ticks, so the sum must not carry the
    // rounded flag.
    EXPECT_FALSE(CMTIME_HAS_BEEN_ROUNDED(CMTimeAdd(CMTimeMake(1, 3), CMTimeMake(1, 600))));
    // Two seconds are 60000 ticks at 30000, and 60000 - 1001 = 58999.
    EXPECT_EQ(CMTimeSubtract(CMTimeMake(2, 1), CMTimeMake(1001, 30000)), CMTimeMake(58999, 30000));
    // Neither timescale divides the other, so the sum needs a common one: 6/150 + 5/150 = 11/150.
    EXPECT_EQ(CMTimeAdd(CMTimeMake(1, 25), CMTimeMake(1, 30)), CMTimeMake(11, 150));
    // Halves are taken by doubling the timescale.
    const CMTime half = CMTimeMake(3, 2 * 25);
    EXPECT_EQ(CMTimeAdd(half, half), CMTimeMake(3, 25));
    // Adding up many frame durations lands exactly on the whole.
    CMTime total = kCMTimeZero;
    // Any rounding within a step would pile up over 30000 additions; the exact total is 30000 *
    // 1001 / 30000 = 1001 s.
    for (int i = 0; i < 30000; ++i) total = CMTimeAdd(total, CMTimeMake(1001, 30000));
    EXPECT_EQ(total, CMTimeMake(1001, 1));
    EXPECT_FALSE(CMTIME_HAS_BEEN_ROUNDED(total));

    EXPECT_EQ(CMTimeMultiply(CMTimeMake(1, 25), 50), CMTimeMake(2, 1));
    // A ratio stays exact where the float product below may not: the result is ten thirds of a
    // second, with no need to fit the original timescale of 1.
    EXPECT_EQ(CMTimeMultiplyByRatio(CMTimeMake(10, 1), 1, 3), CMTimeMake(10, 3));
    // A float product keeps the timescale, rounded and flagged when it must be.
    const CMTime product = CMTimeMultiplyByFloat64(CMTimeMake(3, 1), 0.5);
    EXPECT_EQ(product.timescale, 1);
    // 3 * 0.5 is 1.5 ticks at timescale 1 and becomes 2, so this product rounds, unlike
    // CMTimeMakeWithSeconds, which truncates.
    EXPECT_EQ(product.value, 2);
    EXPECT_TRUE(CMTIME_HAS_BEEN_ROUNDED(product));
    // 3 * 2.0 is a whole number of ticks, so the timescale of 600 holds the product exactly.
    EXPECT_EQ(CMTimeMultiplyByFloat64(CMTimeMake(3, 600), 2.0), CMTimeMake(6, 600));

    const CMTime converted = CMTimeConvertScale(CMTimeMake(1, 3), 600, kCMTimeRoundingMethod_RoundTowardZero);
    // A third of a second is exactly 200 ticks at 600. The next conversion is inexact: 10 / 7 is
    // about 1.43 ticks, cut to 1 and flagged as rounded.
    EXPECT_EQ(converted.value, 200);
    EXPECT_EQ(converted.timescale, 600);
    const CMTime rounded = CMTimeConvertScale(CMTimeMake(1, 7), 10, kCMTimeRoundingMethod_RoundTowardZero);
    EXPECT_EQ(rounded.value, 1);
    EXPECT_TRUE(CMTIME_HAS_BEEN_ROUNDED(rounded));

    // Ties between timescales compare equal; sums too large for any timescale become infinite.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 2), CMTimeMake(300, 600)), 0);
    EXPECT_EQ(CMTimeMinimum(CMTimeMake(1, 2), CMTimeMake(2, 5)), CMTimeMake(2, 5));
    EXPECT_EQ(CMTimeMaximum(CMTimeMake(1, 2), CMTimeMake(2, 5)), CMTimeMake(1, 2));
    EXPECT_EQ(CMTimeAbsoluteValue(CMTimeMake(-7, 3)), CMTimeMake(7, 3));
    // The largest 64-bit value is already at a timescale of one second, so twice that cannot be
    // saved by a coarser scale. The sum has to turn into infinity and not wrap to a negative time.
    const CMTime huge = CMTimeMake(std::numeric_limits<int64_t>::max(), 1);
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeAdd(huge, huge)));
}

TEST(CMTime, InvalidIndefiniteAndInfiniteOperands) {
    const CMTime one = CMTimeMake(1, 1);
    struct Row {
        CMTime result;
        const char* expected;  // "invalid", "indefinite", "+inf", "-inf"
    };
    // Invalid wins over a number, and indefinite wins over both a number and infinity. Subtracting
    // +inf gives -inf, opposite infinities have no meaningful sum and give invalid, and a negative
    // factor flips the sign of an infinity.
    const Row rows[] = {
        {CMTimeAdd(one, kCMTimeInvalid), "invalid"},
        {CMTimeSubtract(kCMTimeInvalid, one), "invalid"},
        {CMTimeAdd(one, kCMTimeIndefinite), "indefinite"},
        {CMTimeAdd(kCMTimePositiveInfinity, kCMTimeIndefinite), "indefinite"},
        {CMTimeAdd(one, kCMTimePositiveInfinity), "+inf"},
        {CMTimeSubtract(one, kCMTimePositiveInfinity), "-inf"},
        {CMTimeAdd(kCMTimePositiveInfinity, kCMTimeNegativeInfinity), "invalid"},
        {CMTimeMultiply(kCMTimeNegativeInfinity, -2), "+inf"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const CMTime t = rows[i].result;
        // No row expects "numeric", so a result that wrongly came out as an ordinary time fails
        // with a readable name.
        const std::string kind = CMTIME_IS_INVALID(t)              ? "invalid"
                                 : CMTIME_IS_INDEFINITE(t)         ? "indefinite"
                                 : CMTIME_IS_POSITIVE_INFINITY(t)  ? "+inf"
                                 : CMTIME_IS_NEGATIVE_INFINITY(t)  ? "-inf"
                                                                   : "numeric";
        EXPECT_EQ(kind, rows[i].expected) << "row " << i;
    }
    // The platform's order: -inf < numeric < indefinite < +inf < invalid.
    const CMTime ordered[] = {kCMTimeNegativeInfinity, CMTimeMake(-5, 1), kCMTimeZero, CMTimeMake(5, 1),
                              kCMTimeIndefinite, kCMTimePositiveInfinity, kCMTimeInvalid};
    // Each neighbouring pair is compared both ways round, which also catches a comparison that is
    // not antisymmetric.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_EQ(CMTimeCompare(ordered[i], ordered[i + 1]), -1) << i;
        EXPECT_EQ(CMTimeCompare(ordered[i + 1], ordered[i]), 1) << i;
    }
    // Unlike NaN, an invalid time compares equal to itself, so it can be sorted and tested for
    // equality.
    EXPECT_EQ(CMTimeCompare(kCMTimeInvalid, kCMTimeInvalid), 0);
    EXPECT_EQ(CMTimeCopyDescription(kCMTimeInvalid), "{INVALID}");
}

TEST(CMTimeRange, EndsContainmentAndSetOperations) {
    const CMTimeRange range = CMTimeRangeMake(CMTimeMake(1, 2), CMTimeMake(1, 1));  // [0.5, 1.5)
    EXPECT_EQ(CMTimeRangeGetEnd(range), CMTimeMake(3, 2));
    EXPECT_TRUE(CMTimeRangeContainsTime(range, CMTimeMake(1, 2)));
    // 1.499 s lies just inside the end at 1.5 s, although it is given in another timescale.
    EXPECT_TRUE(CMTimeRangeContainsTime(range, CMTimeMake(1499, 1000)));
    EXPECT_FALSE(CMTimeRangeContainsTime(range, CMTimeMake(3, 2))) << "the end is outside";
    EXPECT_FALSE(CMTimeRangeContainsTime(range, kCMTimeInvalid));
    // [1, 1.5) shares its end with the outer range and still counts as contained; [1, 2) reaches
    // past it and does not.
    EXPECT_TRUE(CMTimeRangeContainsTimeRange(range, CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(1, 2))));
    EXPECT_FALSE(CMTimeRangeContainsTimeRange(range, CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(1, 1))));

    const CMTimeRange later = CMTimeRangeFromTimeToTime(CMTimeMake(1, 1), CMTimeMake(2, 1));
    // With [0.5, 1.5) and [1, 2), the overlap is [1, 1.5) and the union runs from 0.5 to 2.
    EXPECT_EQ(CMTimeRangeGetIntersection(range, later), CMTimeRangeFromTimeToTime(CMTimeMake(1, 1), CMTimeMake(3, 2)));
    EXPECT_EQ(CMTimeRangeGetUnion(range, later), CMTimeRangeFromTimeToTime(CMTimeMake(1, 2), CMTimeMake(2, 1)));
    const CMTimeRange apart = CMTimeRangeMake(CMTimeMake(5, 1), CMTimeMake(1, 1));
    EXPECT_TRUE(CMTIMERANGE_IS_EMPTY(CMTimeRangeGetIntersection(range, apart)));

    // Empty and invalid are different states: a zero range is valid and empty, while a negative
    // duration or an invalid start makes the range invalid.
    EXPECT_TRUE(CMTIMERANGE_IS_VALID(kCMTimeRangeZero));
    EXPECT_TRUE(CMTIMERANGE_IS_EMPTY(kCMTimeRangeZero));
    EXPECT_TRUE(CMTIMERANGE_IS_INVALID(kCMTimeRangeInvalid));
    EXPECT_TRUE(CMTIMERANGE_IS_INVALID(CMTimeRangeMake(kCMTimeZero, CMTimeMake(-1, 1))));
    EXPECT_TRUE(CMTIMERANGE_IS_INVALID(CMTimeRangeMake(kCMTimeInvalid, CMTimeMake(1, 1))));
    EXPECT_TRUE(CMTIMERANGE_IS_INDEFINITE(CMTimeRangeMake(kCMTimeZero, kCMTimeIndefinite)));
    // Equality is by value, whatever the timescales.
    EXPECT_EQ(CMTimeRangeMake(CMTimeMake(1, 2), CMTimeMake(1, 1)),
              CMTimeRangeMake(CMTimeMake(300, 600), CMTimeMake(600, 600)));
}

// The odd size of 63 x 35 brings out the rounding: rows are padded beyond the pixels, and the
// chroma plane has to round its halves up.
TEST(CVPixelBuffer, LayoutOfBgraAndBiPlanarBuffers) {
    CVPixelBufferRef bgra;
    ASSERT_EQ(CVPixelBufferCreate(63, 35, kCVPixelFormatType_32BGRA, &bgra), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetWidth(bgra), 63u);
    EXPECT_EQ(CVPixelBufferGetHeight(bgra), 35u);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(bgra), kCVPixelFormatType_32BGRA);
    EXPECT_GE(CVPixelBufferGetBytesPerRow(bgra), 63u * 4);
    // 63 pixels take 252 bytes, so a stride that is a multiple of 64 is at least 256. Code walking
    // the rows must use the stride, not width * 4.
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(bgra) % 64, 0u);
    // A packed format reports zero planes, not one.
    EXPECT_EQ(CVPixelBufferGetPlaneCount(bgra), 0u);
    EXPECT_FALSE(CVPixelBufferIsPlanar(bgra));
    EXPECT_GE(CVPixelBufferGetDataSize(bgra), CVPixelBufferGetBytesPerRow(bgra) * 35);

    // Every row can be written to its end without touching the next.
    ASSERT_EQ(CVPixelBufferLockBaseAddress(bgra, 0), kCVReturnSuccess);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(bgra));
    for (size_t y = 0; y < 35; ++y)
        for (size_t x = 0; x < 63 * 4; ++x) base[y * CVPixelBufferGetBytesPerRow(bgra) + x] = uint8_t(y);
    // The last byte of the picture: row 34, pixel 62, fourth channel.
    EXPECT_EQ(base[34 * CVPixelBufferGetBytesPerRow(bgra) + 62 * 4 + 3], 34);
    EXPECT_EQ(base[CVPixelBufferGetBytesPerRow(bgra)], 1);
    EXPECT_EQ(CVPixelBufferUnlockBaseAddress(bgra, 0), kCVReturnSuccess);
    EXPECT_EQ(bgra->lockCount(), 0);

    CVPixelBufferRef yuv;
    ASSERT_EQ(CVPixelBufferCreate(63, 35, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &yuv), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetPlaneCount(yuv), 2u);
    EXPECT_TRUE(CVPixelBufferIsPlanar(yuv));
    EXPECT_EQ(CVPixelBufferGetWidthOfPlane(yuv, 0), 63u);
    EXPECT_EQ(CVPixelBufferGetHeightOfPlane(yuv, 0), 35u);
    // Chroma is halved in both directions: (63 + 1) / 2 = 32 wide and (35 + 1) / 2 = 18 high. Each
    // sample is a Cb and Cr pair, so a row needs 64 bytes.
    EXPECT_EQ(CVPixelBufferGetWidthOfPlane(yuv, 1), 32u) << "chroma rounds up";
    EXPECT_EQ(CVPixelBufferGetHeightOfPlane(yuv, 1), 18u);
    EXPECT_GE(CVPixelBufferGetBytesPerRowOfPlane(yuv, 0), 63u);
    EXPECT_GE(CVPixelBufferGetBytesPerRowOfPlane(yuv, 1), 64u) << "CbCr pairs";
    auto* luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(yuv, 0));
    auto* chroma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(yuv, 1));
    EXPECT_GE(chroma, luma + CVPixelBufferGetBytesPerRowOfPlane(yuv, 0) * 35) << "planes do not overlap";
    // Clearing a YCbCr buffer means black, not zero bytes throughout: luma goes to 0 and chroma to
    // its neutral 128. Zero chroma would show as green.
    yuv->clear();
    EXPECT_EQ(luma[0], 0);
    EXPECT_EQ(chroma[0], 128);
    // The last chroma byte, row 17 and byte 32 * 2 - 1 = 63, shows that the clearing reaches the
    // end of the plane.
    EXPECT_EQ(chroma[17 * CVPixelBufferGetBytesPerRowOfPlane(yuv, 1) + 63], 128);

    // Nesting locks count; an unbalanced unlock is refused.
    bgra->lock(kCVPixelBufferLock_ReadOnly);
    bgra->lock(kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(bgra->lockCount(), 2);
    EXPECT_EQ(CVPixelBufferUnlockBaseAddress(bgra, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferUnlockBaseAddress(bgra, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    // The count is back at zero after two unlocks, so a third returns an error instead of going
    // negative.
    EXPECT_NE(CVPixelBufferUnlockBaseAddress(bgra, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);

    // One reference serves the three failing calls; it has to be null after them, so a caller
    // never sees a half-made buffer.
    CVPixelBufferRef bad;
    EXPECT_EQ(CVPixelBufferCreate(0, 10, kCVPixelFormatType_32BGRA, &bad), kCVReturnInvalidSize);
    // 2^20 by 2^20 pixels at 4 bytes would be 2^42 bytes, which is refused as a size error before
    // any such allocation.
    EXPECT_EQ(CVPixelBufferCreate(size_t(1) << 20, size_t(1) << 20, kCVPixelFormatType_32BGRA, &bad),
              kCVReturnInvalidSize);
    EXPECT_EQ(CVPixelBufferCreate(16, 16, 0x79757679 /* 'yuvy' */, &bad), kCVReturnInvalidPixelFormat);
    EXPECT_FALSE(bad);
    // The getters accept a null buffer and answer with 0 or null.
    EXPECT_EQ(CVPixelBufferGetWidth(nullptr), 0u);
    EXPECT_EQ(CVPixelBufferGetBaseAddress(nullptr), nullptr);
}

namespace {

// Pages this thread has faulted in so far.
long faultedPages() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Pages faulted in to make a frame of the size and write all of it; the frame
// is let go at once unless kept.
long faultsToFill(size_t width, size_t height, std::vector<CVPixelBufferRef>* kept = nullptr) {
    const long before = faultedPages();
    CVPixelBufferRef frame;
    if (CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &frame) != kCVReturnSuccess) return -1;
    // Memory is usually mapped on first touch, so writing it all is what makes the pages
    // countable. The non-zero filler also leaves something behind for the later test of clearing.
    std::memset(CVPixelBufferGetBaseAddress(frame), 0x5a, CVPixelBufferGetDataSize(frame));
    const long faults = faultedPages() - before;
    if (kept) kept->push_back(frame);
    return faults;
}

}  // namespace

TEST(CVPixelBuffer, AFrameLetGoLendsItsPagesClearedToTheNextOfItsSizeWithinABound) {
    // Frames are malloc'd under AddressSanitizer; ThreadSanitizer faults in its shadow too.
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build";
    // A 1080p frame seen for the first time faults in each of its pages.
    const long fresh = faultsToFill(1920, 1080);
    // A 1080p frame is 1920 * 1080 * 4, about 8.3 million bytes, or some 2000 pages of 4 KiB. A
    // count below 1000 means larger pages, and the ratios below would then say little.
    if (fresh < 1000) GTEST_SKIP() << "fresh frames come in huge pages here: " << fresh << " faults";
    EXPECT_LT(faultsToFill(1920, 1080), fresh / 10) << "the next frame of its size reuses its pages";
    {
        CVPixelBufferRef reused;
        ASSERT_EQ(CVPixelBufferCreate(1920, 1080, kCVPixelFormatType_32BGRA, &reused), kCVReturnSuccess);
        const auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(reused));
        const size_t size = CVPixelBufferGetDataSize(reused);
        // The earlier frames of this size were filled with a non-zero byte, so a single leftover
        // byte, row padding included, makes the count fall short.
        EXPECT_EQ(size_t(std::count(bytes, bytes + size, 0)), size) << "it starts zeroed, as a fresh one";
    }
    // Only eight rows more, yet the pages kept from the 1080-row frame are not used for it: reuse
    // goes by size.
    EXPECT_GT(faultsToFill(1920, 1088), fresh / 2) << "a frame of another size maps its own";

    // Ten frames held at once, then let go: only 64 MB of them (eight) wait
    // for reuse, the rest go back to the system.
    std::vector<CVPixelBufferRef> held;
    // The list keeps all ten alive, so none can borrow another's pages. The ASSERT stops at a
    // frame that could not be made, whose -1 would spoil the sums.
    for (int i = 0; i < 10; ++i) ASSERT_GE(faultsToFill(1920, 1080, &held), 0);
    held.clear();
    long refilled = 0;
    // The frames are held again here; if they were let go one by one, a single set of pages could
    // serve all ten.
    for (int i = 0; i < 10; ++i) refilled += faultsToFill(1920, 1080, &held);
    EXPECT_GT(refilled, fresh + fresh / 2) << "two of ten are mapped afresh";
    // Two fresh frames cost about 2 * fresh, so the limits of 1.5 and 3 leave room for stray
    // faults but still fail if nothing, or nearly everything, is reused.
    EXPECT_LT(refilled, 3 * fresh);
}

TEST(CVPixelBufferPool, ReusesReturnedBuffersAndClearsWhenAsked) {
    CVPixelBufferPoolRef pool;
    // The last argument asks the pool to clear buffers before handing them out again; the checks
    // for zero below rely on it.
    ASSERT_EQ(CVPixelBufferPoolCreate(32, 16, kCVPixelFormatType_32BGRA, 2, &pool, true), kCVReturnSuccess);
    CVPixelBufferRef first;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &first), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetWidth(first), 32u);
    std::fill_n(first->data(), first->dataSize(), uint8_t(0xAB));
    // The bare address is kept for comparison after the reference has gone; it is not read
    // through.
    const uint8_t* memory = first->data();
    // Dropping the last reference is what returns a buffer to its pool; there is no separate call
    // for it.
    first.reset();
    EXPECT_EQ(pool->idleBufferCount(), 1u);

    CVPixelBufferRef again;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &again), kCVReturnSuccess);
    EXPECT_EQ(again->data(), memory) << "the returned buffer is handed out again";
    EXPECT_EQ(again->data()[0], 0) << "cleared before reuse";
    EXPECT_EQ(again->data()[again->dataSize() - 1], 0);
    // Still one allocation after two requests, so the second was served from the idle buffer.
    EXPECT_EQ(pool->allocatedBufferCount(), 1u);

    // A buffer outliving its pool is simply freed later.
    pool.reset();
    // Writes to the buffer after its pool has gone, since the memory must stay valid for as long
    // as the buffer is referenced.
    again->data()[0] = 1;
    again.reset();

    // Several threads taking and returning buffers never share one.
    ASSERT_EQ(CVPixelBufferPoolCreate(8, 8, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 0, &pool), kCVReturnSuccess);
    std::vector<std::thread> threads;
    // Atomic because the four threads add to it at the same time; it also counts failed requests.
    std::atomic<int> clashes{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by copy, because the loop goes on changing its own
        // variable while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                CVPixelBufferRef buffer;
                if (CVPixelBufferPoolCreatePixelBuffer(pool, &buffer) != kCVReturnSuccess) {
                    ++clashes;
                    continue;
                }
                // Each thread marks the buffer with its own number and yields to invite the others
                // in. Reading back another number means that two threads held the same memory. The
                // buffer goes back to the pool at the end of each round.
                buffer->data()[0] = uint8_t(t);
                std::this_thread::yield();
                if (buffer->data()[0] != uint8_t(t)) ++clashes;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // Four threads hold at most one buffer each, so 2000 requests need no more than four
    // allocations.
    EXPECT_LE(pool->allocatedBufferCount(), 4u);
    // With the threads joined, every buffer has been returned and is idle, so a flush leaves none
    // waiting.
    CVPixelBufferPoolFlush(pool);
    EXPECT_EQ(pool->idleBufferCount(), 0u);
}

TEST(CVPixelBufferPool, EnsureRemakesOnlyForAnotherSizeOrFormat) {
    constexpr OSType kBGRA = kCVPixelFormatType_32BGRA;
    constexpr OSType kVideoRange = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    // One request made after the first pool exists, with whether it should replace that pool.
    struct Row {
        const char* what;
        size_t width, height;
        OSType format;
        size_t minimumBufferCount;
        bool remade;
    };
    // Every row starts from a 32 x 16 BGRA pool with a minimum of 2.
    const Row rows[] = {
        {"the same", 32, 16, kBGRA, 2, false},
        {"another minimum count only", 32, 16, kBGRA, 5, false},
        {"wider", 33, 16, kBGRA, 2, true},
        {"taller", 32, 17, kBGRA, 2, true},
        {"turned", 16, 32, kBGRA, 2, true},
        {"another format", 32, 16, kVideoRange, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CVPixelBufferPoolRef pool;
        bool remade = false;
        // The pool reference starts out null and is filled in by the call, which reports the new
        // pool through the flag.
        CVPixelBufferRef first = CVPixelBufferPoolTake(pool, 32, 16, kBGRA, 2, &remade);
        ASSERT_TRUE(first);
        EXPECT_TRUE(remade) << "no pool held yet";
        const uint8_t* memory = first->data();
        first.reset();
        // A second reference keeps the old pool and its idle buffer alive. Neither address can
        // then be given out again, so the comparisons of pool and memory below mean what they say.
        const CVPixelBufferPoolRef before = pool;

        // The flag is still true from the first call, so the rows expecting false also show that
        // it is written when the pool is kept.
        CVPixelBufferRef again = CVPixelBufferPoolTake(pool, row.width, row.height, row.format,
                                                       row.minimumBufferCount, &remade);
        ASSERT_TRUE(again);
        EXPECT_EQ(remade, row.remade);
        EXPECT_EQ(again->width(), row.width);
        EXPECT_EQ(again->height(), row.height);
        EXPECT_EQ(again->pixelFormatType(), row.format);
        // One allocation either way: a new pool has just made its first buffer, and a kept pool
        // has handed out its old one.
        EXPECT_EQ(pool->allocatedBufferCount(), 1u);
        if (row.remade) {
            EXPECT_NE(pool, before);
            EXPECT_NE(again->data(), memory);
            EXPECT_EQ(before->idleBufferCount(), 1u) << "the old pool's buffer stays with it";
            // The last row asks for 3, which shows that a new pool takes its minimum from the
            // request and not from the pool it replaces.
            EXPECT_EQ(pool->attributes().minimumBufferCount, row.minimumBufferCount);
            EXPECT_FALSE(pool->attributes().clearsBuffers);
        } else {
            EXPECT_EQ(pool, before);
            EXPECT_EQ(again->data(), memory) << "the returned buffer comes back";
            // Asking for a minimum of 5 alone neither remakes the pool nor changes it: it keeps
            // the 2 it was made with.
            EXPECT_EQ(pool->attributes().minimumBufferCount, 2u);
        }
    }
}

TEST(CVPixelBufferPool, EnsureLeavesNoPoolWhenNoneCanBeMadeAndFreesWhatItLetsGo) {
    // The count is compared with this starting value and not with zero, since buffers from
    // elsewhere in the process may still be alive.
    const int64_t liveAtStart = CVPixelBufferLiveCount();
    CVPixelBufferPoolRef pool;
    ASSERT_EQ(CVPixelBufferPoolEnsure(pool, 8, 8, kCVPixelFormatType_32BGRA, 0), kCVReturnSuccess);
    CVPixelBufferRef held;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &held), kCVReturnSuccess);

    // A request that cannot be met, with the error it should give.
    struct Row {
        size_t width, height;
        OSType format;
        CVReturn result;
    };
    const Row failures[] = {
        {0, 8, kCVPixelFormatType_32BGRA, kCVReturnInvalidSize},
        {8, size_t(1) << 20, kCVPixelFormatType_32BGRA, kCVReturnInvalidSize},
        {8, 8, 0x79757679 /* 'yuvy' */, kCVReturnInvalidPixelFormat},
    };
    for (const Row& row : failures) {
        // A failure leaves no pool behind, so a working one is made again here; otherwise later
        // rows would start from null and would not show that an existing pool is dropped.
        ASSERT_EQ(CVPixelBufferPoolEnsure(pool, 8, 8, kCVPixelFormatType_32BGRA, 0), kCVReturnSuccess);
        bool remade = false;
        EXPECT_EQ(CVPixelBufferPoolEnsure(pool, row.width, row.height, row.format, 0, &remade), row.result);
        // The flag is set even though nothing was made, because the caller's old pool is gone and
        // anything tied to it is out of date.
        EXPECT_TRUE(remade);
        EXPECT_FALSE(pool);
        // Taking a buffer with the same bad request gives null and again leaves no pool.
        EXPECT_FALSE(CVPixelBufferPoolTake(pool, row.width, row.height, row.format, 0));
        EXPECT_FALSE(pool);
    }

    // The buffer taken from the first pool outlived it and is freed on release.
    EXPECT_EQ(held->width(), 8u);
    // This is the last buffer the test holds, so the live count must now be back at its start; a
    // higher number would mean that a replaced pool had leaked a buffer.
    held.reset();
    EXPECT_EQ(CVPixelBufferLiveCount(), liveAtStart);
}

