/*
 * Checks the encoder against two decoders: a strict one that yields no value for text that is not
 * canonical, and a lenient one that skips foreign characters and returns whatever bytes it can
 * form.
 */
#include "platform/kit/Base64.h"

#include <gtest/gtest.h>

namespace {

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// RFC 4648, section 10.
const std::pair<std::string, std::string> kRFCVectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, MatchesRFC4648VectorsBothWays) {
    for (const auto& [plain, encoded] : kRFCVectors) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain;
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(asText(*decoded), plain);
        EXPECT_EQ(asText(base64DecodeIgnoringUnknownCharacters(encoded)), plain);
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
    // The lengths leave remainders 2, 0 and 1 when divided by 3, so the encoded texts end in one,
    // no and two padding characters.
    for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
        std::span<const uint8_t> part(bytes.data(), length);
        auto decoded = base64Decode(base64Encode(part));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::vector<uint8_t>(part.begin(), part.end()));
    }
}

TEST(Base64, StrictDecoderRejectsAnythingButCanonicalText) {
    // "Zh==" is refused because h is 33, binary 100001, and its low four bits belong to no byte;
    // the canonical form is "Zg==". "Zm9=" likewise has stray low bits. Minus and underscore
    // belong to the URL alphabet.
    for (const char* bad : {"Zg=", "Zg", "Zm9v\n", "Zm 9v", "Zm9v====", "Z===", "====", "Zm=v", "Zh==", "Zm9=",
                            "Zm-v", "Zm_v"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(Base64, LenientDecoderSkipsCharactersOutsideTheAlphabet) {
    EXPECT_EQ(asText(base64DecodeIgnoringUnknownCharacters("Zm9v\r\nYmFy")), "foobar");
    // Without the spaces, star and tab this is "Zm9vYg==", so padding split by a space still ends
    // the text properly.
    EXPECT_EQ(asText(base64DecodeIgnoringUnknownCharacters(" Zm 9v*Yg= =\t")), "foob");
    EXPECT_EQ(asText(base64DecodeIgnoringUnknownCharacters("Zm9vYmE")), "fooba");  // padding left off
    EXPECT_EQ(asText(base64DecodeIgnoringUnknownCharacters("Zm9vY")), "foo");      // a lone sextet is no byte
    EXPECT_TRUE(base64DecodeIgnoringUnknownCharacters("!!==\n").empty());
}

}  // namespace
