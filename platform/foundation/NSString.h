#pragma once
// Text helpers in the manner of NSString, on UTF-8 std::string. Pure functions,
// callable from any thread.
//
// Paths follow NSString's rules, not std::filesystem's: a trailing "/" is
// dropped, "/" stays "/", and a name starting with "." has no extension.
#include <string>
#include <string_view>
#include <vector>

// Finder-like order of names: case-insensitive, digit runs by value (img2 < img10),
// full-width ASCII equal to ASCII. Names equal under those rules still get a fixed
// order by their bytes, so the result is 0 only for identical texts.
int localizedStandardCompare(std::string_view a, std::string_view b);

// printf into a std::string. There is no %@: pass std::string with %s and .c_str().
std::string stringWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);
std::string stringByDeletingPathExtension(std::string_view path);
std::string stringByDeletingLastPathComponent(std::string_view path);
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// `path` + "." + `extension`; `path` unchanged when it is empty or ends in a bare "/".
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);

// Prefix parses: leading white space is skipped, reading stops at the first unfit
// character, 0 when nothing is readable ("1024kb" -> 1024). intValue clamps to the
// int range.
int intValue(std::string_view text);
long long longLongValue(std::string_view text);
double doubleValue(std::string_view text);
float floatValue(std::string_view text);

// Case mapping of ASCII, Latin-1, Greek and Cyrillic letters; other characters stay.
std::string lowercaseString(std::string_view text);
std::string uppercaseString(std::string_view text);

bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
bool containsString(std::string_view text, std::string_view part);
// "a,b," split at "," is {"a", "b", ""}; an empty separator gives {text}.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator);

// Appends one code point as UTF-8.
void appendUTF8(std::string& text, char32_t codePoint);
// The length of the well-formed UTF-8 sequence that starts at `index` (no
// overlong forms, surrogates or code points past U+10FFFF), 0 when none does.
size_t utf8SequenceLength(std::string_view text, size_t index);
// Text shown for bytes such as file names: invalid UTF-8 sequences become U+FFFD.
std::string displayableUTF8(std::string_view bytes);
