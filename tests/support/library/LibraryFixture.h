#pragma once
// Small photo and music libraries made by the tests: each test points the
// library at a fresh folder of its own and fills it with tiny clips, stills,
// GIFs, audio and bad files made from the media fixtures.
#include "platform/foundation/NSRunLoop.h"
#include "platform/library/PHAsset.h"
#include "platform/library/PHPhotoLibrary.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::test {

// A fresh folder that is from now on the whole photo library.
inline std::filesystem::path useFreshPhotoLibrary(const char* name = "library") {
    std::filesystem::path folder = makeScratchDir(name);
    setenv("QUILLON_LIBRARY", folder.c_str(), 1);
    return folder;
}

inline std::filesystem::path useFreshMusicLibrary(const char* name = "music") {
    std::filesystem::path folder = makeScratchDir(name);
    setenv("QUILLON_MUSIC", folder.c_str(), 1);
    return folder;
}

inline std::string shellQuoted(const std::filesystem::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs ffmpeg quietly; fails the test when it fails. A file made from fixed
// arguments goes through makeCachedClip or makeCachedConversion instead.
inline void runFfmpeg(const std::string& arguments) {
    const std::string command = "env -u LD_PRELOAD ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A stamped clip with the container creation time set ("2020-01-02T03:04:05Z").
inline void makeClip(const std::filesystem::path& path, int width, int height, int frames,
                     const std::string& creationTime) {
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path plain = makeScratchDir("clip") / ("plain." + path.extension().string().substr(1));
    StampedClipOptions options;
    options.width = width;
    options.height = height;
    options.frameCount = frames;
    options.keyFrameInterval = 5;
    makeStampedClip(plain, options);
    if (creationTime.empty()) {
        std::filesystem::copy_file(plain, path, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(makeCachedConversion(plain, "", "-c copy -metadata creation_time=" + creationTime, path));
}

inline void copyFixture(MediaFixture fixture, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(mediaFixture(fixture), to, std::filesystem::copy_options::overwrite_existing);
}

inline void setModificationTime(const std::filesystem::path& path, long secondsSince1970) {
    struct timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

inline std::vector<std::string> namesOf(const PHFetchResult<PHAsset>& result) {
    std::vector<std::string> names;
    for (const auto& asset : result) names.push_back(std::filesystem::path(asset->localIdentifier()).filename().string());
    return names;
}

// Where a test's screenshot goes: $QUILLON_SCREENSHOT_DIR when set (to look
// at them after the run), else the test home.
inline std::filesystem::path screenshotPath(const std::string& name) {
    const char* keep = std::getenv("QUILLON_SCREENSHOT_DIR");
    std::filesystem::path folder = keep && *keep ? std::filesystem::path(keep) : makeScratchDir("screenshots");
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

// Turns the main run loop until the condition holds (5 s at most).
inline bool runMainUntil(const std::function<bool()>& condition, double seconds = 10) {
    return NSRunLoop::mainRunLoop().runUntil(condition, seconds);
}

}  // namespace quillon::test
