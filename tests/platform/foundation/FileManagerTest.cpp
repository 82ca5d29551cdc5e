/*
 * Checks where the per-user folders lie, what an atomic write leaves on disk, and what it reports
 * when it fails. The cases write into scratch folders and read back through
 * dataWithContentsOfFile, so writer and reader are tested against each other. Failures are tested
 * in two ways: real ones provoked in the file system, and errno values handed straight to
 * NSFileWriteErrorFromErrno.
 */
#include "platform/foundation/NSFileManager.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quillon::test::makeScratchDir;
using quillon::test::testHome;

TEST(FileManager, FoldersFollowTheEnvironment) {
    EXPECT_EQ(NSDocumentsDirectory(), testHome() / "documents");
    EXPECT_EQ(NSCachesDirectory(), testHome() / "cache" / "quillon");
    EXPECT_EQ(NSConfigurationDirectory(), testHome() / "config" / "quillon");
}

TEST(FileManager, AtomicWriteReplacesTheWholeFileAndLeavesNothingElse) {
    auto folder = makeScratchDir("write");
    auto path = folder / "result.bin";
    // The explicit length (5 + 1 + 6 = 12) keeps the NUL inside the string; without it the text
    // would end at "first".
    std::string bytes("first\0binary", 12);
    ASSERT_EQ(writeDataAtomically(path, bytes), nullptr);
    EXPECT_EQ(dataWithContentsOfFile(path), bytes);
    ASSERT_EQ(writeDataAtomically(path, "second"), nullptr);
    EXPECT_EQ(dataWithContentsOfFile(path), "second");

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The one entry is result.bin, so a leftover temporary would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(FileManager, FailedWritesSayWhy) {
    auto folder = makeScratchDir("write");
    auto missing = writeDataAtomically(folder / "absent" / "file.txt", "x");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(missing->userInfo().at(NSFilePathErrorKey), (folder / "absent" / "file.txt").string());
    EXPECT_EQ(dataWithContentsOfFile(folder / "absent"), std::nullopt);
    EXPECT_EQ(dataWithContentsOfFile(folder), std::nullopt);

    // Root passes the permission check, so the refusal can't be provoked there.
    if (geteuid() != 0) {
        auto locked = makeScratchDir("locked");
        chmod(locked.c_str(), 0500);
        auto denied = writeDataAtomically(locked / "file.txt", "x");
        // Access is restored before the ASSERT, which may leave the test early.
        chmod(locked.c_str(), 0700);
        ASSERT_NE(denied, nullptr);
        EXPECT_EQ(denied->localizedFailureReason(), "You don't have permission to save the file.");
    }

    struct Case {
        int errorNumber;
        long code;
        const char* reason;
    };
    for (auto [errorNumber, code, reason] : {Case{ENOSPC, NSFileWriteOutOfSpaceError, "There isn't enough space on the disk."},
                                             Case{EACCES, NSFileWriteNoPermissionError, "You don't have permission to save the file."},
                                             Case{EROFS, NSFileWriteVolumeReadOnlyError, "The volume is read only."}}) {
        auto error = NSFileWriteErrorFromErrno(errorNumber, "/videos/out.mp4");
        EXPECT_EQ(error->code(), code);
        EXPECT_EQ(error->localizedFailureReason(), reason);
        // Only the last path component is named, not /videos.
        EXPECT_EQ(error->localizedDescription(), "The file \u201cout.mp4\u201d couldn't be saved.");
    }
}

}  // namespace
