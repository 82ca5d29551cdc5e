// The Info tool: what it reads and copies, names and dates, and a camera clip
// whose title, keywords, description, date and name are edited from the
// workspace's tile, exported, and read back by our reader and by ffprobe.
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/export/QNBaseVideoExporter.h"
#include "platform/foundation/NSString.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPasteboard.h"
#include "shell/util/PPNSDateCategory.h"
#include "tools/timeline/compress/QNCompressionVC.h"
#include "tools/timeline/info/QNEditableItemView.h"
#include "tools/timeline/info/QNExifInfo.h"
#include "tools/timeline/info/QNExifVC.h"
#include "tools/timeline/info/QNFullTimeView.h"
#include "widgets/panels/QNTextEditView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Local time for the test's length.
class LocalZone {
public:
    // Changes TZ for the whole process, so it has to exist before any local time is worked out.
    // tzset makes the C library read the variable again.
    explicit LocalZone(const char* zone) {
        // Copied into a string at once, because the setenv below may invalidate the pointer from
        // getenv.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all. The destructor then removes the variable, since an empty
    // TZ is not the same as none.
    std::optional<std::string> previous_;
};

// Splitting "a\nb\n" gives "a", "b" and an empty piece. Only that one last piece is dropped, so a
// closing line break does not count as a line while blank lines elsewhere still do.
std::vector<std::string> linesOf(const std::string& text) {
    auto lines = componentsSeparatedByString(text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(InfoTexts, LocationsNamesAndLongTexts) {
    // Each sign starts a new field and the slash ends the last. The altitude may be absent, and
    // text of another form comes back unchanged.
    EXPECT_EQ(QNExifInfo::parseGPSString("+37.3349-122.0090+010.000/"),
              "Latitude: +37.3349 \nLongitude: -122.0090 \nAltitude: +010.000");
    EXPECT_EQ(QNExifInfo::parseGPSString("+52.5200+013.4050/"), "Latitude: +52.5200 \nLongitude: +013.4050");
    EXPECT_EQ(QNExifInfo::parseGPSString("somewhere"), "somewhere");

    struct Name {
        const char* typed;
        const char* cleaned;
    };
    // Cleaning drops the extension as well as characters unfit for a file name: "My:clip?.mov"
    // loses the colon, the question mark and ".mov". A name made of nothing else becomes empty, so
    // a caller needs another name to fall back on.
    for (const Name& n : {Name{"My:clip?.mov", "Myclip"}, Name{"???", ""}, Name{"..", ""},
                          Name{"a/b\\c*d\"e<f>g|h", "abcdefgh"}, Name{"tab\there", "tabhere"}}) {
        SCOPED_TRACE(n.typed);
        EXPECT_EQ(QNExifInfo::cleanFileName(n.typed), n.cleaned);
    }

    std::string title;
    for (int i = 0; i < 2000; ++i) title += i % 2 ? "\xF0\x9F\x98\x80" : "\xD7\x90";  // emoji, Hebrew
    const std::string cut = QNExifInfo::cutToCharacters(title, 1024);
    // The limit counts characters, not bytes: 1024 alternating ones are 512 emoji of 4 bytes and
    // 512 letters of 2, together 3072 bytes.
    EXPECT_EQ(cut.size(), 512u * 4 + 512u * 2);  // whole characters only
    // 0xE9 opens a three-byte sequence that the space does not continue, so this one byte becomes
    // U+FFFD and the text after it is kept. The next check has valid text with a line break and a
    // right-to-left mark, which must pass untouched.
    EXPECT_EQ(QNExifInfo::validUTF8("caf\xE9 ok"), "caf\xEF\xBF\xBD ok");
    EXPECT_EQ(QNExifInfo::validUTF8("line\nbreak \xE2\x80\x8F"), "line\nbreak \xE2\x80\x8F");
}

TEST(InfoTexts, CopyHoldsTwentyLinesInOrder) {
    // Four keys are filled. A missing one keeps its line with nothing after the colon, so a key's
    // position does not depend on what a file holds.
    QNExifInfo::InfoDict info{{"FileName", "IMG_0001.MOV"}, {"FileSize", "1.00 MB ( 1000000 bytes )"},
                              {"GPS", "+37.3349-122.0090+010.000/"}, {"Title", "Harbour"}};
    const auto lines = linesOf(QNExifInfo::copyText(info));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "FileName: IMG_0001.MOV");
    EXPECT_EQ(lines[1], "FileSize: 1.00 MB ( 1000000 bytes )");
    EXPECT_EQ(lines[2], "Resolution: ");
    // The line breaks of the parsed location turn into "; ", so "+37.3349 \nLongitude" is copied
    // as "+37.3349 ; Longitude" and the location takes a single line.
    EXPECT_EQ(lines[7], "GPS: Latitude: +37.3349 ; Longitude: -122.0090 ; Altitude: +010.000");
    EXPECT_EQ(lines[12], "Title: Harbour");
    EXPECT_EQ(lines[19], "Description: ");
}

TEST(InfoDates, MonthLengthsAndLocalTimes) {
    struct Month {
        long year, month, days;
    };
    // isAllDay gives the number of days in a month. 2000 is a leap year because 400 divides it,
    // 1900 is not, and a month outside the year gives 0.
    for (const Month& m : {Month{2024, 2, 29}, Month{2023, 2, 28}, Month{1900, 2, 28}, Month{2000, 2, 29},
                           Month{2023, 4, 30}, Month{2023, 12, 31}, Month{2023, 13, 0}}) {
        EXPECT_EQ(QNFullTimeView::isAllDay(m.year, m.month), m.days) << m.year << "-" << m.month;
    }
    struct Local {
        const char* zone;
        int hour, minute;
        const char* iso;
    };
    // Berlin goes from +1 to +2 at 02:00 on this day, so noon is 10:00 UTC. 02:30 does not exist;
    // it becomes 01:00 UTC, the first moment after the gap, and not 01:30 or 00:30, which either
    // offset would give.
    const Local cases[] = {
        {"UTC", 2, 30, "2024-03-31T02:30:00Z"},
        {"Europe/Berlin", 12, 0, "2024-03-31T10:00:00Z"},
        {"Europe/Berlin", 2, 30, "2024-03-31T01:00:00Z"},  // skipped: 03:00 summer time
    };
    for (const Local& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.hour));
        // Lives for one turn of the loop, so the former zone is back before the next case.
        LocalZone zone(c.zone);
        auto date = QNFullTimeView::localDate(2024, 3, 31, c.hour, c.minute, 0);
        ASSERT_TRUE(date);
        EXPECT_EQ(NSISO8601DateFormatter().stringFromDate(*date), c.iso);
    }
}

