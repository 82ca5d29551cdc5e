/*
 * Runs one DES operation in CBC mode per call through nettle, and does the padding itself because
 * nettle's CBC functions take whole blocks only. The entry point sets up the key schedule and
 * passes it to one of two helpers. Both helpers check sizes before touching the output, and both
 * return 0 when they refuse.
 */
#include "platform/kit/DES.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

size_t encrypt(const des_ctx& context, std::span<const uint8_t, kDESBlockSizeBytes> iv,
               std::span<const uint8_t> input, std::span<uint8_t> output) {
    // Gives 1 to 8, never 0: 13 bytes leave 5 over, so 3 are added, and 16 bytes get 8.
    size_t paddingBytes = kDESBlockSizeBytes - input.size() % kDESBlockSizeBytes;
    size_t totalBytes = input.size() + paddingBytes;
    if (output.size() < totalBytes) return 0;

    // Filled with the padding value first, so the copy over the front leaves the padding at the
    // tail.
    std::vector<uint8_t> padded(totalBytes, static_cast<uint8_t>(paddingBytes));
    std::copy(input.begin(), input.end(), padded.begin());
    // nettle updates the vector it is given as it goes, so it gets a copy.
    uint8_t chain[kDESBlockSizeBytes];
    std::memcpy(chain, iv.data(), sizeof chain);
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(des_encrypt), kDESBlockSizeBytes, chain,
                totalBytes, output.data(), padded.data());
    return totalBytes;
}

size_t decrypt(const des_ctx& context, std::span<const uint8_t, kDESBlockSizeBytes> iv,
               std::span<const uint8_t> input, std::span<uint8_t> output) {
    if (input.empty() || input.size() % kDESBlockSizeBytes != 0) return 0;
    if (output.size() < input.size()) return 0;

    // Decrypted into a scratch buffer, so output stays untouched until the padding has been
    // checked.
    std::vector<uint8_t> plain(input.size());
    uint8_t chain[kDESBlockSizeBytes];
    std::memcpy(chain, iv.data(), sizeof chain);
    cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(des_decrypt), kDESBlockSizeBytes, chain,
                input.size(), plain.data(), input.data());

    size_t paddingBytes = plain.back();
    // Must come before the scan below, since a larger count could start it ahead of the buffer.
    if (paddingBytes == 0 || paddingBytes > kDESBlockSizeBytes) return 0;
    bool wellFormed = std::all_of(plain.end() - static_cast<std::ptrdiff_t>(paddingBytes), plain.end(),
                                  [&](uint8_t b) { return b == paddingBytes; });
    if (!wellFormed) return 0;
    size_t plainBytes = plain.size() - paddingBytes;
    std::copy_n(plain.begin(), plainBytes, output.begin());
    return plainBytes;
}

}  // namespace

size_t desCBCWithPKCS7(CCOperation operation, std::span<const uint8_t, kDESKeySizeBytes> key,
                       std::span<const uint8_t, kDESBlockSizeBytes> initializationVector,
                       std::span<const uint8_t> input, std::span<uint8_t> output) {
    des_ctx context;
    // The result only flags weak keys; the schedule is set up for every key.
    des_set_key(&context, key.data());
    switch (operation) {
        case kCCEncrypt: return encrypt(context, initializationVector, input, output);
        case kCCDecrypt: return decrypt(context, initializationVector, input, output);
        default: return 0;
    }
}
