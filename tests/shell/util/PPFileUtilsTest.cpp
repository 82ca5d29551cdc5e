/*
 * Exercises PPFileUtils on real files: directory lookup, existence checks, creation, removal,
 * listing and folder sizes. Tests that need files build a small tree in a scratch folder, call the
 * utility and then look at the disk through std::filesystem or compare sizes taken with lstat.
 * Links out of the tree get special care, since removal and sizing must stay inside the folder
 * they were given.
 */
#include "shell/util/PPFileUtils.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using quillon::test::makeScratchDir;
using quillon::test::testHome;

namespace {

void writeFile(const fs::path& path, size_t byteCount) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a test measures the file.
    std::ofstream(path, std::ios::binary) << std::string(byteCount, 'x');
}

int64_t entrySize(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself rather than its target, which is what the folder totals below
    // are compared with.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_size;
}

TEST(PPFileUtils, DocumentsDirectoryEndsInSlashAndAppBaseDirIsMadeOnce) {
    const std::string documents = PPFileUtils::getDocumentsDirectory();
    EXPECT_EQ(documents, (testHome() / "documents").string() + "/");

    const std::string first = PPFileUtils::getAppBaseDir("Base");
    EXPECT_EQ(first, documents + "Base");
    ASSERT_TRUE(fs::is_directory(first));
    // A marker file: if the second call emptied or rebuilt the folder, it would be gone.
    writeFile(fs::path(first) / "kept.txt", 3);

    EXPECT_EQ(PPFileUtils::getAppBaseDir("Base"), first);
    EXPECT_TRUE(fs::exists(fs::path(first) / "kept.txt"));
}

TEST(PPFileUtils, ExistenceAndKinds) {
    const fs::path dir = makeScratchDir("kinds");
    writeFile(dir / "file.txt", 12);

    EXPECT_TRUE(PPFileUtils::fileExistsAtPath(dir));
    EXPECT_TRUE(PPFileUtils::fileExistsAtPath(dir / "file.txt"));
    EXPECT_FALSE(PPFileUtils::fileExistsAtPath(dir / "missing"));
    EXPECT_TRUE(PPFileUtils::isDirectory(dir));
    EXPECT_FALSE(PPFileUtils::isDirectory(dir / "file.txt"));
    EXPECT_FALSE(PPFileUtils::isDirectory(dir / "missing"));

    // Missing parents are created along the way, and a folder that already exists counts as
    // success. A regular file at the path, or in the middle of it, makes the call fail.
    EXPECT_TRUE(PPFileUtils::createDir(dir / "a" / "b" / "c"));
    EXPECT_TRUE(PPFileUtils::createDir(dir / "a"));
    EXPECT_FALSE(PPFileUtils::createDir(dir / "file.txt"));
    EXPECT_FALSE(PPFileUtils::createDir(dir / "file.txt" / "below"));

    EXPECT_EQ(PPFileUtils::getFileSizeAtPath(dir / "file.txt"), 12.0);
    EXPECT_EQ(PPFileUtils::getFileSizeAtPath(dir / "missing"), 0.0);
    EXPECT_EQ(PPFileUtils::rapidGetFileSizeAtPath(dir / "file.txt"), 12);
    EXPECT_EQ(PPFileUtils::rapidGetFileSizeAtPath(dir / "missing"), 0);
}

