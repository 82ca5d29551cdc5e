#pragma once
// The store-rating prompt: asks the user, now or once the criteria are met,
// to rate the app, with three answers: rate (opens the ratings address through
// UIApplication::openURL and remembers that this version, and so some version,
// was rated), remind me later (no prompt for a day), and the cancel answer
// (never for this version; no such button when its label is empty).
//
// Criteria: at least usesUntilPrompt uses (appLaunched counts one) and
// daysUntilPrompt days since the first use; not declined; not rated (this
// version, or any version when promptAgainForEachNewVersion is off); no
// reminder asked for within the last day. A new version starts counting uses
// and days afresh; the rated-any-version flag stays. onlyPromptIfLatestVersion
// is kept but not checked: there is no store to ask here.
//
// The state persists in the standard user defaults under the keys below; the
// settings are process-wide. The prompt is a panel over the key window.
// Main thread.
#include <memory>
#include <string>

class UIView;

inline const std::string kRatingPromptFirstUseDate = "kRatingPromptFirstUseDate";       // seconds since 1970
inline const std::string kRatingPromptUseCount = "kRatingPromptUseCount";
inline const std::string kRatingPromptCurrentVersion = "kRatingPromptCurrentVersion";
inline const std::string kRatingPromptRatedCurrentVersion = "kRatingPromptRatedCurrentVersion";
inline const std::string kRatingPromptRatedAnyVersion = "kRatingPromptRatedAnyVersion";
inline const std::string kRatingPromptDeclinedToRate = "kRatingPromptDeclinedToRate";
inline const std::string kRatingPromptReminderRequestDate = "kRatingPromptReminderRequestDate";  // seconds since 1970

class RatingPrompt {
public:
    static void setUsesUntilPrompt(long uses);
    static void setDaysUntilPrompt(double days);
    static void setPromptAgainForEachNewVersion(bool promptAgain);
    static void setOnlyPromptIfLatestVersion(bool onlyLatest);
    static void setCancelButtonTitle(std::string title);
    static void setRatingsURL(std::string url);
    static const std::string& ratingsURL();

    // Counts one use (the app calls it at start-up).
    static void appLaunched();
    static bool userHasRatedAnyVersion();
    static bool ratingConditionsHaveBeenMet();

    static void tryToShowPromptIfCriteriaMet();
    static void showPrompt();
    static bool isShowingPrompt();
    // The panel while it is shown, else null.
    static std::shared_ptr<UIView> promptView();

    // The three answers (the panel's buttons).
    static void rateApp();
    static void remindLater();
    static void declineToRate();
};
