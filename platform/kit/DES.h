#pragma once
// One-shot DES in CBC mode with PKCS7 padding, in the manner of CommonCrypto's
// CCCrypt: the caller hands in an output buffer and gets back how many bytes
// were produced.
// - Encrypting n bytes produces (n / 8 + 1) * 8 bytes: 1 to 8 padding bytes,
//   a whole block of them when n is a multiple of 8.
// - Decrypting produces the plain bytes without their padding, or 0 bytes when
//   the input is not whole blocks, the padding is malformed, or the operation
//   code is unknown. A wrong key therefore usually gives 0 bytes, and
//   sometimes (1 in 256 or so) bytes of garbage.
// - The output buffer must hold (input length rounded down to 8) + 8 bytes;
//   a smaller one gives 0 bytes and nothing written.
// The key's parity bits are ignored and weak keys are used as they are.
// Stateless; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <span>

using CCOperation = uint32_t;
inline constexpr CCOperation kCCEncrypt = 0;
inline constexpr CCOperation kCCDecrypt = 1;

inline constexpr size_t kDESBlockSizeBytes = 8;
inline constexpr size_t kDESKeySizeBytes = 8;

size_t desCBCWithPKCS7(CCOperation operation, std::span<const uint8_t, kDESKeySizeBytes> key,
                       std::span<const uint8_t, kDESBlockSizeBytes> initializationVector,
                       std::span<const uint8_t> input, std::span<uint8_t> output);
