/*
 * Checks that changes made through PHPhotoLibrary end up as files and folders in the library, can
 * be fetched straight after, and leave nothing behind when they fail. A change block creates
 * requests, the library carries them out, and the placeholder taken from a request gives the
 * identifier of the new object. Videos are saved through saveVideo, which waits for the
 * asynchronous form, while the other tests use performChangesAndWait. The tests then compare the
 * fetched assets with the real contents of the folder.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/PHPhotoLibrary.h"
#include "tests/support/library/LibraryFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <future>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// Directory iteration has no fixed order, so the names are sorted by byte value. Hidden entries
// are included, which lets a test notice a leftover temporary file. The folder must exist, or the
// iterator throws.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SaveAnswer {
    bool success = false;
    NSErrorPtr error;
    // Holds what a fetch saw while the completion callback was still running, not what could be
    // fetched at some later time.
    std::vector<std::string> fetchedInCompletion;
    std::string identifier;
};

SaveAnswer saveVideo(const fs::path& source) {
    std::promise<SaveAnswer> done;
    // The change block fills this pointer and the completion reads it. Both hold a share of it, so
    // neither depends on when the other is destroyed.
    auto placeholder = std::make_shared<PHObjectPlaceholderPtr>();
    PHPhotoLibrary::sharedPhotoLibrary().performChanges(
        [source, placeholder] {
            *placeholder = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(source.string())
                               ->placeholderForCreatedAsset();
        },
        [&, placeholder](bool success, NSErrorPtr error) {
            SaveAnswer answer{success, error, {}, (*placeholder)->localIdentifier()};
            // The fetch is made inside the completion with no scan in between. The new file must
            // therefore be in the index before success is reported.
            for (const auto& asset : PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo))
                answer.fetchedInCompletion.push_back(asset->localIdentifier());
            done.set_value(answer);
        });
    // Blocks until the completion has run, which keeps the promise alive for the reference it
    // holds. The completion must not be waiting for this thread, or neither would go on.
    return done.get_future().get();
}

}  // namespace

TEST(LibrarySaving, VideosGetUniqueNamesInTheAppAlbumAndAreFetchedAtOnce) {
    fs::path root = useFreshPhotoLibrary("saving");
    const fs::path source = makeScratchDir("export") / "result.mp4";
    copyFixture(MediaFixture::Stamped, source);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();

    const fs::path album = root / "Quillon";
    // The same source is saved three times. A taken name gets a number before its extension,
    // starting at 2, and no existing file is overwritten.
    std::vector<std::string> expected{"result.mp4", "result (2).mp4", "result (3).mp4"};
    for (const auto& name : expected) {
        SaveAnswer answer = saveVideo(source);
        ASSERT_TRUE(answer.success) << (answer.error ? answer.error->localizedFailureReason() : "");
        EXPECT_EQ(answer.identifier, (album / name).string());
        EXPECT_NE(std::find(answer.fetchedInCompletion.begin(), answer.fetchedInCompletion.end(), answer.identifier),
                  answer.fetchedInCompletion.end());
    }
    // The order differs from the order of saving because a space sorts before a full stop, which
    // puts the numbered names ahead of result.mp4.
    EXPECT_EQ(folderNames(album), (std::vector<std::string>{"result (2).mp4", "result (3).mp4", "result.mp4"}));
    EXPECT_EQ(readWhole(album / "result (3).mp4"), readWhole(source));
    EXPECT_TRUE(fs::exists(source));  // copied, never moved

    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum,
                                                                   PHAssetCollectionSubtypeAlbumRegular);
    ASSERT_EQ(albums.count(), 1u);
    EXPECT_EQ(albums.firstObject()->localizedTitle(), "Quillon");
    EXPECT_EQ(PHAsset::fetchAssetsInAssetCollection(albums.firstObject()).count(), 3u);
}

TEST(LibrarySaving, AlbumsAreFoldersAndAddedAssetsLandInThem) {
    fs::path root = useFreshPhotoLibrary("albumsave");
    const fs::path source = makeScratchDir("export") / "take.mp4";
    copyFixture(MediaFixture::Stamped, source);

    std::string albumIdentifier;
    NSErrorPtr error;
    ASSERT_TRUE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] {
            // The identifier is read inside the change block, so the new folder's path has to be
            // settled when the request is created and not only once it is carried out.
            albumIdentifier = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Holiday")
                                  ->placeholderForCreatedAssetCollection()
                                  ->localIdentifier();
        },
        &error));
    EXPECT_EQ(albumIdentifier, (root / "Holiday").string());
    auto album = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({albumIdentifier}).firstObject();
    ASSERT_TRUE(album);
    ASSERT_TRUE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] {
            // Both requests belong to one change block. The placeholder stands for a video that
            // has no file yet, and adding it to the album decides that the file is written to
            // Holiday.
            auto request = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(source.string());
            PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
                std::vector<PHObjectPlaceholderPtr>{request->placeholderForCreatedAsset()});
        },
        &error));
    EXPECT_EQ(namesOf(PHAsset::fetchAssetsInAssetCollection(album)), (std::vector<std::string>{"take.mp4"}));

    // Names that would be no folder of the library, or a hidden one, are refused.
    for (const char* bad : {"", ".hidden", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
            [&] { PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(bad); }, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedFailureReason(), "The album name is not valid.");
    }
    EXPECT_FALSE(fs::exists(root / ".hidden"));
    // The refusal must come before anything is created, so not even the first part of a/b may
    // exist.
    EXPECT_FALSE(fs::exists(root / "a"));

    // Existing media are never moved into an album.
    auto existing = PHAsset::fetchAssetsInAssetCollection(album).firstObject();
    // The album request takes placeholders of new assets or existing assets. The second kind has
    // to fail with a reason, since accepting it would mean moving a file the user already has.
    EXPECT_FALSE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] { PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(std::vector<PHAssetPtr>{existing}); },
        &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());
}

TEST(LibrarySaving, StillsAndGifsGoToThePicturesFolder) {
    fs::path root = useFreshPhotoLibrary("stills");
    // With the clock held still, both stills get the same time stamp, which forces the name clash
    // that produces the (2).
    NSDate::setClockForTesting([] { return 1700000000.0; });
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyyMMddHHmmss");
    // The stamp is formatted from the fixed clock and not written out, so the expected names do
    // not assume a time zone.
    const std::string stamp = formatter.stringFromDate(NSDate::now());
    auto image = UIImage::imageWithContentsOfFile(mediaFixture(MediaFixture::StillImage));
    ASSERT_TRUE(image);
    NSErrorPtr error;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
            [&] { PHAssetChangeRequest::creationRequestForAssetFromImage(image); }, &error));
    ASSERT_TRUE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(mediaFixture(MediaFixture::Gif).string()); },
        &error));
    // The clock is shared by the process and has to be reset for the tests that follow.
    NSDate::setClockForTesting(nullptr);
    const std::string first = "Quillon_" + stamp + ".png";
    const std::string second = "Quillon_" + stamp + " (2).png";
    // The list must match the root folder exactly, so it also shows that pictures go directly into
    // the root and that no album folder was made for them. The GIF keeps the name of its source
    // file.
    EXPECT_EQ(folderNames(root), (std::vector<std::string>{second, first, mediaFixture(MediaFixture::Gif).filename().string()}));
    auto images = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
    EXPECT_EQ(images.count(), 3u);
    EXPECT_EQ(UIImage::imageWithContentsOfFile(root / first)->CGImage()->width(), 160u);
}

TEST(LibrarySaving, AFullDiskLeavesNoFileAndSaysSo) {
    fs::path root = useFreshPhotoLibrary("full");
    const fs::path source = makeScratchDir("export") / "big.mp4";
    copyFixture(MediaFixture::StampedWithAudio, source);
    // The source has to be clearly larger than the 4096 byte limit set below, or the copy would
    // succeed and nothing would be tested.
    ASSERT_GT(fs::file_size(source), 8192u);
    // The folder is made in advance so that it can be listed after the failed save.
    fs::create_directories(root / "Quillon");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();

    // A file-size limit makes writes fail as a full disk does (EFBIG instead of ENOSPC).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
    // passes the limit returns an error that the saving code can handle.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    NSErrorPtr error;
    const bool saved = PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(source.string()); }, &error);
    // The limit applies to all files the process writes, so it is lifted before the checks and
    // before any later test.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedFailureReason(), "Not enough space to save the video.");
    EXPECT_TRUE(folderNames(root / "Quillon").empty());  // not even the hidden temporary copy
    // A failed save must leave no entry in the index either, or an asset without a file would be
    // listed.
    EXPECT_EQ(PHAsset::fetchAssetsWithOptions().count(), 0u);
}

TEST(LibrarySaving, AMissingSourceFailsWithAReason) {
    useFreshPhotoLibrary("missing");
    NSErrorPtr error;
    EXPECT_FALSE(PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL("/nowhere/clip.mp4"); }, &error));
    ASSERT_TRUE(error);
    // The reason names the file without its folder. The literal is split after the opening
    // quotation mark because the c of clip is a hex digit and would be taken into the escape.
    EXPECT_EQ(error->localizedFailureReason(), "The file \xE2\x80\x9C" "clip.mp4\xE2\x80\x9D could not be read.");
}
