/*
 * Checks resource lookup, string tables and info dictionaries of NSBundle against a bundle written
 * to a scratch folder, and the strings parser on its own. Most tests build the fixture, pin the
 * locale with ScopedLocale, and only then construct the NSBundle whose answers they compare. The
 * last test adds files and symbolic links outside the bundle and expects lookups to refuse them.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/StringsFile.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using quillon::test::makeScratchDir;

// Creates missing parent folders first, since ofstream does not. Binary mode keeps the bytes as
// given, and the temporary stream closes at the end of the statement, so the text is on disk
// before a bundle reads it.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A small bundle: a resource file, a "bundle" folder, English and French tables.
std::filesystem::path makeFixtureBundle() {
    auto bundle = makeScratchDir("bundle");
    writeFile(bundle / "quirtSalve.res", "ciphertext");
    writeFile(bundle / "trans-a.jpg", "jpeg");
    std::filesystem::create_directories(bundle / "particles.bundle");
    writeFile(bundle / "Info.json", R"({"CFBundleName": "Quillon", "CFBundleShortVersionString": "1.2",
                                      "CFBundleDisplayName": "Quillon"})");
    writeFile(bundle / "en.lproj" / "Localizable.strings", R"(/* Tool titles */
"Trim" = "Trim";
// a line comment
"Quote" = "Say \"hi\"\\n";   "Lines" = "one\ntwo\tthree";
"Unicode" = "caf\u00e9 ☕";
"Same";
)");
    writeFile(bundle / "en.lproj" / "InfoPlist.strings", "\"CFBundleDisplayName\" = \"Quillon Editor\";");
    // Holds the same key as Localizable.strings with another value, so a lookup shows which table
    // answered.
    writeFile(bundle / "en.lproj" / "Settings.strings", "\"Trim\" = \"Cut\";");
    writeFile(bundle / "fr.lproj" / "Localizable.strings", "\"Trim\" = \"Couper\";");
    writeFile(bundle / "fr.lproj" / "only-french.txt", "bonjour");
    return bundle;
}

TEST(Bundle, FindsFilesAndBundleFolders) {
    ScopedLocale language("en_US.UTF-8");
    auto path = makeFixtureBundle();
    NSBundle bundle(path);
    EXPECT_EQ(bundle.pathForResource("quirtSalve", "res"), (path / "quirtSalve.res").string());
    // With an empty type the name is taken whole, extension included.
    EXPECT_EQ(bundle.pathForResource("trans-a.jpg", ""), (path / "trans-a.jpg").string());
    EXPECT_EQ(bundle.pathForResource("particles", "bundle"), (path / "particles.bundle").string());
    EXPECT_EQ(bundle.pathForResource("quirtSalve", "bundle"), "");  // a file is not a bundle folder
    EXPECT_EQ(bundle.pathForResource("mordelquist", "res"), "");
    EXPECT_EQ(bundle.pathForResource("", ""), "");
    // A bundle over a missing folder can be constructed and simply finds nothing.
    EXPECT_EQ(NSBundle(path / "absent").pathForResource("quirtSalve", "res"), "");
}

TEST(Bundle, StringTablesOfThePreferredLanguage) {
    auto path = makeFixtureBundle();
    {
        // No en_GB folder exists, so the region has to be dropped to reach en.lproj.
        ScopedLocale language("en_GB.UTF-8");
        NSBundle bundle(path);
        EXPECT_EQ(bundle.preferredLocalization(), "en");
        EXPECT_EQ(bundle.localizedStringForKey("Trim", ""), "Trim");
        // The file's \\n is an escaped backslash followed by the letter n, so the value ends in
        // those two characters and not in a newline.
        EXPECT_EQ(bundle.localizedStringForKey("Quote", ""), "Say \"hi\"\\n");
        EXPECT_EQ(bundle.localizedStringForKey("Lines", ""), "one\ntwo\tthree");
        EXPECT_EQ(bundle.localizedStringForKey("Unicode", ""), "caf\u00e9 ☕");
        // An entry without a value stands for its own key.
        EXPECT_EQ(bundle.localizedStringForKey("Same", ""), "Same");
        EXPECT_EQ(bundle.localizedStringForKey("Trim", "", "Settings"), "Cut");
        // A missing key gives the fallback text, or the key itself when the fallback is empty. A
        // missing table is treated the same way, so "Trim" from NoSuchTable is the key echoed
        // back.
        EXPECT_EQ(bundle.localizedStringForKey("Missing key", ""), "Missing key");
        EXPECT_EQ(bundle.localizedStringForKey("Missing key", "Fallback"), "Fallback");
        EXPECT_EQ(bundle.localizedStringForKey("Trim", "", "NoSuchTable"), "Trim");
    }
    {
        ScopedLocale language("fr_CA.UTF-8");
        NSBundle bundle(path);
        EXPECT_EQ(bundle.preferredLocalization(), "fr");
        EXPECT_EQ(bundle.localizedStringForKey("Trim", ""), "Couper");
        // pathForResource also looks in the preferred language's folder, not just at the top of
        // the bundle.
        EXPECT_EQ(bundle.pathForResource("only-french", "txt"), (path / "fr.lproj" / "only-french.txt").string());
    }
    {
        // The fixture has no German folder, and the choice falls back to en rather than to fr.
        ScopedLocale language("de_DE.UTF-8");
        EXPECT_EQ(NSBundle(path).preferredLocalization(), "en");
    }
}

