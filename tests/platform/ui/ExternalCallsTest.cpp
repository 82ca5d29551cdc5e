// Share sheet, mail composer, document picker and opening addresses: every
// outside call goes through the recorded launcher.
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

namespace {

// Drives the screens that reach outside the app and checks what they ask the desktop to run. Each
// test builds a Desktop, which shows a root controller in a window and installs a recording
// launcher as the shared one, so a command ends up as an argument list in its calls and ends with
// whatever exitStatus holds. A test therefore sets exitStatus first, triggers the screen, waits in
// settle where the answer comes through the run loop, and then compares results and calls. The
// receiver types gather the delegate callbacks for those comparisons.
struct Desktop {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    // Members are initialised in the order they are declared, so the window has to stay above the
    // driver that is built from it.
    UIDriver driver{window};
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<RecordingExternalLauncher> launcher = std::make_shared<RecordingExternalLauncher>();
    Desktop() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ExternalLauncher::setShared(launcher);
    }
    // Runs before the members are destroyed, so the recorder is no longer the shared launcher when
    // the next test starts.
    ~Desktop() { ExternalLauncher::setShared(nullptr); }
    // Turns the main run loop until the condition holds, with 60 as the limit. The result has to
    // be asserted, because a false return means the awaited callback did not come.
    template <typename Condition>
    bool settle(Condition condition) { return NSRunLoop::mainRunLoop().runUntil(condition, 60); }
};

