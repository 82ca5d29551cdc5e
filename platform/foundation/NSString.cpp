/*
 * Provides string helpers on UTF-8 text: case mapping, natural ordering, path handling, number
 * parsing, splitting and validation. Case mapping and comparison decode one code point at a time
 * with decodeAt and pass it through small range tables in code, independent of the process locale.
 * The path functions work on text alone and never look at the disk; they share
 * trimTrailingSlashes, so "/a/b/" and "/a/b" are treated alike. The number parsers read a leading
 * number and ignore what follows it.
 */
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// One step of UTF-8 decoding: the code point and the bytes it took. A malformed
// byte decodes as itself with length 1, so no input is ever lost.
struct Decoded {
    char32_t codePoint;
    size_t length;
};

// `index` must be inside the text. For the bytes C3 89 the lead gives length 2 and 0xC3 & 0x1F =
// 3, and the next byte adds six bits: (3 << 6) | 9 = 0xC9.
Decoded decodeAt(std::string_view text, size_t index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) return {byte, 1};
    // Zero marks 0x80 to 0xBF, which are continuation bytes and cannot start a sequence.
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || byte >= 0xF8 || index + length > text.size()) return {byte, 1};
    char32_t value = byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[index + k]);
        if ((next & 0xC0) != 0x80) return {byte, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

}  // namespace

// Puts six bits in each continuation byte and the rest in the lead: 0x20AC becomes E2 82 AC. The
// value is not checked, so callers must keep it within Unicode's range.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Covers ASCII, Latin-1, basic Greek and Cyrillic; other letters come back unchanged. The two
// exceptions are the multiplication sign at 0xD7 and the unassigned 0x3A2, which sit inside the
// ranges without being letters.
char32_t toLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

char32_t toUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    // Final sigma shares its capital with the ordinary one. It must be handled before the range
    // below, which would turn it into the unassigned 0x3A2.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3C9) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// Full-width forms and the ideographic space compare as their ASCII twins.
char32_t foldWidth(char32_t c) {
    // The full-width block repeats ASCII at a fixed distance: 0xFF21 - 0xFEE0 = 0x41, "A".
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    if (c == 0x3000) return ' ';
    return c;
}

template <class Map>
std::string mapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto [codePoint, length] = decodeAt(text, i);
        // A valid code point from 0x80 up takes at least two bytes, so length 1 here means
        // decodeAt met a malformed byte. Encoding its value would change the text.
        if (length == 1 && codePoint >= 0x80) {
            out += text[i];  // malformed byte: keep it as it was
        } else {
            appendUTF8(out, map(codePoint));
        }
        i += length;
    }
    return out;
}

std::vector<char32_t> comparisonKey(std::string_view text) {
    std::vector<char32_t> key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto [codePoint, length] = decodeAt(text, i);
        // Width is folded first, so that a full-width capital becomes an ASCII one that toLower
        // then recognizes.
        key.push_back(toLower(foldWidth(codePoint)));
        i += length;
    }
    return key;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

int sign(long long value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Stops at one character, so the root "/" survives.
std::string_view trimTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string_view skipLeadingSpace(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

}  // namespace

// Orders digit runs by numeric value and other characters by folded code point: "file9" comes
// before "file10" because its run is shorter. Runs are compared digit by digit and never
// converted, so their length cannot overflow. A run of zeros becomes empty, which makes "0" and
// "00" equal at this stage.
int localizedStandardCompare(std::string_view a, std::string_view b) {
    auto left = comparisonKey(a);
    auto right = comparisonKey(b);
    size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            while (i < left.size() && left[i] == '0') ++i;
            while (j < right.size() && right[j] == '0') ++j;
            size_t leftEnd = i, rightEnd = j;
            while (leftEnd < left.size() && isDigit(left[leftEnd])) ++leftEnd;
            while (rightEnd < right.size() && isDigit(right[rightEnd])) ++rightEnd;
            // Without leading zeros, the longer run is the larger number.
            if (leftEnd - i != rightEnd - j) return (leftEnd - i) < (rightEnd - j) ? -1 : 1;
            for (; i < leftEnd; ++i, ++j) {
                if (left[i] != right[j]) return left[i] < right[j] ? -1 : 1;
            }
            continue;
        }
        if (left[i] != right[j]) return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one key is a prefix of the other, the shorter sorts first.
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    // Equal keys fall back to the raw bytes, so "file007" precedes "file7" and 0 is returned only
    // for identical strings.
    return sign(a.compare(b));
}

