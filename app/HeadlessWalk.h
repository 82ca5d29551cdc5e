#pragma once
// The walk the app takes when there is no display: under the UI driver it goes
// from home through START, the picker's first video and the workspace into the
// first built tool, exports, and saves the result, printing each screen (name
// and content) and saving one numbered PNG per screen. Returns 0 when the
// walk ends, else 1 after saying where and why it stopped.
#include <string>

struct HeadlessWalkOptions {
    std::string screenshotFolder;
};

int runHeadlessWalk(const HeadlessWalkOptions& options);