TEST(ExternalCalls, OpenURLReportsTheOpenersExitStatus) {
    Desktop d;
    for (int status : {0, 3}) {
        d.launcher->exitStatus = status;
        // Empty until the handler runs. A plain bool could not tell "not answered yet" from the
        // false that status 3 must produce.
        std::optional<bool> opened;
        UIApplication::sharedApplication().openURL("https://example.org/a b?x='1'", [&](bool ok) { opened = ok; });
        ASSERT_TRUE(d.settle([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, status == 0);
    }
    // The recorder keeps calls from both passes, so two equal entries are expected: the failing
    // status is still one launch, with no second try.
    EXPECT_EQ(d.launcher->calls, (Calls{{"xdg-open", "https://example.org/a b?x='1'"}, {"xdg-open", "https://example.org/a b?x='1'"}}))
        << "the address is one argument, untouched by any shell";

    // The settings address shows the app's own page, with no outside call.
    bool granted = false;
    // The getter and the setter share one local, so a tap on the row shows up both in that local
    // and in the row's text: false reads "Off", true reads "On".
    AppSettingsViewController::registerPermission({"Microphone", [&] { return granted; }, [&](bool g) { granted = g; }});
    std::optional<bool> opened;
    UIApplication::sharedApplication().openURL(UIApplicationOpenSettingsURLString, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(d.settle([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    // Still the two calls from the loop above, so the settings address added none.
    EXPECT_EQ(d.launcher->calls.size(), 2u);
    ASSERT_TRUE(d.driver.tap("  Microphone: Off"));
    EXPECT_TRUE(granted);
    EXPECT_TRUE(d.driver.find("  Microphone: On"));
    ASSERT_TRUE(d.driver.tap("Done"));
    EXPECT_FALSE(d.root->presentedViewController());
}

// Keeps every result in a list instead of the last one, so a composer that reported twice would
// fail the comparison with a one-element vector.
struct MailReceiver : MFMailComposeViewControllerDelegate {
    std::vector<MFMailComposeResult> results;
    NSErrorPtr error;
    void mailComposeController(MFMailComposeViewController& composer, MFMailComposeResult result,
                               const NSErrorPtr& e) override {
        results.push_back(result);
        error = e;
        // The receiver closes the composer itself, and the test's check that the root presents
        // nothing afterwards is made on that basis.
        composer.dismissViewControllerAnimated(true);
    }
};

TEST(ExternalCalls, MailHandsAMailtoAddressAndReportsSentOrFailed) {
    Desktop d;
    EXPECT_EQ(MFMailComposeViewController::canSendMail(), true);
    // canSendMail follows the launcher's availability. The flag is put back before the loop so
    // that both messages are sent with a launcher present.
    d.launcher->available = false;
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
    d.launcher->available = true;

    for (int status : {0, 4}) {
        d.launcher->exitStatus = status;
        // A fresh receiver for each pass starts with no results and a null error, so the failure
        // of status 4 cannot be confused with anything left from status 0.
        auto receiver = std::make_shared<MailReceiver>();
        auto composer = std::make_shared<MFMailComposeViewController>();
        composer->mailComposeDelegate = receiver;
        composer->setToRecipients({"support@example.org"});
        composer->setSubject("Some advices on the App");
        composer->setMessageBody("<br/><br/><hr/><span>Quillon 1.0/x86_64/iOS 6.1</span><br/>"
                                 "<a href=\"https://store.example/app?a=1&amp;b=2\" > https://store.example/app?a=1&amp;b=2 </a>",
                                 true);
        d.root->presentViewController(composer, true);
        ASSERT_TRUE(d.settle([&] { return !receiver->results.empty(); }));
        EXPECT_EQ(receiver->results, std::vector<MFMailComposeResult>{status == 0 ? MFMailComposeResultSent : MFMailComposeResultFailed});
        EXPECT_EQ(receiver->error != nullptr, status != 0);
        EXPECT_FALSE(d.root->presentedViewController());
    }
    ASSERT_EQ(d.launcher->calls.size(), 2u);
    // How the HTML becomes the body: two line breaks give two %0D%0A, the rule gives ---- and
    // another, the span tags vanish, and the next break gives one more. The link text keeps its
    // surrounding spaces as %20, and &amp; is decoded to & before being escaped as %26. The
    // address is not repeated in brackets, as the link text already is the address.
    EXPECT_EQ(d.launcher->calls[0],
              (std::vector<std::string>{"xdg-open",
                                        "mailto:support@example.org?subject=Some%20advices%20on%20the%20App&body="
                                        "%0D%0A%0D%0A----%0D%0AQuillon%201.0%2Fx86_64%2FiOS%206.1%0D%0A%20"
                                        "https%3A%2F%2Fstore.example%2Fapp%3Fa%3D1%26b%3D2%20"}));
    // Here the link text differs from its address, so the address follows in brackets. Entities
    // are decoded without the resulting < and > being taken for a tag.
    EXPECT_EQ(MFMailComposeViewController::plainTextFromHTML("<a href='x'>site</a> &lt;ok&gt;"), "site (x) <ok>");
}

// Each callback adds one entry holding its whole list of files, so the number of reports and their
// contents can be checked apart. Unlike the mail receiver it dismisses nothing, so the picker has
// to close itself.
struct PickReceiver : UIDocumentPickerDelegate {
    std::vector<std::vector<fs::path>> picks;
    int cancels = 0;
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<fs::path>& urls) override {
        picks.push_back(urls);
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override { ++cancels; }
};

TEST(ExternalCalls, DocumentPickerListsTheChosenTypesAndReportsTheFileInPlace) {
    Desktop d;
    const fs::path folder = quillon::test::makeScratchDir("picker");
    fs::create_directories(folder / "Music");
    // The names cover an upper-case extension, a second audio format, a file of another kind, a
    // hidden file whose extension would match, and a font outside the Music folder.
    for (const char* name : {"Music/song.MP3", "Music/take.m4a", "Music/cover.png", "Music/.hidden.mp3", "font.ttf"})
        std::ofstream(folder / name) << name;

    struct Case {
        std::vector<std::string> types;
        bool songListed, coverListed, fontListed;
    } cases[] = {
        {{"public.mp3", "public.mpeg-4-audio", "com.apple.protected-mpeg-4-audio", "com.apple.coreaudio-format"}, true, false, false},
        {{"public.font"}, false, false, true},
        {{"public.item"}, true, true, true},
    };
    for (const Case& c : cases) {
        // The first case matches song.MP3 through public.mp3, so the extension is compared without
        // regard to case. public.item accepts all three files.
        EXPECT_EQ(UIDocumentPickerViewController::typeMatches(c.types, folder / "Music/song.MP3"), c.songListed);
        EXPECT_EQ(UIDocumentPickerViewController::typeMatches(c.types, folder / "Music/cover.png"), c.coverListed);
        EXPECT_EQ(UIDocumentPickerViewController::typeMatches(c.types, folder / "font.ttf"), c.fontListed);
    }

    auto receiver = std::make_shared<PickReceiver>();
    auto picker = UIDocumentPickerViewController::createWithDocumentTypes(cases[0].types, UIDocumentPickerModeOpen);
    picker->delegate = receiver;
    // Set before presenting, so the first listing is already the scratch folder.
    picker->setDirectoryURL(folder);
    d.root->presentViewController(picker, true);
    EXPECT_FALSE(d.driver.find("font.ttf"));
    // Folders are listed with a trailing slash and stay reachable although the chosen types name
    // only audio.
    ASSERT_TRUE(d.driver.tap("Music/"));
    EXPECT_TRUE(d.driver.find("take.m4a"));
    EXPECT_FALSE(d.driver.find("cover.png"));
    EXPECT_FALSE(d.driver.find(".hidden.mp3"));
    ASSERT_TRUE(d.driver.tap("song.MP3"));
    // Read straight after the tap with no settle: the pick has to be reported by the time tap
    // returns.
    ASSERT_EQ(receiver->picks.size(), 1u);
    EXPECT_EQ(receiver->picks[0], std::vector<fs::path>{folder / "Music/song.MP3"}) << "the file itself, not a copy";
    EXPECT_FALSE(d.root->presentedViewController());

    auto again = UIDocumentPickerViewController::createWithDocumentTypes({"public.font"}, UIDocumentPickerModeOpen);
    again->delegate = receiver;
    again->setDirectoryURL(folder);
    d.root->presentViewController(again, true);
    ASSERT_TRUE(d.driver.tap("Cancel"));
    // The same receiver serves both pickers, so cancelling must raise this count and leave the
    // single earlier pick as it was.
    EXPECT_EQ(receiver->cancels, 1);
    EXPECT_EQ(receiver->picks.size(), 1u);
    EXPECT_TRUE(d.launcher->calls.empty());
}

TEST(ExternalCalls, ShareSheetSavesIntoAPickedFolderOrOpensWithTheDefaultApplication) {
    Desktop d;
    const fs::path work = quillon::test::makeScratchDir("share");
    const fs::path video = work / "Quillon_1.mp4";
    std::ofstream(video) << "movie bytes";
    const fs::path target = work / "Saved";
    fs::create_directories(target);
    // Takes the name the copy would want, which forces the save below to find another one.
    std::ofstream(target / "Quillon_1.mp4") << "an older file";

    struct Result {
        UIActivityType type;
        bool completed;
        NSErrorPtr error;
    };
    std::vector<Result> results;
    // Presents a new sheet on each call while all handlers append to the one results list, so
    // later checks count from earlier steps. The sheet is returned because the folder picker is
    // presented from it, not from the root.
    auto share = [&] {
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withURL("file://" + video.string())});
        sheet->excludedActivityTypes = {UIActivityTypeAirDrop};
        sheet->completionWithItemsHandler = [&](const UIActivityType& type, bool completed, const NSErrorPtr& error) {
            results.push_back({type, completed, error});
        };
        EXPECT_EQ(sheet->popoverPresentationController(), nullptr);
        d.root->presentViewController(sheet, true);
        return sheet;
    };

    // Save to Folder: the folder choice, then a copy beside the older file, which stays.
    auto sheet = share();
    ASSERT_TRUE(d.driver.tap("Save to Folder"));
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(sheet->presentedViewController());
    ASSERT_TRUE(picker);
    picker->setDirectoryURL(target);
    ASSERT_TRUE(d.driver.tap("Save Here"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, UIActivityTypeSaveToFolder);
    EXPECT_TRUE(results[0].completed);
    // The clash is settled by adding " 2" before the extension.
    EXPECT_EQ(dataWithContentsOfFile(target / "Quillon_1 2.mp4"), "movie bytes");
    EXPECT_EQ(dataWithContentsOfFile(target / "Quillon_1.mp4"), "an older file");
    EXPECT_FALSE(d.root->presentedViewController());

    // A folder that cannot be written keeps the picker open and reports nothing.
    sheet = share();
    ASSERT_TRUE(d.driver.tap("Save to Folder"));
    picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(sheet->presentedViewController());
    picker->setDirectoryURL(work / "missing-folder");
    // Called directly on a folder that was never created. The handler must stay silent here, so
    // the list still holds just the first save.
    picker->saveHere();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(sheet->presentedViewController(), picker);
    // Two cancels are needed: the first closes the picker and uncovers the sheet, the second
    // closes the sheet and gives the one uncompleted result.
    ASSERT_TRUE(d.driver.tap("Cancel"));
    EXPECT_EQ(sheet->presentedViewController(), nullptr) << "back on the sheet";
    ASSERT_TRUE(d.driver.tap("Cancel"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].completed);

    // Open: the file's path to the opener; its exit status decides.
    for (int status : {0, 1}) {
        d.launcher->exitStatus = status;
        share();
        ASSERT_TRUE(d.driver.tap("Open"));
        // Two results exist already, so the first pass waits for 3 and the failing one for 3 + 1 =
        // 4.
        ASSERT_TRUE(d.settle([&] { return results.size() == 3u + (status != 0); }));
        EXPECT_EQ(results.back().type, UIActivityTypeOpenInDefaultApplication);
        EXPECT_EQ(results.back().completed, status == 0);
        EXPECT_EQ(results.back().error != nullptr, status != 0);
    }
    EXPECT_EQ(d.launcher->calls, (Calls{{"xdg-open", video.string()}, {"xdg-open", video.string()}}));
}

}  // namespace
