/*
 * Drives the reordering screen and the settings screen through the app fixture, with a driver that
 * taps, drags and advances time. The reordering screen edits a working copy of the tool list; OK
 * stores it through QNAppCommon, and the workspace then rebuilds its row of tiles, while Cancel
 * leaves the stored order alone. The settings tests check the rows, cache clearing, feedback mail
 * and outgoing links, and read what would have been opened from the fixture's launcher. Time has
 * to be advanced after a presentation, tap or dismissal before the result is checked.
 */
#include "tests/shell/app/AppFixture.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/PPActionTypeCell.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNReorderToolsVC.h"
#include "shell/app/QNSettingVC.h"
#include "tests/support/media/MediaFixtures.h"
#include "widgets/panels/PPTopToolbar.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>

namespace quillon::test {
namespace {

// An entry without an id yields an empty string, so the result keeps the length of the list and a
// gap shows up in comparisons. Entries must be objects, since value() throws on other kinds.
std::vector<std::string> toolIdsOf(const nlohmann::json& infos) {
    std::vector<std::string> ids;
    for (const auto& entry : infos) ids.push_back(entry.value("id", ""));
    return ids;
}

class ReorderTest : public AppFixture {
protected:
    // Presents without animation and lets 0.3 seconds pass, so that the grid is laid out before a
    // test asks it for frames.
    std::shared_ptr<QNReorderToolsVC> presentReorder() {
        auto reorder = std::make_shared<QNReorderToolsVC>();
        home()->presentViewController(reorder, false);
        driver->advance(0.3);
        return reorder;
    }
};

TEST_F(ReorderTest, GridFollowsTheScreenWidth) {
    struct Case {
        double width;
        long columns;
    };
    // Columns increase with the width: 390 still gets 4, and 414 is wide enough for 5.
    for (const Case& c : {Case{320, 4}, Case{390, 4}, Case{414, 5}, Case{768, 9}}) {
        EXPECT_EQ(QNReorderToolsVC::gridLayoutForWidth(c.width).columns, c.columns) << c.width;
    }
    // The numbers for 390 fit together: four tiles of 89.375 plus five strips of 6.5 make exactly
    // 390. The height is 1.25 times the tile width, and the spacing is half the margin.
    const auto grid = QNReorderToolsVC::gridLayoutForWidth(390);
    EXPECT_DOUBLE_EQ(grid.margin, 6.5);
    EXPECT_DOUBLE_EQ(grid.itemSize.width, 89.375);
    EXPECT_DOUBLE_EQ(grid.itemSize.height, 111.71875);
    EXPECT_DOUBLE_EQ(grid.spacing, 3.25);
}

TEST_F(ReorderTest, DraggingTheFirstTileToTheEndAndOkStoresTheOrder) {
    const std::vector<std::string> before = toolIdsOf(QNAppCommon::getActionTypeInfosByUser());
    auto reorder = presentReorder();
    EXPECT_EQ(ProgressHUD::status(), "Long press and move");
    saveScreenshot("reorder");
    const auto& grid = reorder->myCollectionView();
    // Each drag takes the first tile one screen down; the grid scrolls on between drags.
    for (int round = 0; round < 4; ++round) {
        // The id stays the same in each round, while its index is looked up again because the
        // previous drag moved the tile.
        const std::string first = before.front();
        size_t index = 0;
        for (; index < reorder->actionTypeInfos().size(); ++index)
            if (reorder->actionTypeInfos()[index]["id"] == first) break;
        // Stops early once the tile is last; a further drag would have nowhere to take it.
        if (index + 1 == reorder->actionTypeInfos().size()) break;
        const CGRect frame = grid->collectionViewLayout()->frameForItemAtIndexPath(
            NSIndexPath::indexPathForItem(long(index), 0));
        // The lifted tile goes near the top, so the drag has the whole screen to travel.
        const double maxOffset = grid->contentSize().height + 2 * 6.5 - grid->height();
        grid->setContentOffset(CGPointMake(grid->contentOffset().x, std::min(frame.origin.y - 10, maxOffset)), false);
        // Lets the scroll take effect before the points are converted, because a tile's place in
        // the window depends on the offset.
        driver->step();
        const CGPoint from = grid->convertPointToView(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), nullptr);
        const CGRect last = grid->collectionViewLayout()->frameForItemAtIndexPath(
            NSIndexPath::indexPathForItem(long(reorder->actionTypeInfos().size() - 1), 0));
        CGPoint to = grid->convertPointToView(CGPointMake(CGRectGetMidX(last), CGRectGetMidY(last)), nullptr);
        // The last tile may lie below the visible part of the grid, so the drop point is held 20
        // points above the grid's bottom edge.
        if (to.y > grid->frame().origin.y + grid->height() - 20) to.y = grid->frame().origin.y + grid->height() - 20;
        driver->drag(from, to, 20, 0.8);
        driver->advance(0.3);
    }
    // Checked with ASSERT because the stored order below means nothing if four drags did not bring
    // the tile to the end.
    ASSERT_EQ(reorder->actionTypeInfos().back()["id"], before.front());
    // Nothing is stored before OK.
    EXPECT_EQ(toolIdsOf(QNAppCommon::getActionTypeInfosByUser()), before);
    reorder->ok();
    driver->advance(0.5);
    // The old order rotated by one: a, b, c becomes b, c, a. This also proves that the other tiles
    // kept their order among themselves.
    std::vector<std::string> expected(before.begin() + 1, before.end());
    expected.push_back(before.front());
    EXPECT_EQ(toolIdsOf(QNAppCommon::getActionTypeInfosByUser()), expected);
    // A later launch reads the same order from the defaults file.
    QNAppCommon::clearCachedActionTypeInfos();
    // Both the cached list and the defaults held in memory are refreshed, otherwise the ids could
    // match without having been stored.
    NSUserDefaults::standardUserDefaults().reload();
    EXPECT_EQ(toolIdsOf(QNAppCommon::getActionTypeInfosByUser()), expected);
}

TEST_F(ReorderTest, OkRebuildsTheWorkspaceRowAndCancelChangesNothing) {
    auto clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto workspace = std::make_shared<QNActionTypeVC>(clip);
    navigation().pushViewController(workspace, false);
    driver->advance(0.2);
    const std::vector<std::string> before = toolIdsOf(QNAppCommon::getActionTypeInfosByUser());

    // Opens the screen through the workspace, not directly, since the workspace has to take part
    // when the screen closes.
    workspace->reorderTools();
    driver->advance(0.5);
    auto reorder = std::dynamic_pointer_cast<QNReorderToolsVC>(workspace->presentedViewController());
    ASSERT_TRUE(reorder);
    auto& grid = *reorder->myCollectionView();
    // Calls the move handler directly in place of a drag. Index 34 is the last of the 35 tiles, so
    // the first tool goes to the end of the working copy.
    reorder->collectionViewMoveItemAtIndexPath(grid, NSIndexPath::indexPathForItem(0, 0),
                                               NSIndexPath::indexPathForItem(34, 0));
    // The left button cancels, so the move just made must reach neither the stored order nor the
    // row of tiles.
    driver->tap(*reorder->topToolbar()->leftBtn());
    driver->advance(0.5);
    EXPECT_FALSE(workspace->presentedViewController());
    EXPECT_EQ(toolIdsOf(QNAppCommon::getActionTypeInfosByUser()), before);
    EXPECT_EQ(workspace->tiles().front()->vcClassName(), QNAppCommon::getActionTypeInfosByUser()[0]["vcClassName"]);

    workspace->reorderTools();
    driver->advance(0.5);
    reorder = std::dynamic_pointer_cast<QNReorderToolsVC>(workspace->presentedViewController());
    ASSERT_TRUE(reorder);
    // The grid reference above belongs to the cancelled screen, so this move asks the new screen
    // for its own collection view.
    reorder->collectionViewMoveItemAtIndexPath(*reorder->myCollectionView(), NSIndexPath::indexPathForItem(0, 0),
                                               NSIndexPath::indexPathForItem(34, 0));
    driver->tap(*reorder->topToolbar()->rightBtn());
    driver->advance(0.5);
    const nlohmann::json after = QNAppCommon::getActionTypeInfosByUser();
    EXPECT_EQ(after.back()["id"], before.front());
    // The count is checked first, so that a row that was appended to instead of rebuilt would fail
    // here.
    ASSERT_EQ(workspace->tiles().size(), 35u);
    EXPECT_EQ(workspace->tiles().back()->vcClassName(), after.back()["vcClassName"]);
    EXPECT_NEAR(workspace->tiles().front()->left(), 14.4, 1e-9);
}

TEST_F(ReorderTest, BadStoredOrdersGiveThirtyFiveDistinctTiles) {
    const nlohmann::json defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    nlohmann::json duplicated = defaults;
    // Puts a second copy of entry 5 in front, which makes 36 entries with one id occurring twice.
    duplicated.insert(duplicated.begin(), defaults[5]);
    // Covers values that are no array, arrays whose entries are no objects, an entry without an
    // id, a lone entry with the id 9999, a duplicate and an empty array. object() and array() are
    // spelled out because nested braces alone may be read as the other kind.
    const nlohmann::json cases[] = {
        "a string", 42, nlohmann::json::object({{"id", "0001"}}), nlohmann::json::array({1, 2, 3}),
        nlohmann::json::array({nlohmann::json::object({{"title", "Trim"}})}),
        nlohmann::json::array({nlohmann::json::object({{"id", "9999"}})}), duplicated, nlohmann::json::array()};
    for (const auto& stored : cases) {
        // The full list is long when dumped, so only its first 60 characters label a failure.
        SCOPED_TRACE(stored.dump().substr(0, 60));
        // Writes to the defaults directly, past the normal update call, and then drops the cached
        // list so that the workspace has to read this value.
        NSUserDefaults::standardUserDefaults().setObject(stored, "reorderedActionTypeInfos");
        QNAppCommon::clearCachedActionTypeInfos();
        auto clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
        auto workspace = std::make_shared<QNActionTypeVC>(clip);
        // Asking for the view makes the controller load it, and with it the tiles; the workspace
        // is never pushed on screen here.
        workspace->view();
        std::set<std::string> classes;
        for (const auto& tile : workspace->tiles()) classes.insert(tile->vcClassName());
        // The two counts work together: 35 tiles with 35 different classes leave no room for a
        // repeated tool, whereas a total of 35 alone could hide one.
        EXPECT_EQ(workspace->tiles().size(), 35u);
        EXPECT_EQ(classes.size(), 35u);
    }
}

class SettingsTest : public AppFixture {
protected:
    std::shared_ptr<QNSettingVC> presentSettings() {
        auto settings = std::make_shared<QNSettingVC>();
        home()->presentViewController(settings, false);
        driver->advance(0.3);
        return settings;
    }
    // Asks the table's data source for each cell instead of looking at the screen, so rows
    // scrolled out of sight are included.
    std::vector<long> tagsOfSection(QNSettingVC& settings, long section) {
        std::vector<long> tags;
        auto& table = *settings.bodyView();
        for (long row = 0; row < settings.tableViewNumberOfRowsInSection(table, section); ++row)
            tags.push_back(settings.tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, section))->tag());
        return tags;
    }
    // Starts at the top of the navigation stack and follows the chain of presented controllers to
    // its end. The result is null if the stack is empty.
    UIViewControllerPtr topPresented() {
        UIViewControllerPtr top = navigation().topViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return top;
    }
};