// The seventeen items written over the source's: an item without text (a
// picture) stays the source's unless its row was cleared.
TEST(InfoMetadata, RowsAreWrittenOverTheSourcesItems) {
    const std::vector<AVMetadataItemPtr> source{
        std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyMake, "Apple"),
        std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtwork,
                                         AVMetadataValue{}),
        std::make_shared<AVMetadataItem>(AVMetadataKeySpaceQuickTimeMetadata, "com.apple.quicktime.custom", "kept"),
    };
    QNExifInfo::InfoDict info{{"Title", "New"}, {"Make", "Apple"}};
    // Space and key must both match, and the first such item decides. nullopt means no item or an
    // item without text, while "" is an item whose text is empty; the two artwork checks rest on
    // that difference.
    auto valueOf = [](const std::vector<AVMetadataItemPtr>& items, const std::string& space, const std::string& key) {
        for (const auto& item : items)
            if (item->keySpace() == space && item->key() == key) return item->stringValue();
        return std::optional<std::string>();
    };
    // The third argument names rows to leave alone. With Artwork in it the source's item keeps its
    // value without text; in the second call, without it, the artwork is overwritten with an empty
    // string.
    auto written = QNExifInfo::buildMetadata(info, "2023-02-28T09:20:30Z", {"Artwork"}, source);
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle), "New");
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate), "2023-02-28T09:20:30Z");
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceCommon, AVMetadataCommonKeyLastModifiedDate), "2023-02-28T09:20:30Z");
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceQuickTimeMetadata, "com.apple.quicktime.custom"), "kept");
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtwork), std::nullopt);
    // Of the seventeen items, make and artwork fall on keys the source already has, which leaves
    // fifteen to append: 3 + 15 = 18.
    EXPECT_EQ(written.size(), 3u + 15u);  // the source's three (make updated), fifteen new
    written = QNExifInfo::buildMetadata(info, "", {}, source);
    EXPECT_EQ(valueOf(written, AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtwork), "");
}

