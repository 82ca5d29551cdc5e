/*
 * Checks when the app asks for a rating and how the answers affect later prompting. The state
 * lives in the standard user defaults and in process-wide settings, so Prompt clears the stored
 * keys and sets the configuration before a test begins. It also installs a recording launcher,
 * which lets a test read the command for the review page instead of running it. Time is never
 * waited for: the tests write older dates into the defaults and ask again whether the conditions
 * are met.
 */
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

namespace {

struct Prompt {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    UIDriver driver{window};
    std::shared_ptr<RecordingExternalLauncher> launcher = std::make_shared<RecordingExternalLauncher>();
    Prompt() {
        window->makeKeyAndVisible();
        // The launcher is shared by the whole process; the destructor takes this one out again so
        // that it does not serve later tests.
        ExternalLauncher::setShared(launcher);
        for (const auto& key : {kRatingPromptFirstUseDate, kRatingPromptUseCount, kRatingPromptCurrentVersion,
                                kRatingPromptRatedCurrentVersion, kRatingPromptRatedAnyVersion,
                                kRatingPromptDeclinedToRate, kRatingPromptReminderRequestDate})
            NSUserDefaults::standardUserDefaults().removeObjectForKey(key);
        // The app's configuration.
        RatingPrompt::setUsesUntilPrompt(1);
        RatingPrompt::setDaysUntilPrompt(0);
        RatingPrompt::setPromptAgainForEachNewVersion(false);
        RatingPrompt::setOnlyPromptIfLatestVersion(false);
        RatingPrompt::setCancelButtonTitle("");
        RatingPrompt::setRatingsURL("https://store.example/review?id=1");
    }
    ~Prompt() { ExternalLauncher::setShared(nullptr); }
    // Answers the open panel by the button's title, then steps the driver once before the caller
    // checks the outcome. A failed ASSERT leaves only this function, so the calling test carries
    // on.
    void answer(const std::string& title) {
        ASSERT_TRUE(RatingPrompt::isShowingPrompt());
        ASSERT_TRUE(driver.tap(title)) << title;
        driver.step();
    }
};

TEST(RatingPrompt, CriteriaOfUsesDaysAndAnswers) {
    Prompt p;
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet()) << "no use yet";
    RatingPrompt::appLaunched();
    EXPECT_TRUE(RatingPrompt::ratingConditionsHaveBeenMet());

    // The first use was recorded a moment ago, so two days have not passed until the stored date
    // is moved three days back.
    RatingPrompt::setDaysUntilPrompt(2);
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
    NSUserDefaults::standardUserDefaults().setDouble(NSDate::now().timeIntervalSince1970() - 3 * 86400,
                                                     kRatingPromptFirstUseDate);
    EXPECT_TRUE(RatingPrompt::ratingConditionsHaveBeenMet());
    RatingPrompt::setUsesUntilPrompt(3);
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
    // One use is already counted; these two launches bring it to the required 3.
    RatingPrompt::appLaunched();
    RatingPrompt::appLaunched();
    EXPECT_TRUE(RatingPrompt::ratingConditionsHaveBeenMet());

    // "Remind me later" holds the prompt back for a day.
    RatingPrompt::tryToShowPromptIfCriteriaMet();
    EXPECT_FALSE(p.driver.find("No, Thanks")) << "an empty cancel label shows no button";
    p.answer("Remind me later");
    EXPECT_FALSE(RatingPrompt::isShowingPrompt());
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
    RatingPrompt::tryToShowPromptIfCriteriaMet();
    EXPECT_FALSE(RatingPrompt::isShowingPrompt());
    // A day is 86400 seconds, so this puts the reminder request one second beyond it.
    NSUserDefaults::standardUserDefaults().setDouble(NSDate::now().timeIntervalSince1970() - 86401,
                                                     kRatingPromptReminderRequestDate);
    EXPECT_TRUE(RatingPrompt::ratingConditionsHaveBeenMet());

    // Rating opens the review address through the opener and ends the prompting for good.
    RatingPrompt::showPrompt();
    p.answer("Rate Quillon");
    // The launch may be recorded only after the main loop has turned, so wait for it, for 60
    // seconds at most. The size check that follows must stop the test before calls[0] is read from
    // an empty list.
    NSRunLoop::mainRunLoop().runUntil([&] { return !p.launcher->calls.empty(); }, 60);
    ASSERT_EQ(p.launcher->calls.size(), 1u);
    EXPECT_EQ(p.launcher->calls[0], (std::vector<std::string>{"xdg-open", "https://store.example/review?id=1"}));
    EXPECT_TRUE(RatingPrompt::userHasRatedAnyVersion());
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
}

TEST(RatingPrompt, DeclineAndNewVersions) {
    Prompt p;
    RatingPrompt::appLaunched();
    RatingPrompt::setCancelButtonTitle("No, Thanks");
    RatingPrompt::showPrompt();
    RatingPrompt::showPrompt();  // one panel at a time
    // The cast counts buttons alone, leaving out other views that show the same text.
    EXPECT_EQ(p.driver.findAll([](UIView& v) { return dynamic_cast<UIButton*>(&v) && v.visibleText() == "Remind me later"; }).size(), 1u);
    p.answer("No, Thanks");
    // The use and day limits are still met here, so it is the refusal that holds the prompt back.
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
    EXPECT_TRUE(p.launcher->calls.empty());

    // A new version forgets the refusal; with prompting again off, a rating of an
    // earlier version still counts.
    NSUserDefaults::standardUserDefaults().setString("0.9", kRatingPromptCurrentVersion);
    NSUserDefaults::standardUserDefaults().setBool(true, kRatingPromptRatedAnyVersion);
    RatingPrompt::appLaunched();
    EXPECT_FALSE(RatingPrompt::ratingConditionsHaveBeenMet());
    // Nothing else changes between the two checks, so this setting alone decides whether the
    // earlier rating still blocks the prompt.
    RatingPrompt::setPromptAgainForEachNewVersion(true);
    EXPECT_TRUE(RatingPrompt::ratingConditionsHaveBeenMet());
}

}  // namespace