TEST_F(SettingsTest, RowsCarryTheirTagsAndTheFilingRowShowsOnlyInChina) {
    struct Case {
        const char* locale;
        std::vector<long> secondSection;
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, because setenv may invalidate the pointer. Later, saved is only tested for
    // null, to tell an unset variable from an empty one.
    const std::string previous = saved ? saved : "";
    for (const Case& c : {Case{"en_US.UTF-8", {50, 60, 70, 80}}, Case{"zh_CN.UTF-8", {50, 60, 70, 80, 98}}}) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        auto settings = presentSettings();
        EXPECT_EQ(tagsOfSection(*settings, 0), (std::vector<long>{12, 20}));
        EXPECT_EQ(tagsOfSection(*settings, 1), c.secondSection);
        // Four rows mark the en_US case. Under zh_CN the fifth row, tag 98, is present and its
        // link is tried instead.
        if (c.secondSection.size() == 4) {
            EXPECT_TRUE(driver->find("Reorder Tools"));
            EXPECT_TRUE(driver->find("More App"));
            saveScreenshot("settings");
        } else {
            settings->openBeian();
            driver->step();
            ASSERT_EQ(launcher->calls.size(), 1u);
            EXPECT_EQ(launcher->calls[0].back(), QNSettingVC::infoAddress("QNFilingSiteURL", ""));
        }
        // Closes the screen so that the next locale gets a newly built one.
        settings->dismissViewControllerAnimated(false);
        driver->step();
    }
    if (saved) setenv("LC_ALL", previous.c_str(), 1);
    else unsetenv("LC_ALL");
}

