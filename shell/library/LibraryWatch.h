#pragma once
// Keeps an open picker current: while it is on screen the photo library looks
// at its folders again every two seconds (a rescan with nothing changed costs
// a directory walk), so a file added meanwhile appears without reopening the
// picker. Main thread.
#include <memory>

class NSTimer;

class LibraryWatch {
public:
    static constexpr double kIntervalSeconds = 2;
    ~LibraryWatch() { stop(); }
    void start();
    void stop();

private:
    std::shared_ptr<NSTimer> timer_;
};
