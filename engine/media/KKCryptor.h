#pragma once
// The catalogue cipher: DES in CBC mode with PKCS7 padding, a key given as a
// text and the fixed initialisation vector "90246913".
//
// - Bytes travel as std::string, like file data in platform/foundation.
// - The key is the first 8 UTF-8 bytes of the key text; a shorter text is
//   filled up with zero bytes.
// - The byte operations report no errors: a wrong key or damaged input gives
//   empty bytes (or, rarely, garbage), never a failure.
// - The text forms carry the enciphered bytes as Base64. Deciphering gives no
//   text when the plain bytes are not UTF-8, and an empty text when there are
//   no plain bytes (which is also what Base64 that does not decode gives).
// - The file operations write atomically. They return an error, and write
//   nothing, when the source cannot be read or the result cannot be written.
// Stateless; every operation may run on any thread.
#include "platform/foundation/NSError.h"
#include "platform/kit/DES.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* KKCryptorErrorDomain = "KKCryptorErrorDomain";

class KKCryptor {
public:
    enum ErrorCode : long { notPlainText = 1, notPropertyList = 2 };

    // The core step: operation kCCEncrypt or kCCDecrypt; other codes give no bytes.
    static std::string encryptData(std::string_view data, CCOperation operation, std::string_view key);
    static std::string decryptData(std::string_view data, std::string_view key);

    // kCCEncrypt: Base64 of the enciphered UTF-8 bytes of `text`.
    // kCCDecrypt: the plain text of the Base64 `text`.
    static std::optional<std::string> encrypt(std::string_view text, CCOperation operation, std::string_view key);
    static std::string encryptWithDES(std::string_view plainText, std::string_view key);
    static std::optional<std::string> decryptWithDES(std::string_view base64Text, std::string_view key);

    // The enciphered (or deciphered) bytes of `source` written to `destination`.
    static NSErrorPtr encryptWithDESForDataFile(const std::filesystem::path& source,
                                                const std::filesystem::path& destination, std::string_view key);
    static NSErrorPtr decryptWithDESForDataFile(const std::filesystem::path& source,
                                                const std::filesystem::path& destination, std::string_view key);

    // A dictionary property list, serialised as XML, enciphered and written as Base64 text.
    static NSErrorPtr encryptWithDESForPlistFile(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination, std::string_view key);
    // encryptWithDESForPlistFile into the source's path followed by ".des".
    static NSErrorPtr encryptWithDESForFile(const std::filesystem::path& source, std::string_view key);
    // The plain text of a Base64 text file, written to the source's path followed by ".src".
    static NSErrorPtr decryptWithDESForFile(const std::filesystem::path& source, std::string_view key);
};