TEST_F(SettingsTest, ClearCacheShowsTheSizeAndEmptiesOnlyTheCache) {
    const std::filesystem::path cache = QNAppCommon::getAppCacheDir();
    const std::filesystem::path fonts = QNAppCommon::getFontsDir();
    // 1234567 bytes are 1.234567 MB when a megabyte is a million bytes, which the alert rounds to
    // 1.23.
    std::ofstream(cache / "result.mp4") << std::string(1234567, 'x');
    std::ofstream(fonts / "Imported.ttf") << "font";
    // A link in the cache goes; its target outside stays.
    std::filesystem::create_symlink(fonts / "Imported.ttf", cache / "link-to-font");

    auto settings = presentSettings();
    // The size may not be known as soon as the screen appears, so the driver runs until it is
    // above zero, with 60 as the limit.
    driver->runUntil([&] { return settings->currCacheSize() > 0; }, 60);
    // The tolerance of 0.001 leaves about a thousand bytes for whatever the link adds.
    EXPECT_NEAR(settings->currCacheSize(), 1.234567 + 0.0, 0.001);

    // Cancel deletes nothing.
    settings->cleanCache();
    driver->advance(0.3);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "1.23 MB");
    EXPECT_TRUE(driver->tap("Cancel"));
    driver->advance(0.3);
    EXPECT_TRUE(std::filesystem::exists(cache / "result.mp4"));

    // Opens the alert again, this time to confirm it.
    settings->cleanCache();
    driver->advance(0.3);
    EXPECT_TRUE(driver->tap("OK"));
    driver->advance(0.3);
    EXPECT_TRUE(std::filesystem::exists(cache));
    // The folder itself must survive while its content goes, including the link.
    EXPECT_TRUE(std::filesystem::is_empty(cache));
    EXPECT_TRUE(std::filesystem::exists(fonts / "Imported.ttf"));
    // A third alert shows that the size was refreshed after the deletion and did not stay at 1.23.
    settings->cleanCache();
    driver->advance(0.3);
    alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "0.00 MB");
}

