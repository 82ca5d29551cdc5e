/*
 * Fixes the behaviour of KKCryptor from the inside out. Known ciphertexts come first, then padding
 * and key handling on raw bytes, then the base64 text form, and finally the functions that read
 * and write files. The last test opens the encrypted catalogues of the generated bundle with their
 * base names as keys. File functions return an error object, so a false result there means
 * success.
 */
#include "engine/media/KKCryptor.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace {

// Reads two digits per byte, so "5b4a" becomes 0x5b, 0x4a. An odd last digit is dropped, and stoi
// throws if a pair doesn't start with a hex digit.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// Exactly two cipher blocks of 8 bytes, so the padding has to add a third.
std::string sixteenBytes() { return "0123456789abcdef"; }

TEST(KKCryptor, MatchesDESCBCWithTheFixedVectorAndTheKeysFirstEightBytes) {
    // Reference bytes from another DES-CBC implementation, key "quirtSal", IV "90246913".
    EXPECT_EQ(KKCryptor::encryptData(R"([{"id":"1"}])", kCCEncrypt, "quirtSalve"),
              fromHex("5b4aac7709a036b73bdf7cf7602809b0"));
}

TEST(KKCryptor, PadsToWholeBlocksAndRoundTrips) {
    // Padding adds 1 to 8 bytes, never none: 7 bytes become 8, 8 become 16, and 1000 become 1008.
    // The run of zeros also shows that removing the padding doesn't eat zeros that belong to the
    // data.
    const std::pair<std::string, size_t> cases[] = {
        {"", 8}, {"x", 8}, {"seven!!", 8}, {"eight!!!", 16}, {sixteenBytes(), 24}, {std::string(1000, '\0'), 1008},
    };
    for (const auto& [plain, cipherBytes] : cases) {
        std::string cipher = KKCryptor::encryptData(plain, kCCEncrypt, "mordelquist");
        EXPECT_EQ(cipher.size(), cipherBytes) << plain.size();
        // Equal input and key must give equal bytes, as the initialisation vector is fixed; other
        // tests compare ciphertexts on that basis.
        EXPECT_EQ(KKCryptor::encryptData(plain, kCCEncrypt, "mordelquist"), cipher) << "not reproducible";
        EXPECT_EQ(KKCryptor::decryptData(cipher, "mordelquist"), plain);
        // encryptData with kCCDecrypt is a second way to decrypt and must agree with decryptData.
        EXPECT_EQ(KKCryptor::encryptData(cipher, kCCDecrypt, "mordelquist"), plain);
    }
}

TEST(KKCryptor, OnlyTheFirstEightKeyBytesCount) {
    std::string reference = KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "quirtSalve");
    EXPECT_EQ(KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "quirtSal"), reference);
    EXPECT_EQ(KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "quirtSalmon and more"), reference);
    EXPECT_EQ(KKCryptor::decryptData(reference, "quirtSalXY"), sixteenBytes());
    // This key differs in its eighth byte, l against L. DES ignores the lowest bit of each key
    // byte, so a change in that bit alone would not alter the result; this one changes a higher
    // bit.
    EXPECT_NE(KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "quirtSaLve"), reference);
    // Multi-byte characters count by their UTF-8 bytes: "é" is two of the eight.
    EXPECT_EQ(KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "caf\u00e9bab"),
              KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "caf\u00e9babXYZ"));
}

TEST(KKCryptor, ShortKeysAreFilledUpWithZeroBytes) {
    // Reference from another implementation with key bytes "abc" and five zeros.
    EXPECT_EQ(KKCryptor::encryptWithDES("Tap to cancel", "abc"), "gkaCb+9wXavYxNb8u2drbQ==");
    // The length 11 keeps the zeros inside the view: 3 letters, 5 zeros and 3 letters that lie
    // past the eighth byte and so have no effect.
    EXPECT_EQ(KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, "abc"),
              KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, std::string_view("abc\0\0\0\0\0XYZ", 11)));
    for (std::string_view key : {std::string_view(""), std::string_view("a"), std::string_view("1234567")}) {
        std::string cipher = KKCryptor::encryptData(sixteenBytes(), kCCEncrypt, key);
        EXPECT_EQ(KKCryptor::decryptData(cipher, key), sixteenBytes()) << key;
    }
}

