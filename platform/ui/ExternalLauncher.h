#pragma once
// The one road from the app to programs outside it (the desktop's opener,
// xdg-open, for web pages, mail and files).
//
// launch() runs a program with its arguments, never through a shell, and
// reports the program's exit status on the main queue: 0 is success; -1 means
// it could not be started (no display, program missing). Only the process-wide
// launcher is used; tests replace it with a RecordingExternalLauncher so that
// nothing outside runs. The slot is read and written on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExternalLauncher {
public:
    using Completion = std::function<void(int exitStatus)>;
    virtual ~ExternalLauncher() = default;

    // arguments[0] is the program, looked up in PATH.
    virtual void launch(const std::vector<std::string>& arguments, Completion completion) = 0;
    // Whether launch can start anything at all (a display and the opener exist).
    virtual bool canLaunch() const = 0;

    // The process-wide launcher: the real one until setShared replaces it
    // (null restores the real one).
    static const std::shared_ptr<ExternalLauncher>& shared();
    static void setShared(std::shared_ptr<ExternalLauncher> launcher);

    // Opens a URL or a file with the desktop's default application.
    static void openWithDefaultApplication(const std::string& urlOrPath, Completion completion);
};

// Runs programs with fork/exec and waits for them on a global queue.
class ProcessExternalLauncher : public ExternalLauncher {
public:
    void launch(const std::vector<std::string>& arguments, Completion completion) override;
    bool canLaunch() const override;
};

// Records every call instead of running it and answers with `exitStatus`.
class RecordingExternalLauncher : public ExternalLauncher {
public:
    void launch(const std::vector<std::string>& arguments, Completion completion) override;
    bool canLaunch() const override { return available; }

    std::vector<std::vector<std::string>> calls;
    int exitStatus = 0;
    bool available = true;
};
