/*
 * Checks what callers get when they ask for the picture, the movie or the raw data behind an
 * asset, and how thumbnails are named, stored and reused on disk. A test fills a fresh library,
 * scans it, fetches an asset and sends it through requestImage or requestVideo, which turn the
 * callback style of PHImageManager into a plain return value. The helpers block the calling
 * thread, so they depend on the answers arriving on another one. Thumbnail tests also read the
 * stored PNG files directly, because their text chunks decide whether a thumbnail is still fresh.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIImage.h"
#include "platform/library/LibraryIndex.h"
#include "platform/library/PHImageManager.h"
#include "platform/library/Thumbnails.h"
#include "platform/media/AVAsset.h"
#include "tests/support/library/LibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// For libraries that hold exactly one file. A wrong count is recorded but does not stop the test,
// since the ASSERT macros cannot be used in a function that returns a value. A caller that depends
// on the asset has to check it.
PHAssetPtr onlyAsset() {
    auto all = PHAsset::fetchAssetsWithOptions();
    EXPECT_EQ(all.count(), 1u);
    return all.firstObject();
}

// Keeps copies of both callback arguments, because the references passed to the callback are not
// meant to be used after it returns.
struct ImageAnswer {
    std::shared_ptr<const UIImage> image;
    PHImageResultInfo info;
};

ImageAnswer requestImage(const PHAssetPtr& asset, CGSize size) {
    // The callback refers to this local promise, which is sound only because the function does not
    // return before the answer has arrived. The callback must run once: never would block forever,
    // and a second set_value would throw.
    std::promise<ImageAnswer> answer;
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeModeExact;
    // The high quality mode stands for one final picture. A mode that sends a quick preview first
    // would call back twice and break the promise.
    options.deliveryMode = PHImageRequestOptionsDeliveryModeHighQualityFormat;
    options.networkAccessAllowed = true;
    PHImageManager::defaultManager()->requestImageForAsset(
        asset, size, PHImageContentModeAspectFit, options,
        [&](std::shared_ptr<const UIImage> image, const PHImageResultInfo& info) { answer.set_value({image, info}); });
    return answer.get_future().get();
}

struct VideoAnswer {
    std::shared_ptr<AVAsset> asset;
    PHImageResultInfo info;
};

// Works like requestImage but for the movie file. The audio mix is dropped, as no test here looks
// at it.
VideoAnswer requestVideo(const PHAssetPtr& asset) {
    std::promise<VideoAnswer> answer;
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        asset, {}, [&](std::shared_ptr<AVAsset> result, std::shared_ptr<AVAudioMix>, const PHImageResultInfo& info) {
            answer.set_value({result, info});
        });
    return answer.get_future().get();
}

// Returns the value of a PNG text chunk, or an empty string when the key is not present. The key
// must first occur as the keyword of a tEXt chunk, since the eight bytes before it are taken as
// that chunk's length and type.
std::string pngText(const std::string& png, const std::string& key) {
    // A zero byte separates keyword and value in a tEXt chunk. Searching with it included avoids
    // matching a longer keyword that merely begins with the same text.
    const std::string needle = key + '\0';
    size_t at = png.find(needle);
    if (at == std::string::npos) return {};
    // tEXt data runs up to the chunk's CRC: its length is in the 4 bytes before "tEXt".
    const auto* length = reinterpret_cast<const unsigned char*>(png.data() + at - 8);
    // PNG lengths are big-endian and cover keyword, separator and value. For Thumb::MTime with the
    // value 1600000000, the length is 12 + 1 + 10 = 23, and taking off the 13 bytes of the needle
    // leaves 10 to return.
    const size_t size = size_t(length[0]) << 24 | size_t(length[1]) << 16 | size_t(length[2]) << 8 | length[3];
    return png.substr(at + needle.size(), size - needle.size());
}

}  // namespace

TEST(LibraryThumbnails, NameIsTheMD5OfTheEscapedURI) {
    // Worked by hand: the URI escapes the space and the UTF-8 bytes of "è" and
    // keeps the characters GLib keeps; md5sum of that text gives the name.
    EXPECT_EQ(library_thumbnails::fileURIForPath("/home/user/My Videos/Crème brûlée.mp4"),
              "file:///home/user/My%20Videos/Cr%C3%A8me%20br%C3%BBl%C3%A9e.mp4");
    EXPECT_EQ(library_thumbnails::thumbnailFileName("/home/user/My Videos/Crème brûlée.mp4"),
              "b07c1cd83b50e1c2c68b1f4a3e628c0d.png");
    // Runs through most ASCII punctuation to fix which characters stay and which are escaped. The
    // percent sign itself must become %25, or a file really named with %20 would get the same URI
    // as one with a space. A single wrong choice changes the MD5 and so the thumbnail's file name.
    EXPECT_EQ(library_thumbnails::fileURIForPath("/t/!\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~ x"),
              "file:///t/!%22%23$%25&()*+,-./:%3B%3C=%3E%3F@%5B%5C%5D%5E_%60%7B%7C%7D~%20x");
    // Escaping works byte by byte, so a name that is not UTF-8 still gets a URI. The literal is
    // split because the letters b, a and d are hex digits and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(library_thumbnails::fileURIForPath("/t/\xE9" "bad.mp4"), "file:///t/%E9bad.mp4");
}

TEST(LibraryThumbnails, WrittenTheStandardWayAndRedoneWhenStale) {
    fs::path root = useFreshPhotoLibrary("thumbs");
    const fs::path clip = root / "my clip é.mp4";
    copyFixture(MediaFixture::Stamped, clip);
    // The thumbnail records this time in whole seconds, so a fixed value lets the text be compared
    // exactly further down.
    setModificationTime(clip, 1600000000);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto asset = onlyAsset();

    // A request for 500 pixels does not fit the 256 pixel size of the thumbnail standard and goes
    // to the next one, x-large, which allows 512.
    const fs::path large = library_thumbnails::thumbnailsRoot() / "x-large" /
                           library_thumbnails::thumbnailFileName(clip.string());
    ImageAnswer first = requestImage(asset, CGSizeMake(500, 500));
    ASSERT_TRUE(first.image);
    EXPECT_EQ(first.image->CGImage()->width(), 160u);  // never enlarged
    ASSERT_TRUE(fs::exists(large));
    std::string png = readWhole(large);
    EXPECT_EQ(pngText(png, "Thumb::MTime"), "1600000000");
    EXPECT_EQ(pngText(png, "Thumb::URI"), library_thumbnails::fileURIForPath(clip.string()));
    EXPECT_TRUE(decodePNG(png));

    // A small request takes the "normal" size.
    ImageAnswer small = requestImage(asset, CGSizeMake(100, 100));
    ASSERT_TRUE(small.image);
    // The answer is the stored thumbnail itself, at up to 128 pixels, and is not scaled down
    // further to the 100 that were asked for.
    EXPECT_EQ(small.image->CGImage()->width(), 128u);

    // The file changes: its thumbnail is stale and made again.
    setModificationTime(clip, 1700000000);
    // No scan runs between the time change and this request. The request itself must compare the
    // file's current time with the one stored in the thumbnail.
    ASSERT_TRUE(requestImage(asset, CGSizeMake(500, 500)).image);
    EXPECT_EQ(pngText(readWhole(large), "Thumb::MTime"), "1700000000");

    // A thumbnail the file manager wrote is taken as it is.
    std::vector<uint8_t> blue(4 * 4 * 4, 0);
    // Pixels are four bytes in the order blue, green, red, alpha, so setting bytes 0 and 3 gives
    // opaque blue. The 4x4 size is the mark to look for later, as a thumbnail made from the clip
    // would be 160 wide.
    for (size_t i = 0; i < blue.size(); i += 4) blue[i] = 255, blue[i + 3] = 255;
    std::string foreign = encodePNG(CGImage::createWithBGRAPixels(4, 4, blue));
    ASSERT_TRUE(fs::exists(large));
    // Keep its text chunks by copying them over from ours: rebuild by hand.
    const std::string ours = readWhole(large);
    // A PNG chunk starts with a 4-byte length in front of its type, hence the step back by 4. The
    // range runs from the first text chunk up to the first image data chunk, so whole chunks are
    // copied with their checksums and stay valid.
    const size_t textStart = ours.find("tEXt") - 4;
    const size_t textEnd = ours.find("IDAT") - 4;
    // Byte 33 is the first position after the signature (8 bytes) and the header chunk (4 + 4 + 13
    // + 4 = 25 bytes). The header has to remain the first chunk in the file.
    foreign.insert(33, ours.substr(textStart, textEnd - textStart));
    writeText(large, foreign);
    ImageAnswer reused = requestImage(asset, CGSizeMake(500, 500));
    ASSERT_TRUE(reused.image);
    // The copied text holds the right URI and the time 1700000000, so the file counts as fresh. A
    // width of 4 shows that it was read and not made again.
    EXPECT_EQ(reused.image->CGImage()->width(), 4u);
}

TEST(LibraryThumbnails, FailuresAreRememberedUnderFail) {
    fs::path root = useFreshPhotoLibrary("thumbfail");
    copyFixture(MediaFixture::UnknownCodec, root / "odd.mp4");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto all = PHAsset::fetchAssetsWithOptions();
    // The test leaves open whether a movie with an unknown codec is listed at all. If it is not,
    // there is no asset to ask for and nothing to check here.
    if (all.count() == 0) GTEST_SKIP() << "the undecodable movie is not listed";
    ImageAnswer answer = requestImage(all.firstObject(), CGSizeMake(500, 500));
    EXPECT_FALSE(answer.image);
    ASSERT_TRUE(answer.info.error);
    EXPECT_FALSE(answer.info.error->localizedFailureReason().empty());
    // The failure is stored under the same hashed name as a normal thumbnail would have, but in a
    // folder of its own below fail.
    EXPECT_TRUE(fs::exists(library_thumbnails::thumbnailsRoot() / "fail" / "quillon" /
                           library_thumbnails::thumbnailFileName((root / "odd.mp4").string())));
}

TEST(LibraryRequests, VideoRequestGivesTheFileAndPhotoRequestTheFullPicture) {
    fs::path root = useFreshPhotoLibrary("requests");
    copyFixture(MediaFixture::Stamped, root / "clip.mp4");
    copyFixture(MediaFixture::StillImage, root / "still.png");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto video = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo).firstObject();
    auto photo = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage).firstObject();
    ASSERT_TRUE(video && photo);

    VideoAnswer answer = requestVideo(video);
    // The cast gives null if the answer is some other kind of asset, so the assertion after it
    // also checks the type.
    auto urlAsset = std::dynamic_pointer_cast<AVURLAsset>(answer.asset);
    ASSERT_TRUE(urlAsset);
    EXPECT_EQ(urlAsset->URL(), (root / "clip.mp4").string());
    EXPECT_EQ(urlAsset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);

    ImageAnswer full = requestImage(photo, CGSizeMake(photo->pixelWidth(), photo->pixelHeight()));
    ASSERT_TRUE(full.image);
    EXPECT_EQ(full.image->CGImage()->width(), 160u);
    EXPECT_EQ(full.image->CGImage()->height(), 90u);
    // The stamped picture's red marker sits in the top-left corner.
    const uint32_t corner = full.image->CGImage()->pixelAt(5, 5);
    // The pixel value holds red in bits 16 to 23 and blue in the lowest 8. Testing for high red
    // and low blue also catches swapped channels, which a test of brightness would miss.
    EXPECT_GT((corner >> 16) & 0xFF, 200u);
    EXPECT_LT(corner & 0xFF, 60u);

    // Requests answer off the main thread.
    std::promise<bool> onMain;
    // This is asked directly and not through requestVideo because the check has to run inside the
    // callback, on the thread that delivers it.
    PHImageManager::defaultManager()->requestAVAssetForVideo(
        video, {}, [&](std::shared_ptr<AVAsset>, std::shared_ptr<AVAudioMix>, const PHImageResultInfo&) {
            onMain.set_value(NSThreadIsMainThread());
        });
    EXPECT_FALSE(onMain.get_future().get());
}

// Separates two ways a file can be unreadable. If the library folder is there but the file is not,
// the file is gone: the request gives an error and the asset leaves the list. If the whole library
// folder is missing, its assets stay listed and are reported as being in the cloud.
TEST(LibraryRequests, UnavailableFilesAreInTheCloudAndGoneFilesLeave) {
    fs::path root = useFreshPhotoLibrary("cloud");
    copyFixture(MediaFixture::Stamped, root / "Trip" / "kept.mp4");
    copyFixture(MediaFixture::Stamped, root / "gone.mp4");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto assets = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo);
    ASSERT_EQ(assets.count(), 2u);
    auto gone = *std::find_if(assets.begin(), assets.end(),
                              [](const PHAssetPtr& a) { return a->localIdentifier().ends_with("gone.mp4"); });

    // Deleted while listed: a readable error, and the tile goes.
    fs::remove(root / "gone.mp4");
    // The asset object was fetched before the deletion and no scan has run since, so the request
    // is what discovers the missing file. The count of 1 below shows that it also removed the
    // entry.
    VideoAnswer missing = requestVideo(gone);
    EXPECT_FALSE(missing.asset);
    EXPECT_FALSE(missing.info.isInCloud);
    ASSERT_TRUE(missing.info.error);
    EXPECT_EQ(missing.info.error->localizedFailureReason(),
              "The file \xE2\x80\x9Cgone.mp4\xE2\x80\x9D is no longer in the library.");
    EXPECT_EQ(PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo).count(), 1u);

    // The library folder is renamed away (an unmounted drive): rows stay, nothing can be read.
    auto kept = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo).firstObject();
    // This scan finds no library folder at all. It must not treat that as every file having been
    // deleted, or an unplugged drive would empty the library.
    fs::rename(root, root.string() + "-away");
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto stillListed = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeVideo);
    ASSERT_EQ(stillListed.count(), 1u);
    VideoAnswer cloud = requestVideo(stillListed.firstObject());
    EXPECT_FALSE(cloud.asset);
    EXPECT_TRUE(cloud.info.isInCloud);
    EXPECT_FALSE(PHAssetResource::assetResourcesForAsset(kept)[0]->locallyAvailable());
    ImageAnswer picture = requestImage(kept, CGSizeMake(500, 500));
    EXPECT_FALSE(picture.image);
    EXPECT_TRUE(picture.info.isInCloud);
    // The album Trip stays for the same reason as the file inside it.
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAny)
                  .count(),
              1u);

    fs::rename(root.string() + "-away", root);
    // No scan is needed after the folder returns: whether a file can be read is decided when it is
    // requested, so even the old asset object works again.
    EXPECT_TRUE(requestVideo(kept).asset);
}

TEST(LibraryRequests, LargeGifDataIsRefusedWithItsSize) {
    fs::path root = useFreshPhotoLibrary("gifs");
    const std::string gif = readWhole(mediaFixture(MediaFixture::Gif));
    // Bytes after the GIF's trailer are ignored by decoders: pad to exact sizes.
    writeText(root / "limit.gif", gif + std::string(10000000 - gif.size(), '\0'));
    writeText(root / "over.gif", gif + std::string(10485760 - gif.size(), '\0'));
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto gifs = PHAsset::fetchAssetsWithMediaType(PHAssetMediaTypeImage);
    ASSERT_EQ(gifs.count(), 2u);
    for (const auto& asset : gifs) {
        const bool over = asset->localIdentifier().ends_with("over.gif");
        SCOPED_TRACE(asset->localIdentifier());
        PHImageRequestOptions options;
        // A synchronous request has called back by the time it returns, so the local variables can
        // be filled by reference and read right after it without a promise.
        options.synchronous = true;
        // The optional tells a refusal, which gives no data at all, apart from data that is merely
        // empty.
        std::optional<std::string> data;
        PHImageResultInfo info;
        PHImageManager::defaultManager()->requestImageDataForAsset(
            asset, options, [&](std::optional<std::string> bytes, const std::string&, const PHImageResultInfo& i) {
                data = std::move(bytes);
                info = i;
            });
        if (over) {
            EXPECT_FALSE(data);
            ASSERT_TRUE(info.error);
            EXPECT_EQ(info.error->localizedFailureReason(), "The fileSize(10.49 MB) is too large, limited to 10M or less");
        } else {
            ASSERT_TRUE(data);
            EXPECT_EQ(data->size(), 10000000u);
        }
        // The thumbnail comes from the first frame either way.
        ImageAnswer thumbnail = requestImage(asset, CGSizeMake(500, 500));
        ASSERT_TRUE(thumbnail.image);
        EXPECT_EQ(thumbnail.image->CGImage()->width(), 160u);
    }
}

TEST(LibraryRequests, NamesThatAreNotUTF8AreOpenedByTheirBytes) {
    fs::path root = useFreshPhotoLibrary("bytes");
    // The lone byte E9 makes this name invalid UTF-8, and it also holds a space and a colon.
    // Listing, thumbnail and movie must all pass the path on byte for byte, since any conversion
    // on the way would name a file that does not exist.
    const fs::path clip = root / std::string("f\xE9te 12:30.mp4");
    copyFixture(MediaFixture::Stamped, clip);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto asset = onlyAsset();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->localIdentifier(), clip.string());
    EXPECT_TRUE(requestImage(asset, CGSizeMake(500, 500)).image);
    VideoAnswer answer = requestVideo(asset);
    ASSERT_TRUE(answer.asset);
    EXPECT_EQ(answer.asset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
}
