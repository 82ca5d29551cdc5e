#pragma once
// The files of one generator run, gathered in memory before anything is
// written, so a run that fails on any source leaves the bundle as it was.
// writeInto then writes each file atomically (temporary name, then rename),
// and only when its bytes differ from the file already there, so an unchanged
// source leaves the file and its modification time alone. Files of the folder
// that the run no longer makes are removed, since the app lists some bundle
// folders whole and a left-over file would show up as an item.
// One BundleOutput belongs to one thread; kinds run in parallel each fill their
// own, merged afterwards in a fixed order.
#include "platform/foundation/NSError.h"

#include <filesystem>
#include <map>
#include <string>

class BundleOutput {
public:
    // `relativePath` is inside the bundle, e.g. "en.lproj/Localizable.strings".
    // Adding the same path twice is an error: two kinds would fight over one file.
    NSErrorPtr add(const std::string& relativePath, std::string bytes);
    // Moves every file of `other` in; the same path in both is an error.
    NSErrorPtr merge(BundleOutput&& other);

    NSErrorPtr writeInto(const std::filesystem::path& bundle, size_t& filesWritten) const;

    size_t fileCount() const { return files_.size(); }
    size_t byteCount() const;
    const std::map<std::string, std::string>& files() const { return files_; }

private:
    std::map<std::string, std::string> files_;
};
