#pragma once
// The walk the app takes when there is no display: under the UI driver it goes
// from home through START (allowing Photos access as a new user would), the
// picker's first video and the workspace into the first built tool in the
// user's order that needs no second source or microphone and ends in the video
// result screen; there it taps done, waits for the export, and saves the
// result. It says each screen (its class and the texts it shows) and keeps one
// numbered PNG per screen, drawn before its line is said. Returns 0 when the
// walk ends (also when no tool is built yet: it says so at the workspace),
// else 1 after saying where and why it stopped. Main thread.
#include <functional>
#include <string>

struct HeadlessWalkOptions {
    std::string screenshotFolder;
    // Where the lines go; standard output when empty.
    std::function<void(const std::string& line)> say;
    // How long the export may take before the walk gives up.
    double exportTimeoutSeconds = 300;
};

int runHeadlessWalk(const HeadlessWalkOptions& options);
