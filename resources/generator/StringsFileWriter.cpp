/*
 * Turns a map of keys and texts into the lines of a .strings file, quoting both sides alike.
 */
#include "resources/generator/StringsFileWriter.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Bytes of multi-byte UTF-8 characters pass through unchanged, as none of them can
            // equal an ASCII character handled above.
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string stringsFileText(const std::map<std::string, std::string>& entries) {
    std::string text;
    for (const auto& [key, value] : entries) text += quoted(key) + " = " + quoted(value) + ";\n";
    return text;
}