TEST_F(SettingsTest, FeedbackHandsTheMailToTheDesktopAndReportsTheOutcome) {
    auto settings = presentSettings();
    struct Case {
        bool available;
        int exitStatus;
        const char* notice;
    };
    // With a mail program available, its exit status decides: 0 reports success, 1 a failure.
    // Without one, the notice is about the missing account even though the status is 0.
    for (const Case& c : {Case{true, 0, "Sent successfully"}, Case{true, 1, "Failed to send"},
                          Case{false, 0, "No email account available"}}) {
        SCOPED_TRACE(c.notice);
        // The launcher keeps its calls across cases, and the check below expects exactly one.
        launcher->calls.clear();
        launcher->available = c.available;
        launcher->exitStatus = c.exitStatus;
        settings->gotoFeedback();
        driver->advance(0.5);
        EXPECT_EQ(ProgressHUD::status(), c.notice);
        if (c.available) {
            ASSERT_EQ(launcher->calls.size(), 1u);
            const std::string url = launcher->calls[0].back();
            // rfind with position 0 matches only at the start, so this is a prefix test for the
            // recipient.
            EXPECT_EQ(url.rfind("mailto:" + QNSettingVC::infoAddress("QNSupportEmail", "?"), 0), 0u) << url;
            // Spaces in the subject must arrive percent-encoded, as a mailto address can't hold
            // them raw.
            EXPECT_NE(url.find("Some%20advices%20on%20the%20App"), std::string::npos) << url;
            EXPECT_NE(url.find("Linux"), std::string::npos) << url;
        }
        // Whatever the outcome, no mail screen may stay on top of the settings.
        EXPECT_EQ(topPresented(), settings);
        // Clears the notice, so the next case can't pass on the text of the previous one.
        ProgressHUD::dismiss();
    }
    EXPECT_NE(QNSettingVC::feedbackBody().find("/Linux "), std::string::npos);
    EXPECT_EQ(QNSettingVC::feedbackBody().find("iOS"), std::string::npos);
}

TEST_F(SettingsTest, ReviewMoreAndShareOpenTheirAddresses) {
    auto settings = presentSettings();
    settings->reviewMe();
    settings->openMoreApp();
    driver->advance(0.3);
    // The order matters: the review page was requested first, the page with more apps second.
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[0].back(), QNAppCommon::getRevURLString());
    EXPECT_EQ(launcher->calls[1].back(), QNSettingVC::infoAddress("QNMoreAppsURL", "https://quillon.example/apps"));

    settings->shareApp();
    driver->advance(0.3);
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(topPresented());
    ASSERT_TRUE(sheet);
    // Three items are shared; the first must carry text and the third the store link.
    ASSERT_EQ(sheet->activityItems().size(), 3u);
    EXPECT_FALSE(sheet->activityItems()[0].text.empty());
    EXPECT_EQ(sheet->activityItems()[2].url, QNSettingVC::appStoreURL());
    for (const auto& type : sheet->availableActivityTypes()) EXPECT_NE(type, UIActivityTypeAirDrop);
    // Exactly one match, so the exclusion is present and is not added twice.
    EXPECT_EQ(std::count(sheet->excludedActivityTypes.begin(), sheet->excludedActivityTypes.end(),
                         UIActivityTypeAirDrop),
              1);
}

TEST_F(SettingsTest, ReorderToolsPresentsTheReorderingScreen) {
    auto settings = presentSettings();
    // Taps the row by its visible title, so the table's selection handling is tested along with
    // the presentation.
    EXPECT_TRUE(driver->tap("Reorder Tools"));
    driver->advance(0.3);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNReorderToolsVC>(settings->presentedViewController()));
}

}  // namespace
}  // namespace quillon::test
