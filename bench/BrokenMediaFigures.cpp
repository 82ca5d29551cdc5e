// The broken-media table with its costs: for every file of the broken-media
// suite, loading, the first frame and both exporters, each in a process of
// its own (the suite's test binary, running BrokenMedia.FiguresChild), with
// the outcome, the step's own time and the process's peak resident memory
// (wait4's ru_maxrss). "idle" is the same process doing nothing, the floor
// under every peak. Run with
//   bench_BrokenMediaFigures [path/to/test_engine_export]
// (default: the test binary of this build tree), under `taskset -c 0,1` for
// the two-core figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Measures each step on each broken file by spawning the test binary and reading what it prints.
// main first has one child make the files and name them on "row: " lines, then runs an idle child,
// then one child per row and step. runChild is the only place that starts a process: it passes the
// request through environment variables and returns the captured output, the peak memory and
// whether the exit was clean. linesAfter picks the tagged lines out of that output. The children
// share one temporary folder, so the prepare run must come first and the folder is removed last.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
    // Standard output only; the child's standard error goes to /dev/null.
    std::string output;
    double peakMegabytes = 0;
    // True only for a normal exit with status 0; a signal, a non-zero status or a failed spawn
    // leaves it false.
    bool exited = false;
};

Run runChild(const fs::path& program, const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), variables.begin(), variables.end());
    // These are pointers into the strings of `environment`, so they are taken only once that
    // vector has stopped growing; a later insertion could move the strings and leave them
    // dangling.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::string filter = "--gtest_filter=BrokenMedia.FiguresChild";
    char* argv[] = {path.data(), filter.data(), nullptr};

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    Run run;
    char buffer[4096];
    // Reads to end of file before waiting: a child that filled the pipe while the parent sat in
    // wait4 would block for good. End of file comes only because the parent has closed its own
    // write end first.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    // Without a child there is nothing to wait for, so the result keeps its defaults: no clean
    // exit and a peak of 0.
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200.0.
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// The lines of `text` that start with `prefix`, without it.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; `start` then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return lines;
}

// The 0 keeps a value the caller has already set. Children see these through the copy of `environ`
// in runChild, so the calls must come before the first child.
void setDefault(const char* name, const char* value) { ::setenv(name, value, 0); }

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // Two levels up from the executable: build/bench/tool leads to build/tests/test_engine_export.
    const fs::path program = argc > 1 ? fs::path(argv[1]) : self.parent_path().parent_path() / "tests" / "test_engine_export";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "no test binary at %s (build test_engine_export or give its path)\n", program.c_str());
        return 2;
    }
    // What the test environment gives the tests.
    setDefault("EGL_PLATFORM", "surfaceless");
    setDefault("MESA_GLES_VERSION_OVERRIDE", "2.0");
    setDefault("SDL_VIDEODRIVER", "offscreen");
    setDefault("SDL_AUDIODRIVER", "dummy");
    setDefault("LP_NUM_THREADS", "2");

    // mkdtemp replaces the X's in this string in place, so the folder's real name can be read from
    // it only after the call.
    std::string folderTemplate = (fs::temp_directory_path() / "quillon-broken-media-XXXXXX").string();
    if (!::mkdtemp(folderTemplate.data())) return 1;
    const fs::path folder = folderTemplate;
    const std::string folderVariable = "QUILLON_BROKEN_MEDIA_FOLDER=" + folder.string();

    const Run prepared = runChild(program, {folderVariable, "QUILLON_BROKEN_MEDIA_STEP=prepare"});
    const std::vector<std::string> rows = linesAfter(prepared.output, "row: ");
    if (!prepared.exited || rows.empty()) {
        std::fprintf(stderr, "making the files failed:\n%s", prepared.output.c_str());
        fs::remove_all(folder);
        return 1;
    }
    const Run idle = runChild(program, {folderVariable, "QUILLON_BROKEN_MEDIA_STEP=idle"});
    std::printf("idle process: %.1f MB peak\n\n", idle.peakMegabytes);
    std::printf("%-24s %-10s %8s %9s  %s\n", "file", "step", "time s", "peak MB", "outcome");

    int childFailures = 0;
    for (const std::string& row : rows) {
        for (const char* step : {"load", "frame", "session", "re-encode"}) {
            const Run run = runChild(program, {folderVariable, std::string("QUILLON_BROKEN_MEDIA_STEP=") + step,
                                               "QUILLON_BROKEN_MEDIA_ROW=" + row});
            const std::vector<std::string> figures = linesAfter(run.output, "figure: ");
            double seconds = 0;
            std::string outcome = "no figure (the child crashed or failed)";
            if (!figures.empty()) {
                char* rest = nullptr;
                // The number ends where `rest` points, and the text after one space is the
                // outcome: "0.250 refused" gives 0.25 and "refused". Only the first figure line is
                // used.
                seconds = std::strtod(figures.front().c_str(), &rest);
                outcome = rest && *rest == ' ' ? rest + 1 : "";
            }
            // A child that printed its figure and then ended badly still shows that figure in the
            // table, but counts as a failure and makes the exit code 1.
            if (!run.exited || figures.empty()) ++childFailures;
            std::printf("%-24s %-10s %8.3f %9.1f  %s\n", row.c_str(), step, seconds, run.peakMegabytes,
                        outcome.c_str());
            std::fflush(stdout);
        }
    }
    fs::remove_all(folder);
    if (childFailures > 0) {
        std::printf("\n%d steps did not end cleanly\n", childFailures);
        return 1;
    }
    return 0;
}
