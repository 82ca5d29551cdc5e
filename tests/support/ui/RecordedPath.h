#pragma once
// What a test waits for while a finger records a path over a playing clip:
// the recorder has taken more than `samples` samples, spanning more than
// `seconds` of the clip's time.
#include <functional>

#include "engine/filters/QNMoveHelper.h"

namespace quillon::test {

inline std::function<bool()> pathRecorded(size_t samples, double seconds) {
    return [samples, seconds] {
        const auto path = QNMoveHelper::getAllMoveData();
        return path && path->size() > samples && path->back().front() - path->front().front() > seconds;
    };
}

}  // namespace quillon::test
