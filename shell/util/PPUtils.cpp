/*
 * Prints a snapshot of system and process memory to stderr. The system figures come from the text
 * of /proc/meminfo, turned into a map from name to bytes on each call; the process figure comes
 * from SystemInfo and does not depend on that map.
 */
#include "shell/util/PPUtils.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/SystemInfo.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;

// The kB fields of /proc/meminfo, in bytes; empty when unreadable.
std::map<std::string, double> memoryStatisticsBytes() {
    std::map<std::string, double> fields;
    const std::optional<std::string> text = dataWithContentsOfFile("/proc/meminfo");
    if (!text) return fields;
    std::istringstream lines(*text);
    std::string name;
    double kilobytes = 0;
    std::string unit;
    while (lines >> name >> kilobytes) {
        // Takes the rest of the line, such as the unit, so that the next round starts at a name.
        std::getline(lines, unit);
        if (!name.empty() && name.back() == ':') name.pop_back();
        // "MemFree: 2048 kB" is stored as 2097152 under "MemFree" and printed as 2.00Mb.
        fields[name] = kilobytes * 1024.0;
    }
    return fields;
}

void logMegabytes(const char* label, double bytes) { std::fprintf(stderr, "%s:%.2lfMb\n", label, bytes / kBytesPerMegabyte); }

}  // namespace

void PPUtils::logMemoryInfo() {
    std::fprintf(stderr, "%s\n", std::string(51, '=').c_str());
    const auto fields = memoryStatisticsBytes();
    const char* kinds[] = {"MemFree", "Active", "Inactive", "Unevictable"};
    bool complete = true;
    // All four must be present before a figure is printed, which also keeps the at() calls below
    // from throwing.
    for (const char* kind : kinds) complete = complete && fields.count(kind);
    if (complete) {
        const double wired = fields.at("Unevictable");
        const double active = fields.at("Active");
        const double inactive = fields.at("Inactive");
        const double free = fields.at("MemFree");
        // The sum of these four figures, not the kernel's own MemTotal.
        logMegabytes("Total", wired + active + inactive + free);
        logMegabytes("Wired", wired);
        logMegabytes("Active", active);
        logMegabytes("Inactive", inactive);
        logMegabytes("Free", free);
    } else {
        std::fprintf(stderr, "Failed to get VM statistics.\n");
    }
    logMegabytes("Resident", static_cast<double>(SystemInfo::residentSizeBytes()));
}
