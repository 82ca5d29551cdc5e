/*
 * Keeps one JSON object of settings in memory and writes the whole object to disk after a change.
 * Reads go through State::lookup, which takes the lock, loads the file on first use and hands back
 * a copy for the typed getters to convert. The typed setters and the removal call end in
 * setObject, which cleans the text, changes the object and persists it. The lock covers both the
 * change and the write, so files are written in the order of the changes.
 */
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>

namespace {
// Text that is not UTF-8 cannot be written as JSON (a strict dump throws).
bool isWritable(const nlohmann::json& value) {
    // The dump is run for its exception alone: the default error handler throws type_error on
    // bytes that are not UTF-8.
    try {
        (void)value.dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Goes through text and back: the dump writes U+FFFD for bad bytes, and parsing that text gives a
// value a strict dump accepts.
nlohmann::json replacingInvalidText(const nlohmann::json& value) {
    return nlohmann::json::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
}
}  // namespace

// ensureLoaded, setAside and persist do not lock, so their callers must hold the mutex. lookup
// locks for itself; calling it with the mutex held would deadlock, as std::mutex is not recursive.
struct NSUserDefaults::State {
    std::mutex mutex;
    std::optional<std::filesystem::path> fixedPath;  // empty for the standard store
    // Empty until ensureLoaded has run.
    std::filesystem::path path;
    bool loaded = false;
    nlohmann::json values = nlohmann::json::object();

    void ensureLoaded() {
        if (loaded) return;
        // Set before reading, so a bad file is tried and moved aside once rather than on every
        // access, until reload() clears the flag.
        loaded = true;
        path = fixedPath ? *fixedPath : NSConfigurationDirectory() / "defaults.json";
        values = nlohmann::json::object();

        std::error_code error;
        // A missing file is an ordinary first start: the object stays empty and nothing is logged.
        if (!std::filesystem::exists(path, error)) return;
        auto bytes = dataWithContentsOfFile(path);
        if (bytes) {
            auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
            // False both for a failed parse, which gives a discarded value, and for valid JSON of
            // another kind, such as [1, 2]. The key lookups below need an object.
            if (parsed.is_object()) {
                values = std::move(parsed);
                return;
            }
        }
        setAside();
    }

    // Renames the file so that the next persist() does not write over what the user had. The
    // rename replaces an earlier .corrupt file, so the latest one is kept.
    void setAside() {
        auto aside = path;
        aside += ".corrupt";
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        if (error) {
            std::fprintf(stderr, "NSUserDefaults: %s cannot be read and cannot be moved aside (%s); starting from defaults\n",
                         path.c_str(), error.message().c_str());
        } else {
            std::fprintf(stderr, "NSUserDefaults: %s cannot be read; moved it to %s and starting from defaults\n",
                         path.c_str(), aside.c_str());
        }
    }

    // Writes the full object, not just the changed key. On failure it logs and returns false
    // without undoing the change in memory, so a later successful write includes it.
    bool persist() {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            std::fprintf(stderr, "NSUserDefaults: cannot create %s (%s); settings are kept in memory only\n",
                         path.parent_path().c_str(), error.message().c_str());
            return false;
        }
        // Values are checked as they are set; replacing stays as the last guard,
        // since a strict dump throws and the settings must never stop the app.
        if (auto failure = writeDataAtomically(path, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))) {
            std::fprintf(stderr, "NSUserDefaults: cannot write %s: %s\n", path.c_str(),
                         failure->localizedFailureReason().c_str());
            return false;
        }
        return true;
    }

    // Returns a copy, so callers can convert the value after the lock is released while another
    // thread changes the object.
    nlohmann::json lookup(const std::string& key) {
        std::lock_guard lock(mutex);
        ensureLoaded();
        auto it = values.find(key);
        return it == values.end() ? nlohmann::json() : *it;
    }
};

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    // Never deleted, so code that runs during static destruction can still use the settings.
    static NSUserDefaults* standard = new NSUserDefaults();  // lives for the process
    return *standard;
}

NSUserDefaults::NSUserDefaults() : state_(std::make_unique<State>()) {}

