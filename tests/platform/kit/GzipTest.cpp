/*
 * Checks inflateGzipOrZlib on streams made by zlib itself, then gzipCompress by inflating what it
 * wrote. deflateWith() and samplePlainBytes() supply the input, so the inflater is tested
 * independently of this project's own compressor. Both functions return an optional, and an empty
 * result that succeeded is different from no result.
 */
#include "platform/kit/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Deflates with zlib's own encoder; windowBits 15 makes a zlib stream, 31 a gzip one.
std::vector<uint8_t> deflateWith(int windowBits, const std::vector<uint8_t>& plain) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, as the bound depends on its settings. With that
    // much room a single Z_FINISH call reaches the end of the stream.
    std::vector<uint8_t> out(deflateBound(&stream, plain.size()));
    // zlib declares next_in without const by default, though deflate only reads from it.
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<uint8_t> samplePlainBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    uint32_t state = 12345;
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps at 32 bits, so each run yields the same letters from a to g.
        state = state * 1103515245 + 12345;
        b = static_cast<uint8_t>((state >> 16) % 7 + 'a');  // compressible but not trivial
    }
    return bytes;
}

TEST(Gzip, InflatesGzipAndZlibStreams) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{100000}, size_t{300000}}) {
        auto plain = samplePlainBytes(length);
        for (int windowBits : {15, 31}) {
            // The cap of 1 << 20, or 1,048,576 bytes, is above the longest sample, so it plays no
            // part here.
            auto inflated = inflateGzipOrZlib(deflateWith(windowBits, plain), 1 << 20);
            ASSERT_TRUE(inflated) << length << " bits " << windowBits;
            EXPECT_EQ(*inflated, plain);
        }
    }
}

TEST(Gzip, RejectsCorruptTruncatedAndForeignData) {
    auto compressed = deflateWith(31, samplePlainBytes(5000));

    auto flipped = compressed;
    // Damage in the middle hits the deflate data, which either no longer decodes or yields bytes
    // that fail the checksum.
    flipped[flipped.size() / 2] ^= 0x55;
    EXPECT_FALSE(inflateGzipOrZlib(flipped, 1 << 20));

    auto badChecksum = compressed;
    // The trailer is 4 bytes of CRC-32 and then 4 of length, so size - 6 is the third CRC byte.
    // The data before it still inflates, and only the comparison can fail.
    badChecksum[badChecksum.size() - 6] ^= 0x01;  // inside the CRC-32 of the gzip trailer
    EXPECT_FALSE(inflateGzipOrZlib(badChecksum, 1 << 20));

    // Ten bytes are the whole 8-byte trailer and the last two of the deflate data.
    std::vector<uint8_t> truncated(compressed.begin(), compressed.end() - 10);
    EXPECT_FALSE(inflateGzipOrZlib(truncated, 1 << 20));

    std::string text = "plain text, not compressed";
    EXPECT_FALSE(inflateGzipOrZlib(std::vector<uint8_t>(text.begin(), text.end()), 1 << 20));
    EXPECT_FALSE(inflateGzipOrZlib({}, 1 << 20));
}

TEST(Gzip, StopsAtTheOutputCap) {
    std::vector<uint8_t> zeros(1 << 20, 0);  // a megabyte of zeros deflates to about a kilobyte
    auto compressed = deflateWith(31, zeros);
    // The cap is inclusive: one byte less than the output refuses the stream, the exact size
    // accepts it.
    EXPECT_FALSE(inflateGzipOrZlib(compressed, zeros.size() - 1));
    auto exact = inflateGzipOrZlib(compressed, zeros.size());
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), zeros.size());
    // An empty stream fits a cap of 0; what is tested is that a value is present, not that it has
    // bytes.
    EXPECT_TRUE(inflateGzipOrZlib(deflateWith(15, {}), 0));
}

TEST(Gzip, WritesRepeatableGzipThatRoundTrips) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{200000}}) {
        auto plain = samplePlainBytes(length);
        auto first = gzipCompress(plain);
        auto second = gzipCompress(plain);
        ASSERT_TRUE(first && second) << length;
        EXPECT_EQ(*first, *second) << length;
        // gzip magic, deflate, no flags, modification time 0, Unix.
        ASSERT_GE(first->size(), 18u);
        EXPECT_EQ((std::vector<uint8_t>(first->begin(), first->begin() + 8)),
                  (std::vector<uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0}));
        // Byte 8, the extra flags, is passed over because it may vary with the compression level.
        // Byte 9 is the system code.
        EXPECT_EQ((*first)[9], 3);
        auto inflated = inflateGzipOrZlib(*first, 1 << 20);
        ASSERT_TRUE(inflated) << length;
        EXPECT_EQ(*inflated, plain) << length;
    }
    auto plain = samplePlainBytes(100000);
    // Level 0 stores the data without compressing it, so level 9 must come out smaller.
    EXPECT_LT(gzipCompress(plain, 9)->size(), gzipCompress(plain, 0)->size());
}

}  // namespace
