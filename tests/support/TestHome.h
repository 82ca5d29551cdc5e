#pragma once
// Each test case runs in a fresh temporary home: the app's Documents root,
// its user defaults and its photo library all live below it and vanish after
// the run, so tests never touch the real user's files or each other's.
#include <filesystem>

namespace quillon::test {

// The temporary home of the running test case.
const std::filesystem::path& testHome();

// A fresh, empty scratch folder below the home, unique per call.
std::filesystem::path makeScratchDir(const char* prefix = "scratch");

}  // namespace quillon::test
