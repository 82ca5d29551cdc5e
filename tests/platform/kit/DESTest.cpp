/*
 * Checks DES in CBC mode with PKCS7 padding against published vectors, by round trips, and with
 * input it must refuse. The tests mostly go through run(), which supplies a large enough buffer
 * and cuts it to the count returned. A count of 0 means refusal, but is also the right answer when
 * the plain text was empty.
 */
#include "platform/kit/DES.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time, so an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> run(CCOperation operation, const std::array<uint8_t, 8>& key, const std::array<uint8_t, 8>& iv,
                         const std::vector<uint8_t>& input) {
    // Room for the whole blocks plus one more, which padding may need: 8 input bytes get 16, 10
    // also get 16. The 0xEE filling would show up in a comparison if bytes were counted but not
    // written.
    std::vector<uint8_t> output(input.size() / 8 * 8 + 8, 0xEE);
    size_t produced = desCBCWithPKCS7(operation, key, iv, input, output);
    output.resize(produced);
    return output;
}

constexpr std::array<uint8_t, 8> kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
constexpr std::array<uint8_t, 8> kIV = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

// The CBC example of FIPS 81; the last block is the PKCS7 padding block.
TEST(DES, MatchesThePublishedCBCVector) {
    std::string plain = "Now is the time for all ";
    std::vector<uint8_t> plainBytes(plain.begin(), plain.end());
    auto cipher = run(kCCEncrypt, kKey, kIV, plainBytes);
    // The 24 characters fill three blocks exactly, so padding adds a fourth and the cipher text
    // has 32 bytes.
    EXPECT_EQ(cipher, fromHex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f662c16a27e4fcf277"));
    EXPECT_EQ(run(kCCDecrypt, kKey, kIV, cipher), plainBytes);
}

TEST(DES, MatchesTheClassicSingleBlockVector) {
    std::array<uint8_t, 8> key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    std::array<uint8_t, 8> zeroIV{};
    auto cipher = run(kCCEncrypt, key, zeroIV, fromHex("0123456789abcdef"));
    ASSERT_EQ(cipher.size(), 16u);
    // The published vector covers one block. The second block here is enciphered padding and is
    // left out of the comparison.
    EXPECT_EQ(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 8), fromHex("85e813540f0ab405"));
}

TEST(DES, PadsToTheNextWholeBlockAndRoundTrips) {
    for (size_t length = 0; length <= 17; ++length) {
        std::vector<uint8_t> plain(length);
        for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 37);
        auto cipher = run(kCCEncrypt, kKey, kIV, plain);
        // Padding is always added, even to whole blocks: length 7 gives 8, while length 8 gives 16
        // and length 0 gives 8.
        EXPECT_EQ(cipher.size(), (length / 8 + 1) * 8) << length;
        EXPECT_EQ(run(kCCDecrypt, kKey, kIV, cipher), plain) << length;
    }
}

TEST(DES, DecryptProducesNothingForInputThatCannotBeCipherText) {
    auto cipher = run(kCCEncrypt, kKey, kIV, fromHex("00112233445566778899"));
    // Ten bytes encipher to 16, and dropping one leaves 15, which is not a multiple of the block
    // size.
    std::vector<uint8_t> notWholeBlocks(cipher.begin(), cipher.end() - 1);
    EXPECT_TRUE(run(kCCDecrypt, kKey, kIV, notWholeBlocks).empty());
    EXPECT_TRUE(run(kCCDecrypt, kKey, kIV, {}).empty());

    // A last block that deciphers to padding byte 0 or above 8.
    std::array<uint8_t, 8> zeroIV{};
    for (uint8_t lastByte : {uint8_t{0}, uint8_t{9}}) {
        // Seven bytes of 8 and then lastByte. Padding lengths run from 1 to 8, so 0 and 9 must
        // both be refused.
        std::vector<uint8_t> block(8, 8);
        block[7] = lastByte;
        auto single = run(kCCEncrypt, kKey, zeroIV, block);
        single.resize(8);  // drop the padding block: the first block alone now ends in lastByte
        EXPECT_TRUE(run(kCCDecrypt, kKey, zeroIV, single).empty()) << int(lastByte);
    }
    // Padding bytes that disagree with the padding length.
    std::vector<uint8_t> uneven = {1, 2, 3, 4, 5, 3, 2, 3};
    auto unevenCipher = run(kCCEncrypt, kKey, zeroIV, uneven);
    unevenCipher.resize(8);
    EXPECT_TRUE(run(kCCDecrypt, kKey, zeroIV, unevenCipher).empty());
}

TEST(DES, RefusesAnOutputBufferTooSmallAndUnknownOperations) {
    std::vector<uint8_t> plain(16, 1);
    std::vector<uint8_t> small(16);
    // 16 bytes of plain text need 24 with padding, so a 16-byte buffer must give 0, not a partial
    // result.
    EXPECT_EQ(desCBCWithPKCS7(kCCEncrypt, kKey, kIV, plain, small), 0u);
    std::vector<uint8_t> roomy(24);
    // This buffer has the 24 bytes needed, so only the unknown operation 7 can explain the 0.
    EXPECT_EQ(desCBCWithPKCS7(7, kKey, kIV, plain, roomy), 0u);
}

TEST(DES, WeakKeysStillWork) {
    std::array<uint8_t, 8> zeroKey{};
    std::vector<uint8_t> plain = {'w', 'e', 'a', 'k'};
    auto cipher = run(kCCEncrypt, zeroKey, kIV, plain);
    // The cipher text is a whole 8-byte block, so just its first four bytes are set against the
    // four plain ones.
    EXPECT_NE(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 4), plain);
    EXPECT_EQ(run(kCCDecrypt, zeroKey, kIV, cipher), plain);
}

}  // namespace
