/*
 * Checks that scanning a folder turns its media files into assets and albums with the right facts,
 * order and identity. A test takes a fresh photo library folder, fills it with generated clips or
 * copied fixtures, scans it and compares what the PHAsset and PHAssetCollection fetches return.
 * The scan has to come after the files are in place, because the fetches are expected to show what
 * a scan has found. The database-loss test builds its own LibraryIndex objects instead of using
 * the shared one, so that it can drop them and damage their database in between.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/PHAsset.h"
#include "platform/library/PHPhotoLibrary.h"
#include "tests/support/library/LibraryFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// Three clips whose creation time, modification time, duration, width and
// height each put them in a different order.
//   a: 160x90, 1.0 s, created 2020-01-03, modified 2021-01-01
//   b: 96x128, 2.0 s, created 2020-01-01, modified 2021-03-01
//   c: 128x72, 0.4 s, created 2020-01-02, modified 2021-02-01
fs::path makeSortLibrary() {
    // The fourth number is a frame count at 25 frames per second: 25 frames last 1.0 s, 50 last
    // 2.0 s and 10 last 0.4 s.
    fs::path root = useFreshPhotoLibrary("sort");
    makeClip(root / "a.mp4", 160, 90, 25, "2020-01-03T00:00:00Z");
    makeClip(root / "b.mp4", 96, 128, 50, "2020-01-01T00:00:00Z");
    makeClip(root / "c.mp4", 128, 72, 10, "2020-01-02T00:00:00Z");
    // Writing a file sets its modification time, so the fixed times can be applied only after the
    // clips exist, and they must be in place before the scan reads them. 1609459200 is 2021-01-01
    // UTC, 1614556800 is 2021-03-01 and 1612137600 is 2021-02-01.
    setModificationTime(root / "a.mp4", 1609459200);
    setModificationTime(root / "b.mp4", 1614556800);
    setModificationTime(root / "c.mp4", 1612137600);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    return root;
}

// Builds options with a single sort key, so the order of assets that tie on that key is not
// determined here. Tests whose files can tie sort the names themselves before comparing.
PHFetchOptions sortedBy(const std::string& key, bool ascending) {
    PHFetchOptions options;
    options.sortDescriptors = {{key, ascending}};
    options.includeAssetSourceTypes = PHAssetSourceTypeUserLibrary | PHAssetSourceTypeiTunesSynced;
    return options;
}

}  // namespace

TEST(LibraryIndex, FiveSortKeysOrderBothWays) {
    makeSortLibrary();
    // The expected orders follow from the table above makeSortLibrary. For pixelHeight, c has 72,
    // a has 90 and b has 128, which gives c, a, b. Changing a clip's size, length or dates means
    // working these rows out again.
    const struct {
        const char* key;
        std::vector<std::string> ascending;
    } cases[] = {
        {"creationDate", {"b.mp4", "c.mp4", "a.mp4"}},
        {"modificationDate", {"a.mp4", "c.mp4", "b.mp4"}},
        {"duration", {"c.mp4", "a.mp4", "b.mp4"}},
        {"pixelWidth", {"b.mp4", "c.mp4", "a.mp4"}},
        {"pixelHeight", {"c.mp4", "a.mp4", "b.mp4"}},
    };
    for (const auto& sortCase : cases) {
        SCOPED_TRACE(sortCase.key);
        EXPECT_EQ(namesOf(PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo, sortedBy(sortCase.key, true))),
                  sortCase.ascending);
        // Reversing the ascending list is a valid expectation because no two clips share a value
        // for any of the five keys. With a tie, the two directions would not have to mirror each
        // other.
        std::vector<std::string> descending(sortCase.ascending.rbegin(), sortCase.ascending.rend());
        EXPECT_EQ(namesOf(PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo, sortedBy(sortCase.key, false))),
                  descending);
    }
}

TEST(LibraryIndex, AssetsCarryTheFileFacts) {
    fs::path root = makeSortLibrary();
    // Ascending width puts the 96 pixel wide clip first, so index 0 below is b.mp4.
    auto result = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo, sortedBy("pixelWidth", true));
    ASSERT_EQ(result.count(), 3u);
    auto b = result.objectAtIndex(0);
    // An asset's identifier is the full path of its file. Other tests rely on this when they look
    // assets up or match them by file name ending.
    EXPECT_EQ(b->localIdentifier(), (root / "b.mp4").string());
    EXPECT_EQ(b->pixelWidth(), 96u);
    EXPECT_EQ(b->pixelHeight(), 128u);
    // The tolerance of 0.05 s is a little more than one frame, which lasts 0.04 s at 25 frames per
    // second.
    EXPECT_NEAR(b->duration(), 2.0, 0.05);
    // The two dates come from different places. 1577836800 is 2020-01-01 UTC, the date handed to
    // makeClip, while the next value is the modification time set on the file. Mixing up the
    // sources would fail one of the two lines.
    EXPECT_DOUBLE_EQ(b->creationDate().timeIntervalSince1970(), 1577836800.0);
    EXPECT_DOUBLE_EQ(b->modificationDate().timeIntervalSince1970(), 1614556800.0);
    EXPECT_EQ(b->mediaSubtypes(), PHAssetMediaSubtypeNone);
    // Only the user's own library: other source types alone find nothing.
    PHFetchOptions cloudOnly;
    cloudOnly.includeAssetSourceTypes = PHAssetSourceTypeCloudShared;
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions(cloudOnly).count(), 0u);
}

// Puts twelve files in the library and expects six assets. The type must come from the content as
// well as the name: the same text file is refused both as notes.txt and as fake.mp4. Empty and
// truncated movies, hidden files and files inside hidden folders are left out too.
TEST(LibraryIndex, MapsKindsAndLeavesBadFilesOut) {
    fs::path root = useFreshPhotoLibrary("kinds");
    copyFixture(MediaFixture::Stamped, root / "clip.mp4");
    copyFixture(MediaFixture::Rotated90, root / "turned.mp4");
    copyFixture(MediaFixture::StillImage, root / "still.png");
    copyFixture(MediaFixture::Gif, root / "anim.gif");
    copyFixture(MediaFixture::AudioOnly, root / "tone.m4a");
    copyFixture(MediaFixture::TextFile, root / "notes.txt");
    copyFixture(MediaFixture::TextFile, root / "fake.mp4");
    copyFixture(MediaFixture::ZeroBytes, root / "empty.mp4");
    copyFixture(MediaFixture::Truncated, root / "cut.mp4");
    copyFixture(MediaFixture::Stamped, root / ".hidden.mp4");
    copyFixture(MediaFixture::Stamped, root / ".secret" / "inside.mp4");
    // The byte E9 on its own is not valid UTF-8. Linux file names are plain bytes, so such a file
    // can exist and has to be listed like the others.
    copyFixture(MediaFixture::Stamped, root / std::string("caf\xE9.mp4"));
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();

    auto all = PHAsset::fetchAssetsWithOptions(sortedBy("pixelWidth", true));
    std::vector<std::string> names = namesOf(all);
    // Several fixtures have the same width, so the fetch order among them is open. Sorting by name
    // turns the check into one of membership: a missing file, an extra one or a duplicate would
    // each fail it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"anim.gif", std::string("caf\xE9.mp4"), "clip.mp4", "still.png",
                                               "tone.m4a", "turned.mp4"}));
    for (const auto& asset : all) {
        const std::string name = fs::path(asset->localIdentifier()).filename().string();
        SCOPED_TRACE(name);
        if (name == "clip.mp4" || name == "turned.mp4") {
            EXPECT_EQ(asset->mediaType(), PHAssetMediaTypeVideo);
            // The turned clip is stored 90x160 and shown 160x90.
            EXPECT_EQ(asset->pixelWidth(), 160u);
            EXPECT_EQ(asset->pixelHeight(), 90u);
        } else if (name == "still.png" || name == "anim.gif") {
            EXPECT_EQ(asset->mediaType(), PHAssetMediaTypeImage);
            EXPECT_EQ(asset->pixelWidth(), 160u);
            // Stills have no running time, and an animated GIF counts as an image here, so its
            // duration is expected to be exactly zero as well.
            EXPECT_EQ(asset->duration(), 0.0);
        } else if (name == "tone.m4a") {
            EXPECT_EQ(asset->mediaType(), PHAssetMediaTypeAudio);
        }
    }
    // The assertion after the search stops the test when no GIF was listed, because dereferencing
    // the end iterator below would be undefined.
    auto gif = std::find_if(all.begin(), all.end(), [](const PHAssetPtr& a) { return a->localIdentifier().ends_with(".gif"); });
    ASSERT_NE(gif, all.end());
    auto resources = PHAssetResource::assetResourcesForAsset(*gif);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0]->uniformTypeIdentifier(), "com.compuserve.gif");
    EXPECT_EQ(resources[0]->type(), PHAssetResourceTypePhoto);

    // The lookup uses the raw bytes of the path, so the identifier must keep the byte E9
    // unchanged. A repaired name would no longer match the file on disk.
    auto odd = PHAsset::fetchAssetsWithLocalIdentifiers({(root / std::string("caf\xE9.mp4")).string()});
    ASSERT_EQ(odd.count(), 1u);
    auto oddResources = PHAssetResource::assetResourcesForAsset(odd.firstObject());
    // The name meant for display is made valid UTF-8: the lone byte E9 is replaced by U+FFFD,
    // whose encoding is EF BF BD. The identifier and the shown name therefore differ for this
    // file.
    EXPECT_EQ(oddResources[0]->originalFilename(), "caf\xEF\xBF\xBD.mp4");
    EXPECT_EQ(oddResources[0]->uniformTypeIdentifier(), "public.mpeg-4");
    EXPECT_EQ(oddResources[0]->type(), PHAssetResourceTypeVideo);
    EXPECT_TRUE(oddResources[0]->locallyAvailable());
}

TEST(LibraryIndex, FollowsLinksAndVisitsEachFolderOnce) {
    fs::path root = useFreshPhotoLibrary("links");
    copyFixture(MediaFixture::Stamped, root / "trips" / "day.mp4");
    // The clip is copied first because the link needs its parent folder trips to exist already.
    fs::create_directory_symlink(root, root / "trips" / "loop");
    fs::path outside = makeScratchDir("outside");
    copyFixture(MediaFixture::Stamped, outside / "linked.mp4");
    fs::create_directory_symlink(outside, root / "elsewhere");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    std::vector<std::string> names = namesOf(PHAsset::fetchAssetsWithOptions());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"day.mp4", "linked.mp4"}));
}

// Folders below the root appear as user albums, and the root itself appears as the one smart
// album. A user album counts the files directly inside it, while the smart album counts the whole
// tree.
TEST(LibraryIndex, AlbumsUserThenSmartWithCountsAndStartDates) {
    fs::path root = useFreshPhotoLibrary("albums");
    makeClip(root / "Trips" / "old.mp4", 64, 48, 5, "2019-05-01T00:00:00Z");
    makeClip(root / "Trips" / "Beach" / "wave.mp4", 64, 48, 5, "2021-07-01T00:00:00Z");
    copyFixture(MediaFixture::StillImage, root / "Trips" / "map.png");
    makeClip(root / "top.mp4", 64, 48, 5, "2022-01-01T00:00:00Z");
    // A folder without media is still an album. It gives the case of an album that has a count of
    // zero and no start date.
    fs::create_directories(root / "Empty");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();

    auto user = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum,
                                                                 PHAssetCollectionSubtypeAlbumRegular);
    std::vector<std::string> titles;
    for (const auto& album : user) titles.push_back(album->localizedTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Empty", "Trips", "Beach"}));  // by depth, then name
    auto trips = user.objectAtIndex(1);
    EXPECT_EQ(trips->estimatedAssetCount(), 2u);  // old.mp4 and map.png, not Beach's
    ASSERT_TRUE(trips->startDate().has_value());
    // 1556668800 is 2019-05-01 UTC, the date of old.mp4. The start date is the earliest creation
    // date among the album's own files, so map.png, which sorts after old.mp4 below, does not set
    // it.
    EXPECT_DOUBLE_EQ(trips->startDate()->timeIntervalSince1970(), 1556668800.0);
    EXPECT_FALSE(user.objectAtIndex(0)->startDate().has_value());
    EXPECT_EQ(namesOf(PHAsset::fetchAssetsInAssetCollection(trips, sortedBy("creationDate", true))),
              (std::vector<std::string>{"old.mp4", "map.png"}));

    auto smart = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeSmartAlbum,
                                                                  PHAssetCollectionSubtypeAlbumRegular);
    ASSERT_EQ(smart.count(), 1u);
    EXPECT_EQ(smart.firstObject()->localizedTitle(), root.filename().string());
    // The four are old.mp4, wave.mp4, map.png and top.mp4. The last lies directly in the root and
    // so belongs to no user album.
    EXPECT_EQ(smart.firstObject()->estimatedAssetCount(), 4u);
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(smart.firstObject()).count(), 4u);

    PHFetchOptions newestFirst;
    // With the newest first, Beach (2021) comes before Trips (2019), and Empty goes last because
    // it has no start date to compare.
    newestFirst.sortDescriptors = {{"startDate", false}};
    auto sorted = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum,
                                                                   PHAssetCollectionSubtypeAlbumRegular, newestFirst);
    titles.clear();
    for (const auto& album : sorted) titles.push_back(album->localizedTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Beach", "Trips", "Empty"}));

    auto byIdentifier = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({(root / "Trips").string()});
    ASSERT_EQ(byIdentifier.count(), 1u);
    EXPECT_EQ(byIdentifier.firstObject()->localizedTitle(), "Trips");
}

// A scan should open a file only when it is new or its modification time has changed. The probe
// counter adds up over the life of the index, so the numbers below are running totals and not
// counts for a single scan.
TEST(LibraryIndex, RescanProbesOnlyChangedFilesAndFollowsDeletions) {
    fs::path root = useFreshPhotoLibrary("rescan");
    copyFixture(MediaFixture::Stamped, root / "one.mp4");
    copyFixture(MediaFixture::Stamped, root / "two.mp4");
    copyFixture(MediaFixture::TextFile, root / "readme.txt");
    auto index = LibraryIndex::shared(LibraryIndex::Kind::Photos);
    index->scanNow();
    // Three probes for three files: the text file has to be opened once to find out that it is not
    // media.
    EXPECT_EQ(index->probeCount(), 3);
    index->scanNow();
    EXPECT_EQ(index->probeCount(), 3);  // nothing changed, not even the text file is opened again

    // The content of one.mp4 stays the same; the new modification time alone must cause another
    // probe. With three.png as a new file, that makes 3 + 2 = 5 probes. The removed two.mp4 and
    // the untouched readme.txt add none.
    setModificationTime(root / "one.mp4", 1600000000);
    copyFixture(MediaFixture::StillImage, root / "three.png");
    fs::remove(root / "two.mp4");
    index->scanNow();
    EXPECT_EQ(index->probeCount(), 5);
    std::vector<std::string> names = namesOf(PHAsset::fetchAssetsWithOptions());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.mp4", "three.png"}));
}

// The database can be rebuilt from the files alone, since identifiers are file paths. Each kind of
// damage is followed by opening a new index and scanning, which must give the same paths as before
// without any error reaching the caller.
TEST(LibraryIndex, IdentifiersSurviveALostDatabase) {
    fs::path root = useFreshPhotoLibrary("rebuild");
    copyFixture(MediaFixture::Stamped, root / "A" / "one.mp4");
    copyFixture(MediaFixture::StillImage, root / "two.png");
    std::vector<fs::path> roots{root};
    std::vector<std::string> before;
    fs::path database;
    {
        // This index lives only inside the block, so the test gives up its hold on the database
        // before the file is damaged. The path is copied to a variable outside the block because
        // the damage functions need it later.
        auto index = std::make_shared<LibraryIndex>(LibraryIndex::Kind::Photos, roots);
        index->scanNow();
        for (const auto& file : index->files({})) before.push_back(file.path);
        database = index->databasePath();
    }
    std::sort(before.begin(), before.end());
    // Without this check, two empty lists would compare equal and the test would pass without
    // proving anything.
    ASSERT_EQ(before.size(), 2u);

    const struct {
        const char* what;
        std::function<void()> damage;
    } damages[] = {
        {"deleted", [&] { fs::remove(database); }},
        {"not a database", [&] { writeText(database, std::string(8192, 'x')); }},
        {"newer schema",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open(database.c_str(), &db);
             // user_version is a number that SQLite keeps in the file header for the application's
             // own use. Only this number changes, so the file is still a sound database but claims
             // a schema the index does not know.
             sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"corrupt pages",
         [&] {
             std::string bytes = readWhole(database);
             ASSERT_GT(bytes.size(), 200u);
             // The first 100 bytes are the SQLite file header and stay intact, so the file still
             // looks like a database until its pages are read. The rest gets a repeating pattern:
             // at i = 100 the product is 700, which leaves the byte 188.
             for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = char(i * 7);
             writeText(database, bytes);
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        // SQLite could replay a leftover write-ahead log when it opens the file and so bring back
        // good pages over the damage. Removing a file that does not exist is not an error for
        // fs::remove.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(database.string() + suffix);
        damage.damage();
        auto index = std::make_shared<LibraryIndex>(LibraryIndex::Kind::Photos, roots);
        index->scanNow();
        std::vector<std::string> after;
        for (const auto& file : index->files({})) after.push_back(file.path);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

TEST(LibraryIndex, AnnouncesChangesOnTheMainQueue) {
    fs::path root = useFreshPhotoLibrary("announce");
    copyFixture(MediaFixture::Stamped, root / "one.mp4");
    struct Observer : PHPhotoLibraryChangeObserver {
        int changes = 0;
        void photoLibraryDidChange(const PHChange&) override { ++changes; }
    };
    auto observer = std::make_shared<Observer>();
    // The observer is registered before the rescan starts, so the first announcement cannot slip
    // by unseen.
    PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(observer);
    PHPhotoLibrary::sharedPhotoLibrary().rescan();
    // Both conditions are needed: a change may be announced before the initial scan has finished,
    // and the count below needs the finished result. The wait has to keep the main queue running,
    // because the announcement is delivered there.
    EXPECT_TRUE(runMainUntil([&] { return observer->changes > 0 && PHPhotoLibrary::sharedPhotoLibrary().hasCompletedInitialScan(); }));
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions().count(), 1u);
    // The library object is shared by the whole process, so the observer is taken out again before
    // the next test uses it.
    PHPhotoLibrary::sharedPhotoLibrary().unregisterChangeObserver(observer);
}