// Formats twice: once to measure, once to write. The measuring pass uses up its argument list,
// hence the copy. A formatting error gives an empty string, just as empty output does.
std::string stringWithFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length));
        // The extra byte is for the terminator, which lands on the one std::string already keeps
        // after its contents.
        std::vsnprintf(out.data(), out.size() + 1, format, arguments);
    }
    va_end(arguments);
    return out;
}

std::string lastPathComponent(std::string_view path) {
    path = trimTrailingSlashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    auto name = lastPathComponent(path);
    auto dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".profile" has none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string stringByDeletingPathExtension(std::string_view path) {
    path = trimTrailingSlashes(path);
    auto extension = pathExtension(path);
    if (extension.empty()) {
        // A bare trailing dot ("name.") is no extension, but NSString drops it too.
        if (path.size() > 1 && path.back() == '.' && lastPathComponent(path).size() > 1) path.remove_suffix(1);
        return std::string(path);
    }
    // The extra 1 is the dot: "/a/b.txt" has 8 characters, and 8 - 3 - 1 leaves "/a/b".
    return std::string(path.substr(0, path.size() - extension.size() - 1));
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives an empty string. The second trim
// handles doubled slashes, as in "a//b".
std::string stringByDeletingLastPathComponent(std::string_view path) {
    path = trimTrailingSlashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(trimTrailingSlashes(path.substr(0, slash)));
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    std::string joined(path);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    // An empty path gets no slash, so a relative component does not turn into an absolute path.
    if (!joined.empty() && joined.back() != '/' && !component.empty()) joined += '/';
    joined += component;
    // Collapse doubled slashes and drop a trailing one, as NSString does.
    std::string out;
    out.reserve(joined.size());
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return std::string(trimTrailingSlashes(out));
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    auto trimmed = trimTrailingSlashes(path);
    // With no file name to extend, the path comes back exactly as it was passed.
    if (trimmed.empty() || trimmed == "/") return std::string(path);
    std::string out(trimmed);
    out += '.';
    out += extension;
    return out;
}

long long longLongValue(std::string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a final 7 still fits and gives LLONG_MAX, while an 8 returns the limit; for a negative
        // number that limit, LLONG_MIN, is also the exact value.
        if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

int intValue(std::string_view text) {
    // Limits rather than truncates: "3000000000" gives 2147483647.
    return static_cast<int>(std::clamp<long long>(longLongValue(text), INT_MIN, INT_MAX));
}

double doubleValue(std::string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // The sign is taken off by hand because from_chars does not accept a leading plus.
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only plain decimal numbers: from_chars alone would also read "inf" and "nan".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) return 0;
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, like strtod.
        auto number = std::string_view(text.data(), static_cast<size_t>(result.ptr - text.data()));
        auto exponentAt = number.find_first_of("eE");
        bool tiny = exponentAt != std::string_view::npos && exponentAt + 1 < number.size() && number[exponentAt + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        // Reached by input such as a lone ".", which passes the check above but holds no number.
        return 0;
    }
    return negative ? -value : value;
}

float floatValue(std::string_view text) { return static_cast<float>(doubleValue(text)); }

// Maps one code point to one code point, so letters whose other case needs two, such as the German
// sharp s, stay as they are.
std::string lowercaseString(std::string_view text) { return mapCase(text, toLower); }
std::string uppercaseString(std::string_view text) { return mapCase(text, toUpper); }

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool hasSuffix(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
bool containsString(std::string_view text, std::string_view part) {
    // An empty part counts as not contained, whereas hasPrefix and hasSuffix accept an empty
    // argument.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

// Returns one part more than there are separators, keeping empty ones: "a::b" split at ":" gives
// "a", "", "b", and empty text gives one empty part.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator) {
    // An empty separator would match at `start` forever without advancing.
    if (separator.empty()) return {std::string(text)};
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        auto found = text.find(separator, start);
        if (found == std::string_view::npos) break;
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

// Returns 0 for anything that is not one complete, valid sequence at `index`, including an index
// at or past the end.
size_t utf8SequenceLength(std::string_view text, size_t index) {
    if (index >= text.size()) return 0;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The smallest value that needs this many bytes; a lower one is an overlong form, such as C0
    // 80 for zero.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, minimum = 0x10000;
    else return 0;
    if (index + length > text.size()) return 0;
    char32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(index + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(index + k) & 0x3F);
    }
    // Also rejects surrogates and values above Unicode's limit: ED A0 80 decodes to 0xD800, and F4
    // 90 80 80 to 0x110000.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string displayableUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // Writes U+FFFD and steps over a single byte, so valid text right after a broken
            // sequence is kept: E2 82 41 becomes two replacement characters and "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}