TEST(PPFileUtils, RemoveFileInFolderEmptiesButKeepsTheFolder) {
    const fs::path dir = makeScratchDir("remove");
    writeFile(dir / "one.mp4", 10);
    // A dot file must go as well, or the folder would not be empty afterwards.
    writeFile(dir / ".hidden", 1);
    fs::create_directories(dir / "sub" / "deeper");
    writeFile(dir / "sub" / "deeper" / "two.mp4", 10);

    PPFileUtils::removeFileInFolder(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));

    PPFileUtils::removeFileInFolder(dir / "missing");  // nothing to do, no failure
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(PPFileUtils, RemoveFileInFolderRemovesLinksNotTheirTargets) {
    const fs::path dir = makeScratchDir("remove-links");
    const fs::path outside = makeScratchDir("outside");
    writeFile(outside / "precious.txt", 5);
    // The link leads to a folder with content, so a removal that descended through it would delete
    // precious.txt.
    fs::create_directory_symlink(outside, dir / "link");

    PPFileUtils::removeFileInFolder(dir);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST(PPFileUtils, DeleteFileRemovesFilesAndFolders) {
    const fs::path dir = makeScratchDir("delete");
    writeFile(dir / "file.txt", 1);
    fs::create_directories(dir / "folder" / "inner");
    writeFile(dir / "folder" / "inner" / "x", 1);

    PPFileUtils::deleteFile(dir / "file.txt");
    PPFileUtils::deleteFile(dir / "folder");
    // A missing path is accepted quietly; the two deletions before it must still have emptied the
    // folder.
    PPFileUtils::deleteFile(dir / "missing");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(PPFileUtils, ListingIsInNaturalCaseInsensitiveOrder) {
    const fs::path dir = makeScratchDir("listing");
    // Plain byte order would give IMG1, img10, img2. Comparing digit runs as numbers puts 2 before
    // 10, and ignoring case keeps IMG1 from being sorted apart from the others.
    for (const char* name : {"img10.png", "img2.png", "IMG1.png"}) writeFile(dir / name, 1);

    const std::vector<std::string> expected = {(dir / "IMG1.png").string(), (dir / "img2.png").string(),
                                               (dir / "img10.png").string()};
    EXPECT_EQ(PPFileUtils::getAllFilePathInFolder(dir), expected);
    EXPECT_TRUE(PPFileUtils::getAllFilePathInFolder(dir / "missing").empty());
}

TEST(PPFileUtils, FolderSizeCountsSubfolderEntriesAndDoesNotFollowLinks) {
    const fs::path dir = makeScratchDir("size");
    const fs::path outside = makeScratchDir("size-outside");
    writeFile(outside / "big.bin", 100000);

    writeFile(dir / "a.bin", 100);
    fs::create_directory(dir / "sub");
    writeFile(dir / "sub" / "b.bin", 50);
    fs::create_symlink(outside / "big.bin", dir / "fileLink");
    fs::create_directory_symlink(outside, dir / "sub" / "folderLink");

    // The total holds the two files, the entry of the subfolder and the entries of both links. The
    // entry of the top folder is not part of it, and the 100000 bytes behind the links must not
    // show up.
    const int64_t expected = 100 + 50 + entrySize(dir / "sub") + entrySize(dir / "fileLink") +
                             entrySize(dir / "sub" / "folderLink");
    EXPECT_EQ(PPFileUtils::bestRapidGetFolderSizeAtPath(dir), expected);
    // A trailing slash must not change the result.
    EXPECT_EQ(PPFileUtils::bestRapidGetFolderSizeAtPath(dir.string() + "/"), expected);
    EXPECT_EQ(PPFileUtils::rapidGetFolderSizeAtPath(dir), expected);
    // This variant answers in megabytes of 1000000 bytes, as a float.
    EXPECT_FLOAT_EQ(PPFileUtils::getFolderSizeAtPath(dir), static_cast<float>(expected / 1e6));

    EXPECT_EQ(PPFileUtils::bestRapidGetFolderSizeAtPath(dir / "missing"), 0);
    EXPECT_EQ(PPFileUtils::rapidGetFolderSizeAtPath(dir / "missing"), 0);
    EXPECT_EQ(PPFileUtils::getFolderSizeAtPath(dir / "missing"), 0.0f);
}

TEST(PPFileUtils, FolderSizeHandlesPathsLongerThanAKilobyte) {
    const fs::path dir = makeScratchDir("long");
    fs::path deep = dir;
    int64_t folderEntries = 0;
    for (int level = 0; level < 8; ++level) {
        // A name of 200 characters fits the usual 255-byte limit for one component, so only the
        // whole path is long: eight levels add 8 * 201 = 1608 characters.
        deep /= std::string(200, static_cast<char>('a' + level));
        fs::create_directory(deep);
        folderEntries += entrySize(deep);
    }
    // Guards the test itself: with a shorter path the size check below would prove nothing about
    // long ones.
    ASSERT_GT(deep.string().size(), 1600u);
    writeFile(deep / "leaf.bin", 7);

    EXPECT_EQ(PPFileUtils::bestRapidGetFolderSizeAtPath(dir), folderEntries + 7);
}

}  // namespace
