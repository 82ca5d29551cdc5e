/*
 * Decides when to ask the user for a rating, shows the question and records the answer. Launch
 * counts, dates and answers live in the user defaults and so outlast the process, while the
 * thresholds, the texts and the open panel sit in one in-memory settings object. appLaunched has
 * to run first, as it stamps the first-use date without which the conditions are never met. Each
 * of the three answers closes the panel and writes its own keys, which the next check of the
 * conditions reads.
 */
#include "platform/ui/RatingPrompt.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {
constexpr double kSecondsPerDay = 24 * 60 * 60;
constexpr double kDaysBeforeReminding = 1;

struct Settings {
    long usesUntilPrompt = 20;
    double daysUntilPrompt = 30;
    bool promptAgainForEachNewVersion = true;
    bool onlyPromptIfLatestVersion = true;
    std::string cancelButtonTitle = "No, Thanks";
    std::string ratingsURL;
    // The panel on screen, or null; this pointer alone tells whether the prompt is showing.
    std::shared_ptr<UIView> panel;
};

Settings& settings() {
    // Never destroyed, so a panel still open at exit is not torn down during static destruction.
    static Settings* instance = new Settings;
    return *instance;
}

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

std::string infoString(const char* key) {
    const nlohmann::json value = NSBundle::mainBundle().objectForInfoDictionaryKey(key);
    // A missing key or a value of another type reads as empty.
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string appName() {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
        if (std::string name = infoString(key); !name.empty()) return name;
    return "Quillon";
}

double now() { return NSDate::now().timeIntervalSince1970(); }

double doubleForKey(const std::string& key) {
    const nlohmann::json value = defaults().objectForKey(key);
    // A missing or non-numeric value reads as 0, which the date checks take to mean "never set".
    return value.is_number() ? value.get<double>() : 0;
}

void closePanel() {
    // Moving the pointer out leaves the setting null at once, so the prompt no longer counts as
    // showing and a second call returns early.
    auto panel = std::move(settings().panel);
    if (!panel) return;
    panel->removeFromSuperview();
    // Released on the next turn: this runs inside one of the panel's buttons.
    dispatch_async(dispatch_get_main_queue(), [panel] {});
}

// Laid out as the alerts are: a 270-point card of a header and one row per
// answer, parted by hairlines, the refusal in bold as an alert's cancel.
std::shared_ptr<UIView> makePanel(CGRect screen) {
    // The card's height is summed from its measured parts. With a title of 21 and a message of 64
    // the header is 20 + 21 + 4 + 64 + 20 = 129; three rows of 44.5 make the card 262.5 high.
    constexpr double kWidth = 270, kPadding = 16, kRowHeight = 44, kHairline = 0.5;
    auto mask = std::make_shared<UIView>(screen);
    mask->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    const std::string name = appName();
    struct Answer {
        std::string title;
        void (*action)();
        bool bold;
    };
    std::vector<Answer> answers = {{"Rate " + name, &RatingPrompt::rateApp, false},
                                   {"Remind me later", &RatingPrompt::remindLater, false}};
    // An empty cancel title leaves the refusal row out, and the card is shorter by one row.
    if (!settings().cancelButtonTitle.empty())
        answers.push_back({settings().cancelButtonTitle, &RatingPrompt::declineToRate, true});

    auto title = std::make_shared<UILabel>();
    title->setText("Enjoying " + name + "?");
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setNumberOfLines(0);
    auto message = std::make_shared<UILabel>();
    message->setText("If you enjoy using " + name +
                     ", would you mind taking a moment to rate it? It won't take more than a minute. Thanks for your support!");
    message->setFont(UIFont::systemFontOfSize(13));
    message->setNumberOfLines(0);
    message->setTextAlignment(NSTextAlignmentCenter);
    const double textWidth = kWidth - 2 * kPadding;
    const double titleHeight = std::ceil(title->sizeThatFits({textWidth, 0}).height);
    const double messageHeight = std::ceil(message->sizeThatFits({textWidth, 0}).height);
    title->setFrame(CGRectMake(kPadding, 20, textWidth, titleHeight));
    message->setFrame(CGRectMake(kPadding, 20 + titleHeight + 4, textWidth, messageHeight));
    const double headerHeight = 20 + titleHeight + 4 + messageHeight + 20;
    const double height = headerHeight + (kRowHeight + kHairline) * answers.size();

    auto card = std::make_shared<UIView>(
        CGRectMake((screen.size.width - kWidth) / 2, (screen.size.height - height) / 2, kWidth, height));
    card->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));  // shows through as the hairlines
    card->layer()->setCornerRadius(13);
    card->setClipsToBounds(true);
    mask->addSubview(card);
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, kWidth, headerHeight));
    header->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
    header->addSubview(title);
    header->addSubview(message);
    card->addSubview(header);
    // Each button starts half a point below what precedes it, leaving a strip of the card's grey
    // visible. With a header of 129 the buttons start at 129.5, 174 and 218.5, and the last ends
    // exactly at the card's edge, 262.5.
    double y = headerHeight + kHairline;
    for (const Answer& answer : answers) {
        auto button = std::make_shared<UIButton>(CGRectMake(0, y, kWidth, kRowHeight));
        button->setTitle(answer.title, UIControlStateNormal);
        button->setTitleColor(UIColor::colorWithRed(0, 122 / 255.0, 1, 1), UIControlStateNormal);
        button->titleLabel()->setFont(answer.bold ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17));
        button->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
        // The action is copied into the closure because `answers` is gone by the time a button is
        // tapped.
        button->addTarget([action = answer.action](UIControl&, UIControlEvents) { action(); }, UIControlEventTouchUpInside);
        card->addSubview(button);
        y += kRowHeight + kHairline;
    }
    return mask;
}
}  // namespace

