#pragma once
// The user's settings: one JSON object in $XDG_CONFIG_HOME/quillon/defaults.json.
//
// The file is read on first use and rewritten (temporary file + rename) after
// every change, so a crash never leaves half a file. Every method may be called
// from any thread. Nothing here fails loudly: a file that cannot be read or
// parsed is moved aside to defaults.json.corrupt and the app starts from its
// defaults; a folder that cannot be made or a write that fails is logged to
// stderr and the values stay in memory. Text that is not UTF-8 (keys or
// values) is stored with its invalid bytes as U+FFFD, with a log line.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <string>

class NSUserDefaults {
public:
    static NSUserDefaults& standardUserDefaults();

    // A store backed by `filePath`, for tests and tools.
    explicit NSUserDefaults(std::filesystem::path filePath);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // Null json when absent.
    nlohmann::json objectForKey(const std::string& key) const;
    // A null value removes the key.
    void setObject(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // 0 when absent or not a number (a bool reads as 0 or 1, a string by its leading number).
    long integerForKey(const std::string& key) const;
    // false when absent; numbers are true when non-zero, strings when "YES"/"true" or a non-zero number.
    bool boolForKey(const std::string& key) const;
    // 0 when absent or not a number.
    double doubleForKey(const std::string& key) const;
    // "" when absent; numbers read as their text.
    std::string stringForKey(const std::string& key) const;

    void setInteger(long value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setString(const std::string& value, const std::string& key);

    // Writes the current values now; false when the write failed.
    bool synchronize();
    // Forgets what is in memory; the next use reads the file again. The standard
    // store also looks up its file path again, so a changed XDG_CONFIG_HOME counts.
    void reload();
    std::filesystem::path filePath() const;

private:
    NSUserDefaults();
    struct State;
    std::unique_ptr<State> state_;
};