TEST(Bundle, InfoDictionariesPreferTheLocalisedValue) {
    ScopedLocale language("en_US.UTF-8");
    auto path = makeFixtureBundle();
    NSBundle bundle(path);
    EXPECT_EQ(bundle.infoDictionary().at("CFBundleName"), "Quillon");
    // InfoPlist.strings in en.lproj wins over the "Quillon" in Info.json. The version has no entry
    // there and comes from Info.json.
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), "Quillon Editor");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), "1.2");
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("UILaunchImages").is_null());

    // Unparsable JSON must give an empty object, not an exception or a null, so callers can still
    // look up keys. A second NSBundle is made to read the changed file.
    writeFile(path / "Info.json", "[not an object");
    NSBundle broken(path);
    EXPECT_TRUE(broken.infoDictionary().is_object());
    EXPECT_TRUE(broken.infoDictionary().empty());
}

TEST(Bundle, MainBundleIsTheResourceFolder) {
    const char* resources = std::getenv("QUILLON_RESOURCES");
    if (!resources) GTEST_SKIP() << "QUILLON_RESOURCES is not set";
    EXPECT_EQ(NSBundle::mainBundle().bundlePath(), std::filesystem::path(resources));
}

TEST(StringsFile, RejectsMalformedTables) {
    for (const char* text : {"\"a\" = \"b\"", "\"a\" = b;", "\"a\" \"b\";", "/* open", "\"a\" = \"\\u12\";", "\"open"}) {
        EXPECT_EQ(parseStringsFile(text), std::nullopt) << text;
    }
    // A byte order mark and white space alone form a valid table with no entries, which differs
    // from the nullopt of a malformed one.
    EXPECT_EQ(parseStringsFile("\xEF\xBB\xBF  \n"), StringsTable{});
}

}  // namespace

// Names read from data never reach outside the bundle: absolute paths, ".."
// and symbolic links that lead out find nothing; links that stay inside work.
TEST(Bundle, NamesFromDataStayInsideTheBundle) {
    ScopedLocale language("en_US.UTF-8");
    auto path = makeFixtureBundle();
    const auto outside = makeScratchDir("outside");
    writeFile(outside / "secret.txt", "secret");
    writeFile(outside / "Evil.strings", "\"Trim\" = \"Evil\";");
    std::filesystem::create_directories(path / "sub");
    std::filesystem::create_symlink(outside / "secret.txt", path / "link-out.txt");
    std::filesystem::create_symlink(path / "trans-a.jpg", path / "sub" / "link-in.jpg");
    std::filesystem::create_symlink(outside / "Evil.strings", path / "en.lproj" / "Linked.strings");
    NSBundle bundle(path);
    // Climbs out by the folder's real name, so where both scratch folders share a parent the path
    // leads to an existing file and an empty answer means it was refused.
    const std::string climb = "../" + outside.filename().string() + "/secret";
    struct Case {
        std::string name, type;
        bool found;
    };
    const Case cases[] = {
        {climb, "txt", false},
        {"sub/../../" + outside.filename().string() + "/secret.txt", "", false},
        {(outside / "secret").string(), "txt", false},
        {"link-out", "txt", false},
        {"sub/link-in", "jpg", true},
        {"trans-a", "jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only emptiness is compared, which leaves open whether a link is reported by its own path
        // or by its target's.
        EXPECT_EQ(!bundle.pathForResource(c.name, c.type).empty(), c.found);
    }
    // Tables sit one level down in en.lproj, hence two steps up. "Trim" is the key echoed back;
    // "Evil" would show that the outside table had been read.
    EXPECT_EQ(bundle.localizedStringForKey("Trim", "", "../../" + outside.filename().string() + "/Evil"), "Trim");
    EXPECT_EQ(bundle.localizedStringForKey("Trim", "", "Linked"), "Trim");
    // A control: an ordinary named table still loads, so the two results above are not due to
    // named tables failing altogether.
    EXPECT_EQ(bundle.localizedStringForKey("Trim", "", "Settings"), "Cut");
}
