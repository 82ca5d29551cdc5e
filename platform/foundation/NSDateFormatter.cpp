/*
 * Turns dates into text and back by Unicode date patterns. A pattern is first split by tokenize();
 * stringFromDate() then writes each token from one set of civil time fields, while
 * dateFromString() has parseDate() read the text token by token and build a date from what it
 * found. The ISO 8601 formatter runs on the same two paths with fixed patterns. Formatting has no
 * failure result, whereas parsing ends with nullopt at the first token that doesn't fit.
 */
#include "platform/foundation/NSDate.h"

#include "platform/foundation/CivilTime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// A pattern is a list of fields (a letter repeated `count` times) and literal texts.
struct Token {
    char letter = 0;  // 0 for literal text
    int count = 0;
    std::string literal;
};

// "H:mm" gives the field H with count 1, the literal ":" and the field m with count 2. A quote
// that is never closed takes the rest of the pattern as text.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    // Joins neighbouring literal pieces into one token, so that a non-ASCII character, which
    // arrives byte by byte, ends up whole.
    auto appendLiteral = [&](std::string_view text) {
        if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({});
        tokens.back().literal += text;
    };
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                appendLiteral("'");
                i += 2;
                continue;
            }
            // Quoted text runs to the next lone quote; '' inside it is a quote.
            std::string quoted;
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] != '\'') {
                    quoted += pattern[i];
                } else if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                    quoted += '\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            appendLiteral(quoted);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t end = i;
            while (end < pattern.size() && pattern[end] == c) ++end;
            tokens.push_back({c, static_cast<int>(end - i), {}});
            i = end;
        } else {
            appendLiteral(std::string_view(&pattern[i], 1));
            ++i;
        }
    }
    return tokens;
}

// Tells parseDate() whether the next token starts with digits. Months do so only up to two
// letters; from three on they are names.
bool isNumericField(const Token& token) {
    switch (token.letter) {
    case 'y': case 'd': case 'H': case 'h': case 'k': case 'K': case 'm': case 's': case 'S': return true;
    case 'M': case 'L': return token.count <= 2;
    default: return false;
    }
}