// Works on the tool's real screen with clips from the library. cameraClip makes a source with
// known metadata, typeInto edits a row as a user would and shown reads it back. tags and tag read
// the exported file through ffprobe, so that what was written is judged by a reader other than the
// program's own.
class InfoToolTest : public ConversionToolFixture {
protected:
    // A phone-like .mov: make, model, software, creation date, location and a
    // key the tool does not know, all in QuickTime metadata.
    std::shared_ptr<AVAsset> cameraClip(const std::string& name) {
        const fs::path path = libraryFolder / name;
        // use_metadata_tags lets the muxer write keys it does not know, such as the custom lens.
        // The inner quotes keep "iPhone 12" a single argument for the shell.
        EXPECT_TRUE(makeCachedClip(
            path, "-f lavfi -i testsrc2=s=320x180:r=25:d=1 -f lavfi -i sine=f=440:d=1 -c:v libx264 -c:a aac -shortest "
                  "-movflags use_metadata_tags -metadata com.apple.quicktime.make=Apple "
                  "-metadata 'com.apple.quicktime.model=iPhone 12' -metadata com.apple.quicktime.software=17.1 "
                  "-metadata com.apple.quicktime.creationdate=2021-06-01T10:20:30+0200 "
                  "-metadata com.apple.quicktime.location.ISO6709=+37.3349-122.0090+010.000/ "
                  "-metadata com.apple.quicktime.custom.lens=Wide"));
        // The file was put into the folder directly, so the library has to scan before libraryClip
        // asks for it by name.
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return libraryClip({}, name);
    }
    std::string shown(QNExifVC& tool, const std::string& key) { return tool.rowView(key)->valueLbl()->text(); }
    // Taps the row's edit button, selects what the panel holds and types.
    void typeInto(QNExifVC& tool, const std::string& key, const std::string& text) {
        // Lower rows are scrolled into sight first, as a user would.
        auto& rows = *tool.editableInfoView();
        const auto& row = *tool.rowView(key);
        // The furthest the rows can scroll. It is negative when they all fit, hence the max with
        // 0, as std::clamp needs a low bound no higher than the high one. With 900 of content in a
        // height of 400, a row at 700 scrolls to 500 and one at 100 to 100.
        const double bottomOffset = rows.contentSize().height - rows.height();
        rows.setContentOffset(CGPointMake(0, std::clamp(row.top(), 0.0, std::max(0.0, bottomOffset))));
        driver->advance(0.1);
        driver->tap(*tool.rowView(key)->editBtn());
        driver->advance(0.3);
        auto& field = *tool.textEditView()->textView();
        // With everything selected, the typed text replaces the old value instead of adding to it.
        field.setSelectedRange({0, field.text().size()});
        ASSERT_TRUE(driver->type(text));
    }
    // The file's container tags as ffprobe reads them, in one run of it.
    std::map<std::string, std::string> tags(const fs::path& file) {
        // With exceptions turned off, unreadable output gives a value that is not an object, and
        // the map stays empty. env removes LD_PRELOAD for ffprobe only, so a library preloaded
        // into the test is not loaded there too.
        const auto parsed = nlohmann::json::parse(
            commandOutput("env -u LD_PRELOAD ffprobe -v error -show_entries format_tags -of json " + quoted(file)), nullptr, false);
        std::map<std::string, std::string> out;
        if (!parsed.is_object() || !parsed.contains("format") || !parsed["format"].contains("tags")) return out;
        // Values that are not strings are passed over, as get would throw on them.
        for (const auto& [key, value] : parsed["format"]["tags"].items())
            if (value.is_string()) out[key] = value.get<std::string>();
        return out;
    }
    // A missing tag and an empty one both give "", so the checks on cleared tags accept either.
    static std::string tag(const std::map<std::string, std::string>& tags, const std::string& key) {
        const auto found = tags.find(key);
        return found == tags.end() ? "" : found->second;
    }
};

