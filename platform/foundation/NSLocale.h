#pragma once
// The user's locale and languages, read from the environment on every call
// (LC_ALL, then LC_MESSAGES, then LANG; LANGUAGE lists the preferred languages
// before the locale's own, and is ignored under the C locale as gettext does).
// "en_GB.UTF-8" is language "en", country "GB", preferred language "en-GB".
// An unset, "C" or "POSIX" locale means English with no country. Any thread.
#include <optional>
#include <string>
#include <vector>

struct NSLocale {
    // "GB", or nullopt when the locale names no country.
    static std::optional<std::string> currentCountryCode();
    // "en".
    static std::string currentLanguageCode();
    // "en-GB", "fr", ...; never empty (falls back to {"en"}).
    static std::vector<std::string> preferredLanguages();
    // "en_GB"; "en" when the locale is unset or C.
    static std::string currentLocaleIdentifier();
};
