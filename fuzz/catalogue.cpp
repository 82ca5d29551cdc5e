// The enciphered catalogues of the bundle: DES-CBC deciphering, then the JSON
// property list inside. QUILLON_FUZZ_WRITE_SEED=<file> writes an enciphered
// seed (a small catalogue) and exits, so the seed corpus is made by our own
// cipher rather than kept as a binary file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/media/KKCryptor.h"
#include "platform/foundation/PropertyList.h"

namespace {
constexpr const char* kKey = "quirtSalve";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("QUILLON_FUZZ_WRITE_SEED")) {
        const std::string json =
            R"({"filters":[{"name":"Sepia","class":"QNSepiaFilter","intensity":0.8,"free":true},)"
            R"({"name":"Mono","class":"QNMonoFilter","params":[{"key":"inputIntensity","min":0,"max":1}]}]})";
        std::ofstream(seed, std::ios::binary) << KKCryptor::encryptData(json, kCCEncrypt, kKey);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string plain = KKCryptor::decryptData(bytes, kKey);
    if (auto object = JSONObjectWithData(plain)) {
        (void)dataWithJSONObject(*object);
    }
    // The same bytes as plain text too: the JSON reader sees every shape.
    (void)JSONObjectWithData(bytes);
    (void)KKCryptor::decryptWithDES(bytes, kKey);
    return 0;
}
