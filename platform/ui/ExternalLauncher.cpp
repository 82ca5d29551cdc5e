/*
 * Starts outside programs and reports their exit status on the main queue.
 * openWithDefaultApplication goes through the shared slot, whose launcher either forks, execs and
 * waits on a global queue, or just records the call. Failures take the same asynchronous route as
 * results, so a completion does not run inside launch itself.
 */
#include "platform/ui/ExternalLauncher.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIApplication.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Never holds null: it starts with the process launcher, and setShared swaps null for a new one.
std::shared_ptr<ExternalLauncher>& slot() {
    static std::shared_ptr<ExternalLauncher> launcher = std::make_shared<ProcessExternalLauncher>();
    return launcher;
}

void reportOnMain(ExternalLauncher::Completion completion, int status) {
    if (completion) dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), status] { completion(status); });
}

bool programInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        if (access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}
}  // namespace

const std::shared_ptr<ExternalLauncher>& ExternalLauncher::shared() { return slot(); }

void ExternalLauncher::setShared(std::shared_ptr<ExternalLauncher> launcher) {
    slot() = launcher ? std::move(launcher) : std::make_shared<ProcessExternalLauncher>();
}

void ExternalLauncher::openWithDefaultApplication(const std::string& urlOrPath, Completion completion) {
    // A leading "-" would read as an option of the opener.
    std::string target = urlOrPath;
    if (!target.empty() && target[0] == '-') target = "./" + target;
    shared()->launch({"xdg-open", target}, std::move(completion));
}

// Tests for the opener whatever program launch is given, so without xdg-open every launch reports
// -1.
bool ProcessExternalLauncher::canLaunch() const { return UIApplicationHasDisplay() && programInPath("xdg-open"); }

void ProcessExternalLauncher::launch(const std::vector<std::string>& arguments, Completion completion) {
    if (arguments.empty() || !canLaunch()) {
        reportOnMain(std::move(completion), -1);
        return;
    }
    // The argument vector is built before fork: the child only calls exec.
    std::vector<char*> argv;
    // The pointers borrow from arguments, which stays alive past the fork. execvp needs the
    // closing null to find the end of the list.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // execvp returns only on failure. _exit then leaves without running the parent's exit
        // handlers or flushing its copied buffers, and 127 becomes the reported status.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        reportOnMain(std::move(completion), -1);
        return;
    }
    // Waiting here keeps the caller free and also reaps the child, which would otherwise stay a
    // zombie.
    dispatch_async(dispatch_get_global_queue(), [pid, completion = std::move(completion)]() mutable {
        int status = 0;
        pid_t done = -1;
        // A signal can interrupt the wait before the child ends, so EINTR means try again.
        do done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        // A program killed by a signal has no exit status and reports -1.
        const int exitStatus = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        reportOnMain(std::move(completion), exitStatus);
    });
}

void RecordingExternalLauncher::launch(const std::vector<std::string>& arguments, Completion completion) {
    // The call is recorded even when available is false.
    calls.push_back(arguments);
    reportOnMain(std::move(completion), available ? exitStatus : -1);
}