void RatingPrompt::setUsesUntilPrompt(long uses) { settings().usesUntilPrompt = uses; }
void RatingPrompt::setDaysUntilPrompt(double days) { settings().daysUntilPrompt = days; }
void RatingPrompt::setPromptAgainForEachNewVersion(bool promptAgain) { settings().promptAgainForEachNewVersion = promptAgain; }
void RatingPrompt::setOnlyPromptIfLatestVersion(bool onlyLatest) { settings().onlyPromptIfLatestVersion = onlyLatest; }
void RatingPrompt::setCancelButtonTitle(std::string title) { settings().cancelButtonTitle = std::move(title); }
void RatingPrompt::setRatingsURL(std::string url) { settings().ratingsURL = std::move(url); }
const std::string& RatingPrompt::ratingsURL() { return settings().ratingsURL; }

void RatingPrompt::appLaunched() {
    const std::string version = infoString("CFBundleShortVersionString");
    NSUserDefaults& store = defaults();
    // The date is tested too, so a store that was never stamped is set up whatever the version
    // comparison yields. An update also clears an earlier refusal, so the user can be asked again
    // once the thresholds are reached anew.
    if (store.stringForKey(kRatingPromptCurrentVersion) != version || doubleForKey(kRatingPromptFirstUseDate) == 0) {
        // A new version counts afresh; whether some version was rated stays.
        store.setString(version, kRatingPromptCurrentVersion);
        store.setDouble(now(), kRatingPromptFirstUseDate);
        store.setInteger(0, kRatingPromptUseCount);
        store.setBool(false, kRatingPromptRatedCurrentVersion);
        store.setBool(false, kRatingPromptDeclinedToRate);
        store.setDouble(0, kRatingPromptReminderRequestDate);
    }
    // Runs after the reset, so the first launch of a version counts as use 1.
    store.setInteger(store.integerForKey(kRatingPromptUseCount) + 1, kRatingPromptUseCount);
    store.synchronize();
}

bool RatingPrompt::userHasRatedAnyVersion() { return defaults().boolForKey(kRatingPromptRatedAnyVersion); }

bool RatingPrompt::ratingConditionsHaveBeenMet() {
    NSUserDefaults& store = defaults();
    const double firstUse = doubleForKey(kRatingPromptFirstUseDate);
    // Days and uses must both be reached. With the defaults that is 30 × 86400 = 2,592,000 s since
    // the first use and a count of at least 20, so the 20th launch qualifies.
    if (firstUse == 0 || now() - firstUse < settings().daysUntilPrompt * kSecondsPerDay) return false;
    if (store.integerForKey(kRatingPromptUseCount) < settings().usesUntilPrompt) return false;
    if (store.boolForKey(kRatingPromptDeclinedToRate)) return false;
    // When asking again for each version, only a rating of the current one blocks the prompt, and
    // appLaunched clears that flag on an update. Otherwise a rating of any version blocks it for
    // good.
    const bool rated = settings().promptAgainForEachNewVersion ? store.boolForKey(kRatingPromptRatedCurrentVersion)
                                                               : userHasRatedAnyVersion();
    if (rated) return false;
    const double reminder = doubleForKey(kRatingPromptReminderRequestDate);
    // A reminder date of 0 means no delay was asked for; otherwise the prompt stays away for one
    // day after the request.
    if (reminder > 0 && now() - reminder < kDaysBeforeReminding * kSecondsPerDay) return false;
    return true;
}

void RatingPrompt::tryToShowPromptIfCriteriaMet() {
    if (ratingConditionsHaveBeenMet()) showPrompt();
}

void RatingPrompt::showPrompt() {
    auto window = UIWindow::keyWindow();
    // The conditions are not checked here, so a direct call shows the prompt regardless. It does
    // nothing without a key window or while a panel is already open, which keeps two from
    // stacking.
    if (!window || settings().panel) return;
    settings().panel = makePanel(window->bounds());
    window->addSubview(settings().panel);
}

bool RatingPrompt::isShowingPrompt() { return settings().panel != nullptr; }
std::shared_ptr<UIView> RatingPrompt::promptView() { return settings().panel; }

void RatingPrompt::rateApp() {
    closePanel();
    NSUserDefaults& store = defaults();
    // Choosing to rate counts as having rated: the flags are saved before the page is opened, and
    // also when no URL is set.
    store.setBool(true, kRatingPromptRatedCurrentVersion);
    store.setBool(true, kRatingPromptRatedAnyVersion);
    store.synchronize();
    if (!settings().ratingsURL.empty()) UIApplication::sharedApplication().openURL(settings().ratingsURL);
}

void RatingPrompt::remindLater() {
    closePanel();
    // Only the reminder date changes; the use count and first-use date stand, so the prompt can
    // return a day later.
    defaults().setDouble(now(), kRatingPromptReminderRequestDate);
    defaults().synchronize();
}

void RatingPrompt::declineToRate() {
    closePanel();
    // Holds until appLaunched sees another version and clears it.
    defaults().setBool(true, kRatingPromptDeclinedToRate);
    defaults().synchronize();
}
