// "My Fonts" against hostile files: names that are not UTF-8 or start with a
// dot, a full disk, a stored list with records that cannot be read, and the
// folder an earlier version left behind. Each case checks the notice the user
// sees, the fonts folder and the stored list afterwards, and that the manager
// opens again.
#include "tests/tools/overlay/FontManagerSupport.h"
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGFont.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "tests/engine/export/FullDisk.h"
#include "tools/overlay/text/QNFontInfo.h"
#include "tools/overlay/text/QNFontMangerVC.h"
#include "tools/overlay/text/QNFontPickerView.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextFunctionBar.h"
#include "tools/overlay/text/QNTextVC.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

constexpr const char* kScriptFont = "/usr/share/fonts/truetype/leckerli-one/LeckerliOne-Regular.ttf";
constexpr const char* kSegmentFont = "/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf";
// A name the file system takes and UTF-8 does not.
const std::string kBadName = "\xff\xfe.ttf";

std::string fullNameOf(const char* file) {
    return CGFontCopyFullName(CGFontCreateWithDataProvider(CGDataProviderCreateWithFilename(file)));
}

class FontManagerFaultsTest : public OverlayToolFixture {
protected:
    void SetUp() override {
        OverlayToolFixture::SetUp();
        if (!fs::exists(kScriptFont) || !fs::exists(kSegmentFont)) GTEST_SKIP() << "the test fonts are not installed";
        NSUserDefaults::standardUserDefaults().removeObjectForKey("fontInfos");
        fonts = QNAppCommon::getFontsDir();
        fs::remove_all(fonts);
        picks = makeScratchDir("picks");
        script = fullNameOf(kScriptFont);
        segments = fullNameOf(kSegmentFont);
    }
    fs::path pick(const char* font, const std::string& name) {
        fs::copy_file(font, picks / name, fs::copy_options::overwrite_existing);
        return picks / name;
    }
    std::shared_ptr<QNFontMangerVC> openManager() { return presentFontManager(*driver, navigation()); }
    void close(QNFontMangerVC& manager) { closeFontManager(*driver, manager); }
    // The folder's names, hidden ones included: nothing half-written may stay.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fonts, error)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> storedPaths() const {
        std::vector<std::string> paths;
        if (auto infos = QNFontMangerVC::getFontInfos())
            for (const auto& info : *infos) paths.push_back(info.fontFilePath);
        return paths;
    }
    std::vector<std::string> detailTexts(QNFontMangerVC& manager) {
        std::vector<std::string> texts;
        auto& table = *manager.fontTableView();
        table.layoutIfNeeded();
        for (long row = 0; row < table.numberOfRowsInSection(0); ++row)
            texts.push_back(manager.tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0))
                                ->detailTextLabel()
                                ->text());
        return texts;
    }
    std::string inFonts(const std::string& name) const { return (fonts / name).string(); }

    fs::path fonts, picks;
    std::string script, segments;
};

// The file names of the import and a full disk: what the notice says, what
// lands in the folder (under which name) and in the list, which must read
// back from the settings file and survive the next opening.
TEST_F(FontManagerFaultsTest, ImportTakesAnyNameAndSaysWhenTheDiskIsFull) {
    const auto size = [](const char* file) { return int64_t(fs::file_size(file)); };
    InterposedFullDisk fullDisk(size(kScriptFont) + size(kSegmentFont) + 16);
    fs::create_directories(fonts.parent_path());
    fs::create_directory_symlink(fullDisk.path(), fonts);

    struct Case {
        const char* name;
        fs::path picked;
        std::string notice;
        std::string stored;  // the name in the fonts folder, empty for none
    };
    const std::vector<Case> cases{
        {"not UTF-8", pick(kScriptFont, kBadName), "", kBadName},
        {"hidden", pick(kSegmentFont, ".hidden.otf"), "", "hidden.otf"},
        {"full disk", pick(kScriptFont, "full.ttf"), "The font could not be saved. There isn't enough space on the disk.", ""},
    };
    auto manager = openManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->importFont(c.picked.string()), c.notice);
        if (!c.stored.empty()) EXPECT_EQ(manager->allFontInfos().front().fontFilePath, inFonts(c.stored));
    }
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"hidden.otf", kBadName}));
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{inFonts("hidden.otf"), inFonts(kBadName)}));

    // The notice as the user sees it, through the picker's report.
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes({"public.font"}, UIDocumentPickerModeOpen);
    manager->documentPickerDidPickDocumentsAtURLs(*picker, {cases.back().picked});
    EXPECT_EQ(ProgressHUD::status(), "The font could not be saved. There isn't enough space on the disk.");
    driver->advance(2);

    // The settings file is JSON that a strict reader takes, and keeps the exact bytes.
    std::ifstream in(NSUserDefaults::standardUserDefaults().filePath(), std::ios::binary);
    const auto file = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(fontInfosFromJSON(file["fontInfos"])->back().fontFilePath, inFonts(kBadName));

    // Opened again: both listed in the same order, nothing rebuilt.
    close(*manager);
    manager = openManager();
    EXPECT_EQ(detailTexts(*manager), (std::vector<std::string>{segments, script}));
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{inFonts("hidden.otf"), inFonts(kBadName)}));
    close(*manager);
}

