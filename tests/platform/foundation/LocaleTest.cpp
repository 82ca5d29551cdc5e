/*
 * Checks how the identifier, country and preferred languages are derived from the environment.
 * Each table row sets LANG and LANGUAGE through ScopedLocale, which also unsets LC_ALL and
 * LC_MESSAGES so that the machine's own settings can't interfere.
 */
#include "platform/foundation/NSLocale.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, ReadsTheEnvironment) {
    using Languages = std::vector<std::string>;
    struct Case {
        const char* lang;
        const char* language;
        const char* identifier;
        std::optional<std::string> country;
        Languages preferred;
    };
    // LANGUAGE, when set, gives the preferred order but leaves the identifier to LANG: fr:de_DE
    // yields fr, de-DE beside de_DE. Under C.UTF-8 it is ignored.
    for (const auto& [lang, language, identifier, country, preferred] : {
             Case{"en_GB.UTF-8", nullptr, "en_GB", "GB", Languages{"en-GB"}},
             Case{"zh_CN.UTF-8", "zh_CN:en", "zh_CN", "CN", Languages{"zh-CN", "en"}},
             Case{"de_DE@euro", "fr:de_DE", "de_DE", "DE", Languages{"fr", "de-DE"}},
             Case{"pt", nullptr, "pt", std::nullopt, Languages{"pt"}},
             Case{"C.UTF-8", "fr", "en", std::nullopt, Languages{"en"}},
             Case{"POSIX", nullptr, "en", std::nullopt, Languages{"en"}},
             Case{nullptr, nullptr, "en", std::nullopt, Languages{"en"}},
             Case{"12_34", nullptr, "en", std::nullopt, Languages{"en"}},
         }) {
        ScopedLocale scope(lang, language);
        EXPECT_EQ(NSLocale::currentLocaleIdentifier(), identifier) << (lang ? lang : "unset");
        EXPECT_EQ(NSLocale::currentCountryCode(), country) << (lang ? lang : "unset");
        EXPECT_EQ(NSLocale::preferredLanguages(), preferred) << (lang ? lang : "unset");
    }
    ScopedLocale british("en_GB.UTF-8");
    // LC_ALL outranks LANG, so ja wins over en. Declared second, it is undone first, before
    // british restores the outer LC_ALL.
    ScopedEnvironment override("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(NSLocale::currentLanguageCode(), "ja");
}

}  // namespace