// A wrong key isn't reported as such. The caller gets bytes that don't match and notices only when
// they fail to parse, which is why readers of encrypted JSON must check the parse result.
TEST(KKCryptor, WrongKeyOrDamagedInputGivesNoPlainTextAndNoError) {
    std::string catalogue = R"([{"name":"nothing","glsl":"void main(){}"}])";
    std::string cipher = KKCryptor::encryptData(catalogue, kCCEncrypt, "mordelquist");
    // "mordelqv" differs from the real key only in the eighth byte, v for u.
    for (std::string_view wrongKey : {"quirtSalve", "mordelqv", ""}) {
        std::string plain = KKCryptor::decryptData(cipher, wrongKey);
        EXPECT_NE(plain, catalogue);
        // With exceptions switched off, parse returns a discarded value for bad input instead of
        // throwing.
        EXPECT_TRUE(nlohmann::json::parse(plain, nullptr, false).is_discarded()) << wrongKey;
    }
    // Cutting 3 bytes leaves a length that is no multiple of 8, which gives an empty result. Empty
    // input does too.
    EXPECT_TRUE(KKCryptor::decryptData(cipher.substr(0, cipher.size() - 3), "mordelquist").empty());
    EXPECT_TRUE(KKCryptor::decryptData("", "mordelquist").empty());
    // The operation 2 is neither kCCEncrypt nor kCCDecrypt and yields nothing.
    EXPECT_TRUE(KKCryptor::encryptData(catalogue, 2, "mordelquist").empty());
}

TEST(KKCryptor, TextFormsCarryBase64AndRefuseNonUTF8) {
    std::string text = "Stra\u00dfe \u2014 \u65e5\u672c \U0001F3AC";
    std::string base64 = KKCryptor::encryptWithDES(text, "mordelquist");
    EXPECT_EQ(base64, *KKCryptor::encrypt(text, kCCEncrypt, "mordelquist"));
    EXPECT_EQ(base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(KKCryptor::decryptWithDES(base64, "mordelquist"), text);
    EXPECT_EQ(KKCryptor::encrypt(base64, kCCDecrypt, "mordelquist"), text);

    // Empty input and text that isn't base64 give an empty string, whereas bytes that decrypt to
    // something other than UTF-8 give no value at all. Callers have to tell these two apart.
    EXPECT_EQ(KKCryptor::decryptWithDES("", "mordelquist"), "");
    EXPECT_EQ(KKCryptor::decryptWithDES("not base64!", "mordelquist"), "");

    // Four ways to break UTF-8: bytes that never occur in it, a sequence cut short, an encoded
    // surrogate and an overlong form.
    for (std::string notUTF8 : {std::string("\xff\xfe"), std::string("ab\xc3"), std::string("\xed\xa0\x80"),
                                std::string("\xc0\xaf")}) {
        // Encryption takes any bytes, so this value is present; only the way back to text refuses
        // them.
        std::string encoded = *KKCryptor::encrypt(notUTF8, kCCEncrypt, "mordelquist");
        EXPECT_FALSE(KKCryptor::decryptWithDES(encoded, "mordelquist")) << encoded;
    }
}

TEST(KKCryptor, DataFilesRoundTripAndAMissingSourceWritesNothing) {
    auto dir = quillon::test::makeScratchDir("cryptor");
    std::string json = R"([{"id":"2","name":"Multiply"}])";
    ASSERT_FALSE(writeDataAtomically(dir / "quirtSalve.txt", json));

    EXPECT_FALSE(KKCryptor::encryptWithDESForDataFile(dir / "quirtSalve.txt", dir / "quirtSalve.res", "quirtSalve"));
    // Data files hold the raw cipher bytes, not the base64 form used for text files.
    EXPECT_EQ(dataWithContentsOfFile(dir / "quirtSalve.res"), KKCryptor::encryptData(json, kCCEncrypt, "quirtSalve"));
    EXPECT_FALSE(KKCryptor::decryptWithDESForDataFile(dir / "quirtSalve.res", dir / "plain.txt", "quirtSalve"));
    EXPECT_EQ(dataWithContentsOfFile(dir / "plain.txt"), json);

    NSErrorPtr error = KKCryptor::encryptWithDESForDataFile(dir / "missing.txt", dir / "missing.res", "quirtSalve");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
    // A failed read must not leave an empty or partial target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.res"));

    // Here the source is fine but the target folder doesn't exist, so the error comes from
    // writing.
    EXPECT_TRUE(KKCryptor::encryptWithDESForDataFile(dir / "quirtSalve.txt", dir / "no-such-folder" / "x.res", "k"));
}

TEST(KKCryptor, DecryptsABase64TextFileNextToItself) {
    auto dir = quillon::test::makeScratchDir("cryptor-text");
    ASSERT_FALSE(writeDataAtomically(dir / "notes.txt.des", KKCryptor::encryptWithDES("hello", "key text")));
    EXPECT_FALSE(KKCryptor::decryptWithDESForFile(dir / "notes.txt.des", "key text"));
    // The suffix is added to the whole name: notes.txt.des becomes notes.txt.des.src.
    EXPECT_EQ(dataWithContentsOfFile(dir / "notes.txt.des.src"), "hello");

    // The base64 is valid, but it decrypts to a byte that isn't UTF-8. The error therefore comes
    // from the cryptor's own domain rather than from file access.
    ASSERT_FALSE(writeDataAtomically(dir / "binary.des", *KKCryptor::encrypt("\xff", kCCEncrypt, "key text")));
    NSErrorPtr error = KKCryptor::decryptWithDESForFile(dir / "binary.des", "key text");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KKCryptorErrorDomain);
    EXPECT_FALSE(std::filesystem::exists(dir / "binary.des.src"));
}