NSUserDefaults::NSUserDefaults(std::filesystem::path filePath) : state_(std::make_unique<State>()) {
    // The path is just remembered here; the file is first touched by ensureLoaded.
    state_->fixedPath = std::move(filePath);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
NSUserDefaults::~NSUserDefaults() = default;

nlohmann::json NSUserDefaults::objectForKey(const std::string& key) const { return state_->lookup(key); }

void NSUserDefaults::setObject(const nlohmann::json& value, const std::string& key) {
    // Invalid bytes become U+FFFD here rather than at the write, so what is in
    // memory stays what a reload reads.
    nlohmann::json stored = value;
    std::string storedKey = key;
    // The key is wrapped in a json string to pass the same check. If either one is bad, both are
    // converted; text that was already valid comes back the same.
    if (!isWritable(value) || !isWritable(nlohmann::json(key))) {
        stored = replacingInvalidText(value);
        storedKey = replacingInvalidText(nlohmann::json(key)).get<std::string>();
        std::fprintf(stderr, "NSUserDefaults: the value for %s holds text that is not UTF-8; its invalid bytes are stored as U+FFFD\n",
                     storedKey.c_str());
    }
    std::lock_guard lock(state_->mutex);
    state_->ensureLoaded();
    auto& values = state_->values;
    auto it = values.find(storedKey);
    if (stored.is_null()) {
        // Removing an absent key, like storing an equal value below, returns before persist() and
        // costs no write.
        if (it == values.end()) return;
        values.erase(it);
    } else {
        // json compares numbers by value across integer and float, so setting 1.0 over a stored 1
        // keeps the 1.
        if (it != values.end() && *it == stored) return;
        values[storedKey] = stored;
    }
    state_->persist();
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(nullptr, key); }

long NSUserDefaults::integerForKey(const std::string& key) const {
    auto value = state_->lookup(key);
    if (value.is_number_integer()) return value.get<long>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Casting a double outside the range of long is undefined, so NaN and infinities give 0
        // and large values are clamped before the cast.
        if (!std::isfinite(number)) return 0;
        // Compared with >= because the maximum of a 64-bit long, 2^63 - 1, rounds up to 2^63 as a
        // double, which is already out of range.
        if (number >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
        if (number <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
        // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<long>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return intValue(value.get_ref<const std::string&>());
    return 0;
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
    auto value = state_->lookup(key);
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        // Lowercasing first lets "YES", "Yes" and "True" match; "no" matches neither word and
        // reads as 0, so it is false.
        auto text = lowercaseString(value.get_ref<const std::string&>());
        return text == "yes" || text == "true" || intValue(text) != 0;
    }
    return false;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
    auto value = state_->lookup(key);
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return doubleValue(value.get_ref<const std::string&>());
    return 0;
}

std::string NSUserDefaults::stringForKey(const std::string& key) const {
    auto value = state_->lookup(key);
    if (value.is_string()) return value.get<std::string>();
    // The JSON text of the number, so 42 gives "42". Booleans, arrays and objects fall through to
    // the empty string.
    if (value.is_number()) return value.dump();
    return {};
}

void NSUserDefaults::setInteger(long value, const std::string& key) { setObject(value, key); }
void NSUserDefaults::setBool(bool value, const std::string& key) { setObject(value, key); }
void NSUserDefaults::setDouble(double value, const std::string& key) { setObject(value, key); }
void NSUserDefaults::setString(const std::string& value, const std::string& key) { setObject(value, key); }

// Writes even when nothing has changed, so it can retry after a failed write; a store with no file
// yet gets one.
bool NSUserDefaults::synchronize() {
    std::lock_guard lock(state_->mutex);
    state_->ensureLoaded();
    return state_->persist();
}

// Values whose write failed exist in memory alone and are lost here.
void NSUserDefaults::reload() {
    std::lock_guard lock(state_->mutex);
    state_->loaded = false;
    state_->values = nlohmann::json::object();
}

std::filesystem::path NSUserDefaults::filePath() const {
    std::lock_guard lock(state_->mutex);
    // The path is chosen during loading, so asking for it may also read the file and move a bad
    // one aside.
    state_->ensureLoaded();
    return state_->path;
}
