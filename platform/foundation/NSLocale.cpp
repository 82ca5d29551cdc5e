/*
 * Turns the POSIX locale variables into language and country codes. Each public method calls
 * currentLocale, which picks one variable and has parseLocaleName split it, so nothing is cached
 * between calls. The methods differ only in how they join the two parts and in their fallback when
 * one is empty.
 */
#include "platform/foundation/NSLocale.h"

#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct LocaleName {
    std::string language;  // lower case, empty for C/POSIX
    std::string country;   // upper case, may be empty
};

// "en_GB.UTF-8@euro" -> {"en", "GB"}; "C", "POSIX" or garbage -> {}.
LocaleName parseLocaleName(std::string_view name) {
    auto end = name.find_first_of(".@");
    if (end != std::string_view::npos) name = name.substr(0, end);
    if (name.empty() || name == "C" || name == "POSIX") return {};
    // With no separator the position is npos, and substr then takes the whole name as the
    // language.
    auto separator = name.find_first_of("_-");
    auto language = lowercaseString(name.substr(0, separator));
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        return {};
    }
    std::string country;
    if (separator != std::string_view::npos) {
        country = uppercaseString(name.substr(separator + 1));
        bool plausible = country.size() == 2 &&
                         std::all_of(country.begin(), country.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // An implausible country is dropped but the language kept: "zh_Hans_CN" leaves "HANS_CN"
        // after the first separator, so the result is {"zh", ""}.
        if (!plausible) country.clear();
    }
    return {language, country};
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

LocaleName currentLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that is set decides, even when it parses to nothing: LC_ALL=C hides
        // LANG=de_DE.
        if (const char* value = environment(variable)) return parseLocaleName(value);
    }
    return {};
}

}  // namespace

std::optional<std::string> NSLocale::currentCountryCode() {
    auto locale = currentLocale();
    if (locale.country.empty()) return std::nullopt;
    return locale.country;
}

std::string NSLocale::currentLanguageCode() {
    auto locale = currentLocale();
    return locale.language.empty() ? "en" : locale.language;
}

std::string NSLocale::currentLocaleIdentifier() {
    auto locale = currentLocale();
    if (locale.language.empty()) return "en";
    return locale.country.empty() ? locale.language : locale.language + "_" + locale.country;
}

// Keeps the user's order: LANGUAGE "de:en_GB" with LANG "fr_FR" gives "de", "en-GB", "fr-FR".
std::vector<std::string> NSLocale::preferredLanguages() {
    std::vector<std::string> languages;
    auto add = [&](const LocaleName& name) {
        if (name.language.empty()) return;
        auto tag = name.country.empty() ? name.language : name.language + "-" + name.country;
        // Whole tags are compared, so "en" and "en-GB" can both be listed.
        if (std::find(languages.begin(), languages.end(), tag) == languages.end()) languages.push_back(tag);
    };
    auto locale = currentLocale();
    // As in gettext, LANGUAGE counts only when the locale itself is not C.
    if (const char* list = environment("LANGUAGE"); list && !locale.language.empty()) {
        // Empty entries, as in "de::fr", parse to an empty language and are skipped by `add`.
        for (const auto& entry : componentsSeparatedByString(list, ":")) add(parseLocaleName(entry));
    }
    add(locale);
    if (languages.empty()) languages.push_back("en");
    return languages;
}
