/*
 * Checks how QNResHandler turns resource folders into sorted lists of particle images, particle
 * descriptions and background records. Each test builds its own scratch folder, fills it with tiny
 * files and compares the returned names or records, including their order. Names with 2 and 10 in
 * them show that numbers are sorted by value. Folders that don't exist, and a resource root
 * without content, have to give empty results.
 */
#include "shell/app/QNResHandler.h"

#include "platform/foundation/NSFileManager.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using quillon::test::makeScratchDir;

namespace {

// Cuts the paths down to file names and keeps their order, so the expected lists need not know the
// scratch folder.
std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(fs::path(path).filename().string());
    return result;
}

// The write reports an error as a true value, hence ASSERT_FALSE. A failure leaves only this
// helper; the calling test carries on.
void touch(const fs::path& path) { ASSERT_FALSE(writeDataAtomically(path, "x")); }

TEST(QNResHandler, ParticleListsFilterByExtensionWithTheirOwnCaseRules) {
    const fs::path particles = makeScratchDir();
    fs::create_directories(particles / "imgs");
    fs::create_directories(particles / "infos");
    // The image filter ignores case, so t2.PNG stays, while the gif and the text file drop out. A
    // plain string sort would put t10.png first.
    for (const char* name : {"t10.png", "t2.PNG", "t3.jpg", "t4.gif", "notes.txt"}) touch(particles / "imgs" / name);
    // Here the extension must match exactly: p3.PEX is left out, and p4.pex.bak counts as a .bak
    // file.
    for (const char* name : {"p10.pex", "p2.pex", "p3.PEX", "p4.pex.bak", "readme"}) touch(particles / "infos" / name);

    EXPECT_EQ(names(QNResHandler::particleTexImagesInFolder((particles / "imgs").string())),
              (std::vector<std::string>{"t2.PNG", "t3.jpg", "t10.png"}));
    EXPECT_EQ(names(QNResHandler::particleInfosInFolder((particles / "infos").string())),
              (std::vector<std::string>{"p2.pex", "p10.pex"}));
    EXPECT_TRUE(QNResHandler::particleInfosInFolder((particles / "missing").string()).empty());
}

TEST(QNResHandler, BackgroundRecordsTakeTheirTypeFromTheFolderName) {
    const fs::path backgrounds = makeScratchDir();
    struct Case {
        const char* folder;
        long type;
    };
    // Only gradient and texture have types of their own, 1 and 2; the folder called other gets 3.
    for (const Case& c : {Case{"gradient", 1}, Case{"texture", 2}, Case{"other", 3}}) {
        fs::create_directories(backgrounds / c.folder);
        touch(backgrounds / c.folder / "b10.jpg");
        touch(backgrounds / c.folder / "b2.txt");  // no filtering by type
        auto infos = QNResHandler::bgImagesInFolder(backgrounds.string(), c.folder);
        // Stops the test on a wrong count, because the next lines index the first two records.
        ASSERT_EQ(infos.size(), 2u) << c.folder;
        EXPECT_EQ(infos[0]->imagePath, (backgrounds / c.folder / "b2.txt").string());
        EXPECT_EQ(infos[1]->imagePath, (backgrounds / c.folder / "b10.jpg").string());
        for (const auto& info : infos) EXPECT_EQ(info->imageType, c.type) << c.folder;
    }
    EXPECT_TRUE(QNResHandler::bgImagesInFolder(backgrounds.string(), "missing").empty());
}

TEST(QNResHandler, AMissingBundleGivesEmptyLists) {
    // An empty scratch folder stands for the resources. setenv copies the path, so the temporary
    // may go away after this line.
    setenv("QUILLON_RESOURCES", makeScratchDir().c_str(), 1);
    EXPECT_EQ(QNResHandler::getParticleResDir(), "");
    EXPECT_TRUE(QNResHandler::getAllParticleInfos().empty());
    EXPECT_TRUE(QNResHandler::getAllParticleTexImgs().empty());
    EXPECT_TRUE(QNResHandler::getAllGradientImagePath().empty());
    EXPECT_TRUE(QNResHandler::getAllTextureImagePath().empty());
    EXPECT_TRUE(QNResHandler::getAllBgImagePath("other").empty());
}

}  // namespace
