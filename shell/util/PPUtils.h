#pragma once
// A memory report for logs. Any thread.
class PPUtils {
public:
    // Logs a line of 51 "=", then Total, Wired, Active, Inactive, Free and
    // Resident in megabytes (1,048,576 bytes) with two decimals. Memory the
    // kernel cannot reclaim stands for "wired". When the statistics cannot be
    // read, "Failed to get VM statistics." goes to stderr and only Resident follows.
    static void logMemoryInfo();
};
