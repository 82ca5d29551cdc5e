// The resource generator's full run into an empty folder on two cores
// (taskset -c 0,1), as CI builds it: the wall time, the time per kind as the
// generator reports it, and the bundle's size; then a second run into the
// same folder, which finds nothing to change and writes nothing.
// Usage: bench_resgen [cores]   (default "0,1")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds = 0;
    std::string output;
    int status = -1;
};

Run run(const std::string& command) {
    Run result;
    const auto start = std::chrono::steady_clock::now();
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
        result.status = pclose(pipe);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

uintmax_t folderBytes(const fs::path& folder, size_t& files) {
    uintmax_t bytes = 0;
    files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
            ++files;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cores = argc > 1 ? argv[1] : "0,1";
    char pattern[] = "/tmp/quillon-bench-resgen-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path scratch = pattern;
    const std::string command = "taskset -c " + cores + " '" + QUILLON_RESGEN + "' '" + QUILLON_RESOURCE_SOURCES + "' '" +
                                (scratch / "bundle").string() + "' '" + (scratch / "sheets").string() + "' --timings 2>&1";

    const Run full = run(command);
    std::printf("full run into an empty folder, cores %s: %.1f s (exit %d)\n%s", cores.c_str(), full.seconds,
                full.status, full.output.c_str());
    size_t files = 0, sheetFiles = 0;
    const uintmax_t bytes = folderBytes(scratch / "bundle", files);
    const uintmax_t sheetBytes = folderBytes(scratch / "sheets", sheetFiles);
    std::printf("bundle: %zu files, %.1f MB; contact sheets: %zu files, %.1f MB\n", files, bytes / 1e6, sheetFiles,
                sheetBytes / 1e6);

    const Run again = run(command);
    const size_t summary = again.output.rfind("quillon-resgen: ");
    std::printf("second run, nothing changed: %.1f s: %s", again.seconds,
                summary == std::string::npos ? "\n" : again.output.substr(summary).c_str());

    fs::remove_all(scratch);
    return full.status == 0 && again.status == 0 ? 0 : 1;
}
