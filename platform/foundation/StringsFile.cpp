#include "platform/foundation/StringsFile.h"

#include "platform/foundation/NSString.h"

#include <cctype>

namespace {

// Holds a view, so the text must outlive it. A failed read does not restore the position, so the
// caller has to give up then.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {
        // A UTF-8 byte order mark is neither blank nor a quote and would make the first entry
        // fail.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    // Skips white space and comments; false on an unterminated comment.
    bool skipBlanks() {
        while (position_ < text_.size()) {
            char c = text_[position_];
            // The cast matters: isspace is undefined for negative char values, which UTF-8 bytes
            // can be.
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                auto end = text_.find('\n', position_);
                // A line comment may end with the text instead of a line break.
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos) return false;
                position_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool atEnd() const { return position_ >= text_.size(); }

    // Moves on only when the character matches, so the parser can try ';' and then '='.
    bool take(char expected) {
        if (atEnd() || text_[position_] != expected) return false;
        ++position_;
        return true;
    }

    // Gives nullopt when the opening or closing quote is missing. Line breaks inside the quotes
    // are kept as they are.
    std::optional<std::string> quoted() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (!atEnd()) {
            char c = text_[position_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            char escaped = text_[position_++];
            switch (escaped) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u':
            case 'U': {
                // Exactly four hex digits are needed. For 00e9 the sum runs 0, 0, 14, 14 * 16 + 9
                // = 233, which is appended as UTF-8.
                if (position_ + 4 > text_.size()) return std::nullopt;
                char32_t codePoint = 0;
                for (int k = 0; k < 4; ++k) {
                    char hex = text_[position_++];
                    if (!std::isxdigit(static_cast<unsigned char>(hex))) return std::nullopt;
                    codePoint = codePoint * 16 + (std::isdigit(static_cast<unsigned char>(hex))
                                                      ? hex - '0'
                                                      : std::tolower(static_cast<unsigned char>(hex)) - 'a' + 10);
                }
                appendUTF8(out, codePoint);
                break;
            }
            default: out += escaped; break;  // \" \\ and any other character stand for themselves
            }
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

}  // namespace

std::optional<StringsTable> parseStringsFile(std::string_view text) {
    StringsTable table;
    Reader reader(text);
    while (true) {
        if (!reader.skipBlanks()) return std::nullopt;
        // The one successful exit, between entries; blank text gives an empty table.
        if (reader.atEnd()) return table;
        auto key = reader.quoted();
        if (!key || !reader.skipBlanks()) return std::nullopt;
        // An entry with just a key, "Open";, stands for itself.
        if (reader.take(';')) {
            table[*key] = *key;
            continue;
        }
        if (!reader.take('=') || !reader.skipBlanks()) return std::nullopt;
        auto value = reader.quoted();
        // The semicolon is required after the last entry too.
        if (!value || !reader.skipBlanks() || !reader.take(';')) return std::nullopt;
        table[*key] = std::move(*value);
    }
}
