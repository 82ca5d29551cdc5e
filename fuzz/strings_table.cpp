// Localised string tables ("key" = "value"; with comments and escapes).
#include <cstdint>
#include <string_view>

#include "platform/foundation/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)parseStringsFile(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