TEST_F(InfoToolTest, FixesAWrongDateAndTitleThatAnotherPlayerSees) {
    // Set before the tool opens, because the rows show local time. The clip's 10:20:30+0200 is
    // Berlin summer time and appears as 10:20:30; once the date is moved to February the offset is
    // one hour, and the same clock time is saved as 09:20:30Z.
    LocalZone zone("Europe/Berlin");
    auto source = cameraClip("camera.mov");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNExifVC>(source, "QNExifVC");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->factLabel("Resolution")->text(), "320 x 180");
    EXPECT_EQ(tool->factLabel("fps")->text(), "25.0 f/s");
    EXPECT_EQ(tool->factLabel("Codec")->text(), "avc1, aac ");
    EXPECT_EQ(tool->factLabel("Duration")->text(), stringWithFormat("%0.2f s", CMTimeGetSeconds(source->duration())));
    EXPECT_EQ(shown(*tool, "FileName"), "camera.mov");
    EXPECT_EQ(shown(*tool, "Make"), "Apple");
    EXPECT_EQ(shown(*tool, "Model"), "iPhone 12");
    EXPECT_EQ(shown(*tool, "CreationDate"), "2021-06-01 10:20:30");
    EXPECT_EQ(shown(*tool, "GPS"), "Latitude: +37.3349 \nLongitude: -122.0090 \nAltitude: +010.000");
    EXPECT_TRUE(tool->rowView("Make")->editBtn()->isHidden());
    EXPECT_TRUE(tool->rowView("FileName")->clearBtn()->isHidden());
    // Rows laid out alike: one title size a column, one value size for the
    // facts, every fact on one line (the file size included).
    std::set<double> titleSizes, factTitleSizes, factValueSizes;
    // A set keeps each different size once, so a single element means that all the labels are
    // alike.
    for (const auto& key : QNExifInfo::editableKeys()) titleSizes.insert(tool->rowView(key)->titleLbl()->fittedFontSize());
    for (const auto& key : QNExifInfo::fixedKeys()) {
        const auto value = tool->factLabel(key);
        // The title is found as the first subview beside the value, so this depends on the order
        // in which a fact's labels are added.
        const auto title = std::dynamic_pointer_cast<UILabel>(value->superview()->subviews().front());
        ASSERT_TRUE(title);
        factTitleSizes.insert(title->fittedFontSize());
        factValueSizes.insert(value->fittedFontSize());
        EXPECT_EQ(value->numberOfLines(), 1) << key;
    }
    EXPECT_EQ(titleSizes.size(), 1u) << ::testing::PrintToString(titleSizes);
    EXPECT_EQ(factTitleSizes.size(), 1u) << ::testing::PrintToString(factTitleSizes);
    EXPECT_EQ(factValueSizes.size(), 1u) << ::testing::PrintToString(factValueSizes);
    EXPECT_GE(*titleSizes.begin(), 10);
    EXPECT_GE(*factValueSizes.begin(), 10);
    saveScreenshot("info-1-opened");

    driver->tap(*tool->copyBtn());
    const auto lines = linesOf(UIPasteboard::generalPasteboard().string());
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "FileName: camera.mov");
    EXPECT_EQ(lines[11], "CreationDate: 2021-06-01 10:20:30");
    EXPECT_EQ(ProgressHUD::status(), "Copied to clipboard");
    // Waits until the notice is gone, so that it does not show in the next screenshots.
    EXPECT_TRUE(driver->advanceUntil([] { return !ProgressHUD::isVisible(); }, 60));

    typeInto(*tool, "Title", "Harbour at dusk");
    EXPECT_FALSE(tool->textEditView()->isHidden());
    saveScreenshot("info-2-title");
    typeInto(*tool, "Keywords", "boats, evening");
    typeInto(*tool, "Description", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x9A\xA2\nsecond line");
    // The field is left with the cleaned name alone; the row and the stored name get the source's
    // extension back, so the typed ".mov" is not doubled.
    typeInto(*tool, "FileName", "My:clip?.mov");
    EXPECT_EQ(tool->textEditView()->textView()->text(), "Myclip");
    EXPECT_EQ(shown(*tool, "FileName"), "Myclip.mov");
    EXPECT_EQ(tool->userDefinedFileName(), "Myclip.mov");
    tool->textEditView()->done();

    // The date wheels: 2024-02-29, then 2023 leaves February 28 days.
    driver->tap(*tool->rowView("CreationDate")->editBtn());
    driver->advance(0.3);
    auto& wheels = *tool->fullTimeView();
    ASSERT_FALSE(wheels.isHidden());
    EXPECT_EQ(wheels.year(), 2021);
    EXPECT_EQ(wheels.hour(), 10);
    // As in UIKit, selecting a row from code does not call the delegate, so the callback a finger
    // would cause is made by hand.
    auto turn = [&](long row, long component) {  // the wheel comes to rest on the row
        wheels.pickerView()->selectRow(row, component, false);
        wheels.pickerViewDidSelectRow(*wheels.pickerView(), row, component);
    };
    // Rows count from 0 and values from 1: row 2023 is the year 2024, row 1 is February and row 28
    // is the 29th.
    turn(2023, 0);
    turn(1, 1);
    turn(28, 2);
    EXPECT_EQ(shown(*tool, "CreationDate"), "2024-02-29 10:20:30");
    turn(2022, 0);
    // The chosen 29th lies beyond the new range and is drawn back to the 28th; it does not run
    // over into March.
    EXPECT_EQ(wheels.dayRange(), 28);
    EXPECT_EQ(wheels.pickerView()->numberOfRowsInComponent(2), 28);
    EXPECT_EQ(shown(*tool, "CreationDate"), "2023-02-28 10:20:30");
    EXPECT_EQ(tool->allInfoDict().at("CreationDate"), "2023-02-28T09:20:30Z");
    saveScreenshot("info-3-date");
    driver->tap(*wheels.doneBtn());
    EXPECT_TRUE(wheels.isHidden());

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const fs::path file = result->videoURL();
    EXPECT_EQ(file.filename(), "Myclip.mov");
    const auto written = tags(file);
    EXPECT_EQ(tag(written, "com.apple.quicktime.title"), "Harbour at dusk");
    EXPECT_EQ(tag(written, "com.apple.quicktime.keywords"), "boats, evening");
    EXPECT_EQ(tag(written, "com.apple.quicktime.description"), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x9A\xA2\nsecond line");
    EXPECT_EQ(tag(written, "com.apple.quicktime.make"), "Apple");
    // The tool has no row for this key, so it shows that unknown items are carried over.
    EXPECT_EQ(tag(written, "com.apple.quicktime.custom.lens"), "Wide");
    EXPECT_EQ(tag(written, "com.apple.quicktime.creationdate"), "2023-02-28T09:20:30Z");
    EXPECT_EQ(tag(written, "encoder"), "17.1") << "the source's software, not the muxer's name";
    // Parsed and formatted again, so that the moment is compared and not the way ffprobe spells
    // it.
    const auto creationTime = NSISO8601DateFormatter().dateFromString(tag(written, "creation_time"));
    ASSERT_TRUE(creationTime);
    EXPECT_EQ(NSISO8601DateFormatter().stringFromDate(*creationTime), "2023-02-28T09:20:30Z");
    auto writtenAsset = assetAt(file);
    EXPECT_EQ(QNExifInfo::getValFromMetadata(writtenAsset->metadata(), AVMetadataQuickTimeMetadataKeyTitle), "Harbour at dusk");
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(writtenAsset).width, 320);
    saveScreenshot("info-4-result");

    // Again: the copy's own rows; clearing all, then a second export keeps the first file.
    auto rebound = again<QNExifVC>(*result);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(shown(*rebound, "FileName"), "Myclip.mov");
    EXPECT_EQ(shown(*rebound, "Title"), "Harbour at dusk");
    EXPECT_EQ(shown(*rebound, "CreationDate"), "2023-02-28 10:20:30");
    driver->tap(*rebound->trashBtn());
    // Emptiness is compared with the key's not being FileName: each editable row has to be empty
    // except the file name, which has to stay.
    for (const auto& key : QNExifInfo::editableKeys())
        EXPECT_EQ(shown(*rebound, key).empty(), key != "FileName") << key;
    saveScreenshot("info-5-cleared");
    auto second = exportToResult(rebound->doneButton());
    ASSERT_TRUE(second);
    // The name is taken by the first export, so "-2" goes in before the extension.
    EXPECT_EQ(fs::path(second->videoURL()).filename(), "Myclip-2.mov");
    EXPECT_TRUE(fs::exists(file));
    const auto secondTags = tags(second->videoURL());
    EXPECT_EQ(tag(secondTags, "com.apple.quicktime.title"), "");
    // Make has no edit button, yet clearing all rows empties it too.
    EXPECT_EQ(tag(secondTags, "com.apple.quicktime.make"), "");
    EXPECT_EQ(tag(secondTags, "encoder"), "");
    EXPECT_EQ(tag(secondTags, "com.apple.quicktime.custom.lens"), "Wide");
}