// A stored list with records that cannot be read keeps the rest in the
// user's order; a folder left by an earlier version (a font with a name that
// is not UTF-8 that never made it into the list) opens, lists the font under
// its readable name, and lets it be used and deleted.
TEST_F(FontManagerFaultsTest, BrokenRecordsAreLeftOutAndAnEarlierFolderHeals) {
    fs::create_directories(fonts);
    fs::copy_file(kScriptFont, fonts / "a-script.ttf");
    fs::copy_file(kSegmentFont, fonts / "b-segments.ttf");
    // The user's order (a rebuild would put segments first), with three
    // records that cannot be read.
    nlohmann::json stored = fontInfosToJSON({{script, inFonts("a-script.ttf")}, {segments, inFonts("b-segments.ttf")}});
    stored.push_back(3);
    stored.push_back({{"fontName", "x"}});
    stored.push_back({{"fontName", "y"}, {"fontFilePath", "/f"}, {"fontFilePathEscaped", "\\q"}});
    NSUserDefaults::standardUserDefaults().setObject(stored, "fontInfos");
    auto manager = openManager();
    EXPECT_EQ(detailTexts(*manager), (std::vector<std::string>{script, segments})) << "the stored order is kept";
    close(*manager);

    // The earlier version's state: the file is in the folder, the list never took it.
    fs::copy_file(kScriptFont, fonts / kBadName);
    NSUserDefaults::standardUserDefaults().setObject(
        fontInfosToJSON({{segments, inFonts("b-segments.ttf")}, {script, inFonts("a-script.ttf")}}), "fontInfos");
    manager = openManager();
    ASSERT_EQ(manager->allFontInfos().size(), 3u);
    const auto bad = std::find_if(manager->allFontInfos().begin(), manager->allFontInfos().end(),
                                  [&](const QNFontInfo& info) { return info.fontFilePath == inFonts(kBadName); });
    ASSERT_NE(bad, manager->allFontInfos().end());
    const long row = long(bad - manager->allFontInfos().begin());
    EXPECT_EQ(detailTexts(*manager)[size_t(row)], script);
    std::string picked;
    manager->didSelectedFontBlock = [&](const std::string& name) { picked = name; };
    manager->tableViewDidSelectRowAtIndexPath(*manager->fontTableView(), NSIndexPath::indexPathForRow(row, 0));
    driver->advance(0.5);
    EXPECT_EQ(picked, script);

    manager = openManager();
    ASSERT_EQ(manager->allFontInfos()[size_t(row)].fontFilePath, inFonts(kBadName));
    manager->tableViewCommitEditingStyle(*manager->fontTableView(), UITableViewCellEditingStyleDelete,
                                         NSIndexPath::indexPathForRow(row, 0));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"a-script.ttf", "b-segments.ttf"}));
    EXPECT_EQ(storedPaths().size(), 2u);
    close(*manager);
    manager = openManager();
    EXPECT_EQ(manager->allFontInfos().size(), 2u);
    close(*manager);
}

// As a new user: Text, the font bar's manager button, Import, the picker's
// row of a font whose name is not UTF-8; then My Fonts again: it opens, the
// font sets the label's font, and it can be deleted.
TEST_F(FontManagerFaultsTest, ANewUserImportsAFontWithANameThatIsNotUTF8) {
    pick(kScriptFont, kBadName);
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "fonts.mp4");
    ASSERT_TRUE(source);
    auto screen = openTool<QNTextVC>(source, "QNTextVC");
    ASSERT_TRUE(screen);
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    auto label = screen->currActiveLabelView();
    ASSERT_TRUE(label);
    // The style bar's font panel, then its manager button.
    driver->tap(*screen->functionView()->buttons()[2]);
    driver->advance(0.3);
    ASSERT_FALSE(screen->functionView()->fontPickerBar()->isHidden());
    const auto openFromBar = [&] {
        driver->tap(*screen->functionView()->fontPickerBar()->fontMangerBtn());
        driver->advance(0.5);
        return std::dynamic_pointer_cast<QNFontMangerVC>(screen->presentedViewController());
    };

    auto manager = openFromBar();
    ASSERT_TRUE(manager);
    driver->tap(*manager->importBtn());
    driver->advance(0.5);
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(manager->presentedViewController());
    ASSERT_TRUE(picker);
    picker->showFolder(picks);
    driver->advance(0.2);
    ASSERT_TRUE(driver->tap(kBadName));
    driver->advance(0.5);
    EXPECT_FALSE(manager->presentedViewController());
    EXPECT_EQ(detailTexts(*manager), std::vector<std::string>{script});
    saveScreenshot("font-manager-not-utf8");
    manager->back();
    driver->advance(0.5);

    manager = openFromBar();
    ASSERT_TRUE(manager) << "My Fonts opens again";
    ASSERT_EQ(detailTexts(*manager), std::vector<std::string>{script});
    manager->tableViewDidSelectRowAtIndexPath(*manager->fontTableView(), NSIndexPath::indexPathForRow(0, 0));
    driver->advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(label->textLabel()->font()->fontName(), script);
    EXPECT_NE(label->textLabel()->font()->familyName(), "Sans");

    manager = openFromBar();
    ASSERT_TRUE(manager);
    manager->tableViewCommitEditingStyle(*manager->fontTableView(), UITableViewCellEditingStyleDelete,
                                         NSIndexPath::indexPathForRow(0, 0));
    EXPECT_TRUE(folderNames().empty());
    EXPECT_TRUE(storedPaths().empty());
    manager->back();
    driver->advance(0.5);
}

}  // namespace
}  // namespace quillon::test