// The width counts digits without the sign and never cuts: -5 at width 4 gives "-0005", 2020 at
// width 1 gives "2020".
std::string padded(long long value, int width) {
    bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// Z, X and x: "+0800" / "GMT+08:00" / "+08:00", with "Z" for zero where ISO 8601 allows it.
std::string formatZone(char letter, int count, int secondsFromGMT) {
    // Works on the absolute value and puts the sign in front, so -12600 seconds become 210 minutes
    // and then "-0330". Odd seconds of the offset are dropped.
    int minutes = std::abs(secondsFromGMT) / 60;
    std::string sign = secondsFromGMT < 0 ? "-" : "+";
    std::string hours = padded(minutes / 60, 2), rest = padded(minutes % 60, 2);
    if (letter == 'Z') {
        if (count <= 3) return sign + hours + rest;
        if (count == 4) return secondsFromGMT == 0 ? "GMT" : "GMT" + sign + hours + ":" + rest;
        return secondsFromGMT == 0 ? "Z" : sign + hours + ":" + rest;
    }
    // Lower-case x has no "Z" and writes zero as "+00". With one letter the minutes appear just
    // when they aren't zero: 28800 gives "+08", 19800 gives "+0530".
    if (letter == 'X' && secondsFromGMT == 0) return "Z";
    if (count == 1) return sign + hours + (minutes % 60 ? rest : "");
    if (count == 2 || count == 4) return sign + hours + rest;
    return sign + hours + ":" + rest;
}

std::string formatField(const Token& token, const CivilTime& time) {
    int count = token.count;
    switch (token.letter) {
    case 'y': return count == 2 ? padded(((time.year % 100) + 100) % 100, 2) : padded(time.year, count);
    case 'M':
    case 'L':
        if (count <= 2) return padded(time.month, count);
        if (count == 3) return std::string(kMonthNames[time.month - 1], 3);
        if (count == 4) return kMonthNames[time.month - 1];
        return std::string(kMonthNames[time.month - 1], 1);
    case 'd': return padded(time.day, count);
    case 'H': return padded(time.hour, count);
    case 'h': return padded(time.hour % 12 == 0 ? 12 : time.hour % 12, count);
    case 'k': return padded(time.hour == 0 ? 24 : time.hour, count);
    case 'K': return padded(time.hour % 12, count);
    case 'm': return padded(time.minute, count);
    case 's': return padded(time.second, count);
    case 'S': {
        // Whole microseconds first, so that 0.1 (stored as 0.0999...) still prints as 100 ms.
        auto microseconds = std::min(999999LL, static_cast<long long>(std::floor(time.fraction * 1e6 + 0.5)));
        // Six digits plus "000" make nine, from which the first `count` are cut: 250000 with SS
        // gives "25". The cap above matters for 0.9999997, which would round to 1000000 and print
        // as "100" under SSS.
        auto digits = padded(microseconds, 6) + "000";
        if (count <= 9) return digits.substr(0, count);
        return digits + std::string(count - 9, '0');
    }
    case 'a': return time.hour < 12 ? "AM" : "PM";
    case 'E':
        if (count <= 3) return std::string(kWeekdayNames[time.weekday], 3);
        if (count == 4) return kWeekdayNames[time.weekday];
        return std::string(kWeekdayNames[time.weekday], 1);
    case 'Z':
    case 'X':
    case 'x': return formatZone(token.letter, count, time.secondsFromGMT);
    // Letters with no meaning here come out as they are, and parseDate() expects them in the same
    // form.
    default: return std::string(count, token.letter);
    }
}

// Reads a text against the pattern's tokens, field by field.
class Parser {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }
    // Does no range check: call it only after a match of that length, so that position_ stays
    // within the text.
    void skip(size_t count) { position_ += count; }

    bool literal(const std::string& expected) {
        if (text_.substr(position_, expected.size()) != expected) return false;
        position_ += expected.size();
        return true;
    }

    // Between minDigits and maxDigits decimal digits.
    std::optional<long long> number(int minDigits, int maxDigits, int* digitsRead = nullptr) {
        long long value = 0;
        int digits = 0;
        // Stopping at maxDigits is what divides digits run together: yyyyMMdd takes "20200601" as
        // 2020, 06 and 01.
        while (digits < maxDigits && position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            value = value * 10 + (text_[position_++] - '0');
            ++digits;
        }
        if (digits < minDigits) return std::nullopt;
        if (digitsRead) *digitsRead = digits;
        return value;
    }

    // The index of the longest name (or its three-letter abbreviation) found here, case-insensitively.
    template <size_t N>
    std::optional<int> name(const std::array<const char*, N>& names) {
        // Full names go first: with the abbreviations first, "June" would match "Jun" and leave an
        // "e" that fails the parse.
        for (bool full : {true, false}) {
            for (size_t index = 0; index < N; ++index) {
                std::string_view candidate = names[index];
                if (!full) candidate = candidate.substr(0, 3);
                if (matchesIgnoringCase(candidate)) {
                    position_ += candidate.size();
                    return static_cast<int>(index);
                }
            }
        }
        return std::nullopt;
    }

    bool matchesIgnoringCase(std::string_view expected) const {
        if (text_.size() - position_ < expected.size()) return false;
        for (size_t k = 0; k < expected.size(); ++k) {
            if (std::tolower(static_cast<unsigned char>(text_[position_ + k])) !=
                std::tolower(static_cast<unsigned char>(expected[k])))
                return false;
        }
        return true;
    }

    // "Z", "GMT", "+hh", "+hhmm", "+hh:mm", optionally after "GMT".
    std::optional<int> zone() {
        if (matchesIgnoringCase("Z")) {
            ++position_;
            return 0;
        }
        // A bare "GMT" or "UTC" means offset zero, and an offset may follow either of them. With
        // neither prefix nor sign there is no zone.
        bool gmt = matchesIgnoringCase("GMT") || matchesIgnoringCase("UTC");
        if (gmt) position_ += 3;
        if (position_ >= text_.size() || (text_[position_] != '+' && text_[position_] != '-')) {
            return gmt ? std::optional<int>(0) : std::nullopt;
        }
        int sign = text_[position_++] == '-' ? -1 : 1;
        auto hours = number(2, 2);
        if (!hours || *hours > 23) return std::nullopt;
        long long minutes = 0;
        if (position_ < text_.size() && text_[position_] == ':') {
            ++position_;
            auto read = number(2, 2);
            if (!read) return std::nullopt;
            minutes = *read;
        } else if (auto read = number(2, 2)) {
            minutes = *read;
        }
        if (minutes > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" gives -(10800 + 1800) = -12600.
        return sign * static_cast<int>(*hours * 3600 + minutes * 60);
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

// Reads the same clock as NSDate::now(), so a test clock also decides how two-digit years are
// read.
int currentYear() { return static_cast<int>(NSCalendar::currentCalendar().components(NSDate::now()).year); }

// Simple fields land in `time` as they are read. What depends on several fields waits until after
// the loop, because a pattern may put them in any order: the length of the month, AM or PM, and
// the zone.
std::optional<NSDate> parseDate(std::string_view text, const std::vector<Token>& tokens, const NSTimeZone& zone) {
    Parser parser(text);
    CivilTime time;
    int hour12 = -1;
    std::optional<bool> afternoon;
    std::optional<int> parsedOffset;

    for (size_t index = 0; index < tokens.size(); ++index) {
        const Token& token = tokens[index];
        if (token.letter == 0) {
            if (!parser.literal(token.literal)) return std::nullopt;
            continue;
        }
        // A doubled letter ("MM") wants exactly that many digits, and so does any field
        // right before another number, which has no separator to stop at. A single
        // letter ("M") takes one or two.
        bool adjacent = index + 1 < tokens.size() && isNumericField(tokens[index + 1]);
        int width = token.count;
        bool exact = adjacent || width >= 2;
        // With the pattern Hmm, H stands right before a number and takes one digit, so "930" is
        // 9:30. With H:mm it takes one or two, so "10:30" fits as well.
        auto field = [&] { return exact ? parser.number(width, width) : parser.number(1, 2); };
        switch (token.letter) {
        case 'y': {
            if (width == 2) {
                auto twoDigits = parser.number(2, 2);
                if (!twoDigits) return std::nullopt;
                // Two-digit years fall within the 80 years before and 20 after today.
                int pivot = currentYear() + 20;
                // With 2025 as the current year the pivot is 2045: "45" gives 2045, while "46"
                // gives 2046, past the pivot, and becomes 1946.
                long long year = pivot / 100 * 100 + *twoDigits;
                time.year = year > pivot ? year - 100 : year;
                break;
            }
            auto year = exact ? parser.number(width, width) : parser.number(1, 9);
            if (!year) return std::nullopt;
            time.year = *year;
            break;
        }
        case 'M':
        case 'L':
            if (width >= 3) {
                auto month = parser.name(kMonthNames);
                if (!month) return std::nullopt;
                time.month = *month + 1;
            } else {
                auto month = field();
                if (!month || *month < 1 || *month > 12) return std::nullopt;
                time.month = static_cast<int>(*month);
            }
            break;
        case 'd': {
            auto day = field();
            if (!day || *day < 1 || *day > 31) return std::nullopt;
            time.day = static_cast<int>(*day);
            break;
        }
        case 'H':
        case 'k': {
            auto hour = field();
            if (!hour || *hour > (token.letter == 'k' ? 24 : 23) || (token.letter == 'k' && *hour == 0))
                return std::nullopt;
            time.hour = static_cast<int>(*hour % 24);
            break;
        }
        case 'h':
        case 'K': {
            auto hour = field();
            if (!hour || (token.letter == 'h' ? (*hour < 1 || *hour > 12) : *hour > 11)) return std::nullopt;
            // 12 becomes 0 here, so that 12 AM ends as hour 0 and 12 PM as 0 + 12 = 12.
            hour12 = static_cast<int>(*hour % 12);
            break;
        }
        case 'm': {
            auto minute = field();
            if (!minute || *minute > 59) return std::nullopt;
            time.minute = static_cast<int>(*minute);
            break;
        }
        case 's': {
            auto second = field();
            if (!second || *second > 59) return std::nullopt;
            time.second = static_cast<int>(*second);
            break;
        }
        case 'S': {
            int digits = 0;
            // The number of letters matters only before another number; otherwise one to nine
            // digits are taken. The digits read set the scale, which keeps leading zeros: "050" is
            // 50 / 1000 = 0.05.
            auto fraction = adjacent ? parser.number(width, width, &digits) : parser.number(1, 9, &digits);
            if (!fraction) return std::nullopt;
            time.fraction = static_cast<double>(*fraction) / std::pow(10.0, digits);
            break;
        }
        case 'a':
            if (parser.matchesIgnoringCase("AM")) {
                afternoon = false;
            } else if (parser.matchesIgnoringCase("PM")) {
                afternoon = true;
            } else {
                return std::nullopt;
            }
            parser.skip(2);
            break;
        case 'E':
            if (!parser.name(kWeekdayNames)) return std::nullopt;
            break;
        case 'Z':
        case 'X':
        case 'x':
            parsedOffset = parser.zone();
            if (!parsedOffset) return std::nullopt;
            break;
        default:
            if (!parser.literal(std::string(width, token.letter))) return std::nullopt;
            break;
        }
    }
    if (!parser.atEnd()) return std::nullopt;
    // The range check of d lets 30 February through. Only here are month and year both known, and
    // 29 February needs the year too.
    if (time.day > daysInMonth(time.year, time.month)) return std::nullopt;
    // An hour from h or K replaces one from H or k, and without an AM or PM it counts as morning.
    // The second branch serves H with PM: 3 becomes 15, while 15 stays.
    if (hour12 >= 0) time.hour = hour12 + (afternoon.value_or(false) ? 12 : 0);
    else if (afternoon && *afternoon && time.hour < 12) time.hour += 12;
    // An offset found in the text wins over the formatter's zone.
    if (parsedOffset) return dateFromCivilTime(time, *parsedOffset);
    return dateFromCivilTime(time, zone);
}

}  // namespace

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
    auto time = civilTimeFromDate(date, timeZone_);
    std::string out;
    for (const auto& token : tokenize(dateFormat_)) {
        out += token.letter == 0 ? token.literal : formatField(token, time);
    }
    return out;
}

std::optional<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
    return parseDate(text, tokenize(dateFormat_), timeZone_);
}