// Info writes the picture again: every frame of the source, in order, as it
// was, upright and in place.
TEST_F(InfoToolTest, EveryFrameIsWrittenAgainAsItWas) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 30}, "thirty.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNExifVC>(source, "QNExifVC");
    ASSERT_TRUE(tool);
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    // The function pairs output frame k with source frame k, and "null" is the ffmpeg filter that
    // passes pictures on unchanged.
    expectEachFrameDrawnInPlace(result->videoURL(), std::dynamic_pointer_cast<AVURLAsset>(source)->URL(), "null", 30, 30,
                                [](size_t k) { return k; });
}

// Names Linux refuses: at most 255 bytes, cut between characters; the dated
// name when nothing usable is left.
TEST_F(InfoToolTest, TypedNamesBecomeNamesTheDiskTakes) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "IMG_0001.MOV");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNExifVC>(source, "QNExifVC");
    ASSERT_TRUE(tool);
    std::string longName;
    // Each letter takes two bytes. 300 of them are within the row's 1024 characters, so the row
    // shows them all, but their 600 bytes are more than a file name can hold.
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";
    struct Case {
        std::string typed;
        std::string row;
    };
    for (const Case& c : {Case{"???", ""}, Case{"..", ""}, Case{longName, longName + ".MOV"}}) {
        typeInto(*tool, "FileName", c.typed);
        EXPECT_EQ(shown(*tool, "FileName"), QNExifInfo::cutToCharacters(c.row, 1024));
        const fs::path path = tool->createNewVideoPath(tool->userDefinedFileName());
        const std::string name = path.filename().string();
        EXPECT_LE(name.size(), 255u);
        // validUTF8 replaces broken bytes, so an unchanged name was not cut inside a character.
        // ".MOV" leaves 251 of 255 bytes, an odd number, so a cut by bytes alone would halve a
        // two-byte letter.
        EXPECT_EQ(QNExifInfo::validUTF8(name), name);
        if (c.row.empty()) EXPECT_TRUE(hasPrefix(name, "Quillon_")) << name;
        else EXPECT_TRUE(hasSuffix(name, ".MOV")) << name;
    }
}

}  // namespace
}  // namespace quillon::test
