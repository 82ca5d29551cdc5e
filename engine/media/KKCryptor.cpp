/*
 * Enciphers and deciphers byte strings with DES and builds text and file forms on top. All of them
 * end in encryptData; encrypt adds Base64 and a UTF-8 test, and the file calls load the whole
 * source, transform it and write the result in one go. Byte calls return whatever came out, text
 * deciphering returns nullopt for non-text, and file calls return an error that is null on
 * success.
 */
#include "engine/media/KKCryptor.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/kit/Base64.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// These are character codes, so '0' is the byte 0x30, not zero. In CBC a changed vector would
// garble the first 8 plain bytes of data enciphered earlier.
constexpr std::array<uint8_t, kDESBlockSizeBytes> kInitializationVector = {'9', '0', '2', '4', '6', '9', '1', '3'};

// "abc" gives 61 62 63 and five zero bytes; "abcdefghij" stops after h, so keys that share their
// first eight bytes act alike.
std::array<uint8_t, kDESKeySizeBytes> desKeyFromText(std::string_view key) {
    std::array<uint8_t, kDESKeySizeBytes> bytes{};
    for (size_t i = 0; i < bytes.size() && i < key.size(); ++i) bytes[i] = static_cast<uint8_t>(key[i]);
    return bytes;
}

// A view without a copy: it must not outlive the text.
std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Walks one sequence at a time: the lead byte sets the length, the rest add six bits each. Empty
// text is valid.
bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            // Continuation bytes without a lead (0x80 to 0xBF) and leads from 0xF8 up end here.
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // E2 82 AC runs 0x02, 0x82, 0x20AC, the euro sign.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Refuses code points written longer than needed: C0 80 decodes to 0, below the 0x80 that
        // two bytes must reach. Lengths 0 and 1 never get here.
        static constexpr uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallestOfLength[length] || codePoint > 0x10FFFF) return false;
        // Surrogate halves belong to UTF-16 and are not characters in UTF-8.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

NSErrorPtr readError(const std::filesystem::path& path) {
    // The error_code overload keeps exists from throwing; a check that itself fails counts as no
    // such file.
    std::error_code ignored;
    long code = std::filesystem::exists(path, ignored) ? NSFileReadUnknownError : NSFileReadNoSuchFileError;
    return NSError::make(NSCocoaErrorDomain, code,
                         "The file \u201c" + path.filename().string() + "\u201d couldn\u2019t be opened.");
}

// An error can come only from the read or the write, as the cipher step reports none.
NSErrorPtr transformDataFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                             CCOperation operation, std::string_view key) {
    auto data = dataWithContentsOfFile(source);
    if (!data) return readError(source);
    return writeDataAtomically(destination, KKCryptor::encryptData(*data, operation, key));
}

// The suffix goes after the whole name: "a.plist" becomes "a.plist.des", with its extension kept.
std::filesystem::path withAppendedSuffix(const std::filesystem::path& path, const char* suffix) {
    return std::filesystem::path(path.string() + suffix);
}

}  // namespace

// 10 bytes reserve 16 and 16 bytes reserve 24, since PKCS7 adds a full block to data that already
// fills its blocks.
std::string KKCryptor::encryptData(std::string_view data, CCOperation operation, std::string_view key) {
    // Room for the largest padded result, as the one-shot call expects.
    std::string output(data.size() / kDESBlockSizeBytes * kDESBlockSizeBytes + kDESBlockSizeBytes, '\0');
    size_t produced = desCBCWithPKCS7(operation, desKeyFromText(key), kInitializationVector, asBytes(data),
                                      std::span(reinterpret_cast<uint8_t*>(output.data()), output.size()));
    // Deciphering drops the padding, so fewer bytes than reserved are kept, or none.
    output.resize(produced);
    return output;
}

std::string KKCryptor::decryptData(std::string_view data, std::string_view key) {
    return encryptData(data, kCCDecrypt, key);
}

std::optional<std::string> KKCryptor::encrypt(std::string_view text, CCOperation operation, std::string_view key) {
    // Everything but kCCDecrypt takes this branch, which always yields a value; encryptWithDES
    // relies on that when it dereferences the result.
    if (operation != kCCDecrypt) return base64Encode(encryptData(text, operation, key));

    auto cipherBytes = base64Decode(text);
    std::string_view cipher;
    // cipher points into cipherBytes, which has to stay alive until the deciphering is done.
    // Undecodable Base64 leaves it empty.
    if (cipherBytes) cipher = {reinterpret_cast<const char*>(cipherBytes->data()), cipherBytes->size()};
    std::string plain = encryptData(cipher, kCCDecrypt, key);
    if (!isValidUTF8(plain)) return std::nullopt;
    return plain;
}

std::string KKCryptor::encryptWithDES(std::string_view plainText, std::string_view key) {
    return *encrypt(plainText, kCCEncrypt, key);
}

std::optional<std::string> KKCryptor::decryptWithDES(std::string_view base64Text, std::string_view key) {
    return encrypt(base64Text, kCCDecrypt, key);
}

NSErrorPtr KKCryptor::encryptWithDESForDataFile(const std::filesystem::path& source,
                                                const std::filesystem::path& destination, std::string_view key) {
    return transformDataFile(source, destination, kCCEncrypt, key);
}

NSErrorPtr KKCryptor::decryptWithDESForDataFile(const std::filesystem::path& source,
                                                const std::filesystem::path& destination, std::string_view key) {
    return transformDataFile(source, destination, kCCDecrypt, key);
}

NSErrorPtr KKCryptor::encryptWithDESForPlistFile(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination, std::string_view key) {
    auto data = dataWithContentsOfFile(source);
    if (!data) return readError(source);
    auto propertyList = propertyListWithXMLData(*data);
    // A list that parses but has an array or a plain value at its root is refused too.
    if (!propertyList || !propertyList->is_object()) {
        return NSError::make(KKCryptorErrorDomain, notPropertyList,
                             "The file \u201c" + source.filename().string() + "\u201d is not a dictionary property list.");
    }
    return writeDataAtomically(destination, encryptWithDES(XMLDataFromPropertyList(*propertyList), key));
}

NSErrorPtr KKCryptor::encryptWithDESForFile(const std::filesystem::path& source, std::string_view key) {
    return encryptWithDESForPlistFile(source, withAppendedSuffix(source, ".des"), key);
}

NSErrorPtr KKCryptor::decryptWithDESForFile(const std::filesystem::path& source, std::string_view key) {
    auto text = dataWithContentsOfFile(source);
    if (!text) return readError(source);
    auto plain = decryptWithDES(*text, key);
    if (!plain) {
        return NSError::make(KKCryptorErrorDomain, notPlainText,
                             "The file \u201c" + source.filename().string() + "\u201d does not decipher to text.");
    }
    // The old suffix stays: "a.plist.des" is written to "a.plist.des.src".
    return writeDataAtomically(withAppendedSuffix(source, ".src"), *plain);
}
