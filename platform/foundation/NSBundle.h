#pragma once
// The app's bundle: the folder of read-only resources the generator writes.
//
// The main bundle is $QUILLON_RESOURCES, else the build's resource folder, else
// <executable dir>/../share/quillon/resources; a missing folder is logged once
// and every look-up then simply finds nothing. String tables and the info
// dictionaries are read on first use and kept; all methods may be called from
// any thread. Missing or malformed files read as empty, never as errors.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <string>

class NSBundle {
public:
    static NSBundle& mainBundle();

    // A bundle at `bundlePath` (tests, tools). The language is chosen when first needed.
    explicit NSBundle(std::filesystem::path bundlePath);
    ~NSBundle();
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

    const std::filesystem::path& bundlePath() const;

    // "" when missing. Type "bundle" finds the folder "<name>.bundle"; an empty type
    // takes `name` as the whole file name. The bundle's root is searched first,
    // then the folder of the chosen language. Names come from data: one that
    // would reach outside the bundle (absolute, "..", or a symbolic link that
    // leads out) finds nothing, and so does such a table name.
    std::string pathForResource(const std::string& name, const std::string& type) const;

    // The text for `key` in <bundle>/<language>.lproj/<table or "Localizable">.strings;
    // for a missing key, `value` when it is non-empty, else the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::string& table = "") const;

    // <bundle>/Info.json; an empty object when missing or malformed.
    const nlohmann::json& infoDictionary() const;
    // <bundle>/<language>.lproj/InfoPlist.strings as an object of strings.
    const nlohmann::json& localizedInfoDictionary() const;
    // The localised value when there is one, else the plain one, else null.
    nlohmann::json objectForInfoDictionaryKey(const std::string& key) const;

    // The language whose .lproj folder is used: the first preferred language that
    // has one (tried as "en-GB", "en_GB", then "en"), else "en".
    std::string preferredLocalization() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
