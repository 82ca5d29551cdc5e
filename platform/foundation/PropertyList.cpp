/*
 * Converts JSON and XML property-list texts to json values and back. For XML input, pugixml builds
 * a tree, then readValue and readDictionary call each other down through it; one nullopt at any
 * depth travels up and rejects the whole document. For output, writeValue appends elements below a
 * parent node, and the finished tree is saved as text. The JSON pair uses the library's
 * non-throwing parse and a dump that replaces bad bytes.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/NSString.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Declared ahead because it and readDictionary are mutually recursive.
std::optional<nlohmann::json> readValue(const pugi::xml_node& node, int depth);

// For " 42\n", first is 1 and last is 2, so substr(1, 2) gives "42". Blank text gives an empty
// string.
std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Takes the child elements in pairs, a key and the next element as its value. A key followed by
// another key fails, because readValue knows no element of that name. When a key occurs twice, the
// later value stays.
std::optional<nlohmann::json> readDictionary(const pugi::xml_node& node, int depth) {
    auto dictionary = nlohmann::json::object();
    for (auto child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (std::string_view(child.name()) != "key") return std::nullopt;
        std::string key = child.child_value();
        auto valueNode = child.next_sibling();
        while (valueNode && valueNode.type() != pugi::node_element) valueNode = valueNode.next_sibling();
        // A last key with no value after it.
        if (!valueNode) return std::nullopt;
        auto value = readValue(valueNode, depth + 1);
        if (!value) return std::nullopt;
        dictionary[key] = std::move(*value);
        // Moves to the value, so that the loop's next_sibling() steps past the whole pair.
        child = valueNode;
    }
    return dictionary;
}

std::optional<nlohmann::json> readValue(const pugi::xml_node& node, int depth) {
    // The root has depth 0 and each dict or array adds one, so depth 512 is still read and 513 is
    // refused.
    if (depth > 512) return std::nullopt;  // a hostile file must not exhaust the stack
    std::string_view name = node.name();
    // The first text child, or an empty string when there is none, so an empty string element
    // gives "".
    std::string text = node.child_value();
    if (name == "dict") return readDictionary(node, depth);
    if (name == "array") {
        auto array = nlohmann::json::array();
        for (auto child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            auto value = readValue(child, depth + 1);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return array;
    }
    if (name == "string") return nlohmann::json(text);
    if (name == "true") return nlohmann::json(true);
    if (name == "false") return nlohmann::json(false);
    if (name == "integer") {
        auto digits = trimmed(text);
        long long value = 0;
        const char* begin = digits.data();
        // from_chars does not accept a leading plus sign, so "+42" is read from the 4.
        if (!digits.empty() && digits.front() == '+') ++begin;
        auto result = std::from_chars(begin, digits.data() + digits.size(), value);
        // The number must fill the text: "12x" stops at the x and is refused, as are empty text
        // and values beyond long long.
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || begin == result.ptr) {
            return std::nullopt;
        }
        return nlohmann::json(value);
    }
    if (name == "real") {
        auto digits = trimmed(text);
        // doubleValue returns 0 for blank text, which would pass for a real number.
        if (digits.empty()) return std::nullopt;
        return nlohmann::json(doubleValue(digits));
    }
    // Drops the line breaks and indentation within the text; the Base64 is neither decoded nor
    // checked.
    if (name == "data") {
        std::string base64;
        for (char c : text) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') base64 += c;
        }
        return nlohmann::json(base64);
    }
    if (name == "date") return nlohmann::json(trimmed(text));
    return std::nullopt;
}

// Adds one element for the value to parent and recurses for containers. Data and dates were read
// as plain strings, so they are written back as string elements.
void writeValue(pugi::xml_node parent, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        auto dictionary = parent.append_child("dict");
        for (auto& [key, child] : value.items()) {
            // Checked before the key is added: a key without its value would make readDictionary
            // refuse the file.
            if (child.is_null()) continue;
            dictionary.append_child("key").text().set(key.c_str());
            writeValue(dictionary, child);
        }
        break;
    }
    case nlohmann::json::value_t::array: {
        auto array = parent.append_child("array");
        for (const auto& child : value) {
            if (!child.is_null()) writeValue(array, child);
        }
        break;
    }
    case nlohmann::json::value_t::string:
        parent.append_child("string").text().set(value.get_ref<const std::string&>().c_str());
        break;
    case nlohmann::json::value_t::boolean: parent.append_child(value.get<bool>() ? "true" : "false"); break;
    case nlohmann::json::value_t::number_integer:
        parent.append_child("integer").text().set(std::to_string(value.get<long long>()).c_str());
        break;
    // Kept apart from the signed case because values above the long long maximum would turn
    // negative there.
    case nlohmann::json::value_t::number_unsigned:
        parent.append_child("integer").text().set(std::to_string(value.get<unsigned long long>()).c_str());
        break;
    case nlohmann::json::value_t::number_float: {
        // Shortest text that reads back as the same double.
        char buffer[64];
        double number = value.get<double>();
        auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        std::string text(buffer, result.ptr);
        // Replaces the "inf" and "nan" spellings that to_chars gives for these values.
        if (!std::isfinite(number)) text = std::isnan(number) ? "nan" : (number > 0 ? "+infinity" : "-infinity");
        parent.append_child("real").text().set(text.c_str());
        break;
    }
    default: break;  // null and binary have no property-list form
    }
}

}  // namespace

// Accepts a top-level value of any kind. The text "null" succeeds with a null json, which differs
// from nullopt.
std::optional<nlohmann::json> JSONObjectWithData(std::string_view bytes) {
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// An indent of -1 puts everything on one line; pretty uses two spaces per level.
std::string dataWithJSONObject(const nlohmann::json& object, bool pretty) {
    return object.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> propertyListWithXMLData(std::string_view bytes) {
    pugi::xml_document document;
    auto result = document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default);
    if (!result) return std::nullopt;
    auto plist = document.child("plist");
    if (!plist) return std::nullopt;
    for (auto child = plist.first_child(); child; child = child.next_sibling()) {
        // The first element is the root value and later siblings are ignored; a plist without
        // elements gives nullopt.
        if (child.type() == pugi::node_element) return readValue(child, 0);
    }
    return std::nullopt;
}

std::string XMLDataFromPropertyList(const nlohmann::json& object) {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto plist = document.append_child("plist");
    plist.append_attribute("version") = "1.0";
    // A null object adds nothing, leaving an empty plist that propertyListWithXMLData reads as
    // nullopt.
    writeValue(plist, object);
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return std::move(out).str();
}
