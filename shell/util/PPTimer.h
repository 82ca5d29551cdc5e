#pragma once
// A stopwatch for logs: one process-wide start time, safe to use from any thread.
#include <string>

class PPTimer {
public:
    // Stores the current absolute time as the start.
    static void start();
    // Seconds since the last start.
    static double spendTime();
    // Logs "<title>: <seconds>".
    static void stopWithTitle(const std::string& title);
};