std::string NSISO8601DateFormatter::stringFromDate(const NSDate& date) const {
    // Split once, on first use; C++ makes the initialisation of local statics thread-safe. XXXXX
    // writes "Z" for offset zero, else a form like "+05:30".
    static const auto whole = tokenize("yyyy-MM-dd'T'HH:mm:ssXXXXX");
    static const auto fractional = tokenize("yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX");
    auto time = civilTimeFromDate(date, timeZone_);
    std::string out;
    for (const auto& token : fractionalSeconds_ ? fractional : whole) {
        out += token.letter == 0 ? token.literal : formatField(token, time);
    }
    return out;
}

std::optional<NSDate> NSISO8601DateFormatter::dateFromString(std::string_view text) const {
    static const auto whole = tokenize("yyyy-MM-dd'T'HH:mm:ssXXXXX");
    // A single S accepts one to nine digits here, so seconds of "00.5" and "00.250" both parse.
    static const auto fractional = tokenize("yyyy-MM-dd'T'HH:mm:ss.SXXXXX");
    // The two patterns can't both match: after the seconds one wants a zone, the other a point.
    // The zone passed along doesn't affect the result, as both patterns require an offset in the
    // text.
    if (auto date = parseDate(text, whole, timeZone_)) return date;
    return parseDate(text, fractional, timeZone_);
}
