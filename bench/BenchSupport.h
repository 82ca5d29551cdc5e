#pragma once
// What the benchmarks that run the app's screens and exports share: a
// temporary folder of their own, which also becomes the app's home, settings,
// caches and library (so a run never touches the user's), and clips made once
// per run with the ffmpeg command. A clip that ffmpeg cannot make aborts the
// run: every figure after it would be meaningless.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// The first call names the folder; later calls return it.
inline const std::filesystem::path& workFolder(const std::string& prefix = "quillon-bench") {
    static const std::filesystem::path folder = [&] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "home");
        std::filesystem::create_directories(path / "library");
        setenv("QUILLON_HOME", (path / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
        setenv("QUILLON_LIBRARY", (path / "library").c_str(), 1);
        return path;
    }();
    return folder;
}

// `ffmpeg <arguments> <workFolder>/<name>`, once.
inline std::filesystem::path ffmpegClip(const std::string& name, const std::string& arguments) {
    std::filesystem::path file = workFolder() / name;
    if (std::filesystem::exists(file)) return file;
    const std::string command = "ffmpeg -y -loglevel error " + arguments + " '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return file;
}

// 10 s of 1080p30 test pattern with a 440 Hz sine, H.264 and AAC stereo.
inline const std::filesystem::path& clip1080() {
    static const std::filesystem::path path = ffmpegClip(
        "clip1080.mp4",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 10 "
        "-c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -ac 2");
    return path;
}

// Peak resident memory in MB of this process (RUSAGE_SELF) or of its
// finished children (RUSAGE_CHILDREN).
inline double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench
