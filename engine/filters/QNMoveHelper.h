#pragma once
// The process-wide recorded path: time-stamped samples that a tool records
// while its preview plays (on the main thread) and that its compositor looks
// up per frame (on its rendering queue). Each entry is the sample time
// (seconds of media time, kept in single precision) followed by the sample's
// values in the order given; entries stay in insertion order.
//
// The list is guarded by a mutex and readers get copies, so an append never
// races a lookup. It lives for the whole process and is shared by every tool.
#include <optional>
#include <vector>

class QNMoveHelper {
public:
    QNMoveHelper() = delete;

    static void addMoveDataWithTime(const std::vector<double>& data, float time);
    // The first entry whose time is at or after `time`; none when there is
    // none or nothing was ever recorded.
    static std::optional<std::vector<double>> getMoveDataByTime(float time);
    // None before the first add; an empty list after a clear.
    static std::optional<std::vector<std::vector<double>>> getAllMoveData();
    static void clearMoveData();
};
