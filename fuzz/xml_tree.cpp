// The XML element tree (and XML property lists built on it).
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/PropertyList.h"
#include "platform/kit/XMLElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)XMLElement::parseText(text);
    if (auto list = propertyListWithXMLData(text)) (void)XMLDataFromPropertyList(*list);
    return 0;
}