TEST(KKCryptor, PropertyListFilesGoToDesAndBackToSrc) {
    auto dir = quillon::test::makeScratchDir("cryptor-plist");
    nlohmann::json settings = {{"name", "Quillon"}, {"count", 3}, {"tools", {"Trim", "Crop"}}};
    ASSERT_FALSE(writeDataAtomically(dir / "settings.plist", XMLDataFromPropertyList(settings)));

    EXPECT_FALSE(KKCryptor::encryptWithDESForFile(dir / "settings.plist", "quirtSalve"));
    ASSERT_TRUE(std::filesystem::exists(dir / "settings.plist.des"));
    EXPECT_FALSE(KKCryptor::decryptWithDESForFile(dir / "settings.plist.des", "quirtSalve"));
    auto plain = dataWithContentsOfFile(dir / "settings.plist.des.src");
    ASSERT_TRUE(plain);
    // Compares the parsed values rather than the file bytes, so the layout of the XML doesn't
    // matter.
    EXPECT_EQ(propertyListWithXMLData(*plain), settings);

    EXPECT_FALSE(KKCryptor::encryptWithDESForPlistFile(dir / "settings.plist", dir / "copy.txt", "quirtSalve"));
    // The form with an explicit target must write the same bytes as the one that derives the .des
    // name.
    EXPECT_EQ(dataWithContentsOfFile(dir / "copy.txt"), dataWithContentsOfFile(dir / "settings.plist.des"));

    // Not a dictionary, or not a property list at all: nothing is written.
    ASSERT_FALSE(writeDataAtomically(dir / "list.plist", XMLDataFromPropertyList(nlohmann::json::array({1, 2}))));
    ASSERT_FALSE(writeDataAtomically(dir / "text.plist", "just text"));
    for (const char* name : {"list.plist", "text.plist", "absent.plist"}) {
        EXPECT_TRUE(KKCryptor::encryptWithDESForFile(dir / name, "quirtSalve")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(name) + ".des"))) << name;
    }
}

// The generated bundle's catalogues decipher with their base names and hold the
// JSON forms their readers expect.
TEST(KKCryptor, BundleCataloguesDecipherToTheirReadersJSON) {
    const char* resources = std::getenv("QUILLON_RESOURCES");
    ASSERT_TRUE(resources);
    std::filesystem::path bundle = resources;

    auto blendData = dataWithContentsOfFile(bundle / "quirtSalve.res");
    ASSERT_TRUE(blendData);
    // The key is the file's name without its extension; renaming a catalogue means encrypting it
    // again.
    auto blendModes = nlohmann::json::parse(KKCryptor::decryptData(*blendData, "quirtSalve"), nullptr, false);
    ASSERT_TRUE(blendModes.is_array());
    ASSERT_FALSE(blendModes.empty());
    for (const auto& mode : blendModes) {
        for (const char* key : {"id", "name", "glsl", "glslWithMask"}) {
            // The presence check must come first, because operator[] on a const JSON object
            // requires the key to exist.
            ASSERT_TRUE(mode.contains(key) && mode[key].is_string()) << key;
        }
        EXPECT_NE(mode["glsl"].get<std::string>().find("blendTex"), std::string::npos);
        EXPECT_NE(mode["glslWithMask"].get<std::string>().find("maskTex"), std::string::npos);
    }

    auto transitionData = dataWithContentsOfFile(bundle / "mordelquist.res");
    ASSERT_TRUE(transitionData);
    auto transitions = nlohmann::json::parse(KKCryptor::decryptData(*transitionData, "mordelquist"), nullptr, false);
    ASSERT_TRUE(transitions.is_array());
    bool hasNothing = false;
    for (const auto& transition : transitions) {
        ASSERT_TRUE(transition["name"].is_string());
        ASSERT_TRUE(transition["glsl"].is_string());
        EXPECT_NE(transition["glsl"].get<std::string>().find("progress"), std::string::npos);
        hasNothing = hasNothing || transition["name"] == "nothing";
    }
    // At least one transition has to be called "nothing"; its position in the list is free.
    EXPECT_TRUE(hasNothing);

    // One catalogue's key must not open the other.
    EXPECT_TRUE(nlohmann::json::parse(KKCryptor::decryptData(*blendData, "mordelquist"), nullptr, false).is_discarded());
}

}  // namespace
