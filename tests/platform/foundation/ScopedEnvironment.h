#pragma once
// Sets (or, with nullptr, unsets) an environment variable for one scope.
#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The locale variables as one: LANG and LANGUAGE as given, LC_ALL and LC_MESSAGES unset.
struct ScopedLocale {
    ScopedLocale(const char* lang, const char* language = nullptr)
        : all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", lang), language("LANGUAGE", language) {}
    ScopedEnvironment all, messages, lang, language;
};
