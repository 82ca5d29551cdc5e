// Image sniffing and decoding: the type by signature, then PNG or JPEG.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics/ImageCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)imageTypeIdentifierForData(bytes);
    (void)decodePNG(bytes);
    (void)decodeJPEG(bytes);
    return 0;
}
