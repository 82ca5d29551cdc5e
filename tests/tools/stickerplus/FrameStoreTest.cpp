// The animated-sticker frame store: sticker files of every kind into frame
// folders, reuse by name for shipped stickers and by content for GIFs from
// Photos, splits cut short, playing a folder and copying a sticker view.
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "platform/animation/CALayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> result;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(folder)) result.push_back(fs::path(path).filename());
    return result;
}

TEST(FrameStore, StickerFilesOfEveryKind) {
    const auto sources = makeScratchDir("sticker-files");
    const auto parent = makeScratchDir("frames");
    const std::string png = UIImagePNGRepresentation(solidImage(1000, 600, {10, 200, 30}));
    const std::string jpeg = UIImageJPEGRepresentation(solidImage(3000, 2000, {200, 20, 20}), 0.8);
    std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
    webp.resize(64, '\0');
    const std::string gifBytes = *dataWithContentsOfFile(makeColourGif(sources / "made.gif", 3));

    struct Case {
        std::string file;
        std::string bytes;
        std::vector<std::string> frames;
        CGSize size;  // of the first frame, points
    };
    const std::vector<Case> cases = {
        {"Party.GIF", gifBytes, {"0.png", "1.png", "2.png"}, {64, 64}},
        {"Logo.gif", png, {"1.gif"}, {500, 300}},
        {"photo.jpeg", jpeg, {"1.jpeg"}, {500, 333}},
        {"small.png", UIImagePNGRepresentation(solidImage(500, 200, {1, 2, 3})), {"1.png"}, {500, 200}},
        {"clip.swf", gifBytes, {}, {}},
        {"anim.webp", webp, {}, {}},
        {"notes.gif", "just some text, not a picture", {}, {}},
        {"broken.gif", gifBytes.substr(0, 20), {}, {}},
        {"empty.png", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(sources / c.file, c.bytes);
        const std::string folder =
            QNStickerHandler::parseImagesFromDynStickerFile((sources / c.file).string(), parent.string(), false);
        EXPECT_EQ(folder, (parent / fs::path(c.file).stem()).string());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(names(folder), c.frames);
        const auto cover = QNStickerHandler::getCoverImageFromImageDir(folder);
        if (c.frames.empty()) {
            EXPECT_FALSE(cover);
            EXPECT_TRUE(QNStickerHandler::getImagesByDir(folder, 0.5).empty());
            continue;
        }
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->size().width, c.size.width);
        EXPECT_NEAR(cover->size().height, c.size.height, 1);
        // Still pictures are stored as PNG whatever their extension says.
        EXPECT_EQ(PPImageUtils::contentTypeWithImageData(*dataWithContentsOfFile(folder + "/" + c.frames[0])), "png");
    }
    // No temporary folder is left beside the frame folders.
    for (const auto& entry : fs::directory_iterator(parent)) EXPECT_TRUE(entry.is_directory()) << entry.path();
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), long(cases.size()));

    // The stored size of a still: its longer side cut to 500, exactly.
    const CGSize photo = QNStickerHandler::stillFrameSize({3000, 2000});
    EXPECT_DOUBLE_EQ(photo.width, 500);
    EXPECT_NEAR(photo.height, 333.333333, 1e-5);
    EXPECT_DOUBLE_EQ(QNStickerHandler::stillFrameSize({500, 200}).width, 500);
    EXPECT_DOUBLE_EQ(QNStickerHandler::stillFrameSize({200, 900}).height, 500);
}

TEST(FrameStore, FramesInNumericOrderAndShippedStickersReusedByName) {
    const auto sources = makeScratchDir("shipped");
    const auto gif = makeColourGif(sources / "dst01_eleven.gif", 11, 16);
    const std::string folder = QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string());
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(QNAppCommon::getImagesDirForStickersFromApp()));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png", "4.png", "5.png", "6.png",
                                                       "7.png", "8.png", "9.png", "10.png"}));
    // Frames come back in that order: frame 10 is the eleventh colour.
    const auto images = QNStickerHandler::getImagesByDir(folder, 1);
    ASSERT_EQ(images.size(), 11u);
    EXPECT_EQ(centreRGBA(UIImage::imageWithCGImage(images[10]))[0], frameColours()[10][0]);
    EXPECT_EQ(centreRGBA(UIImage::imageWithCGImage(images[10]))[2], frameColours()[10][2]);
    const auto halves = QNStickerHandler::getImagesByDir(folder, 0.5);
    ASSERT_EQ(halves.size(), 11u);
    EXPECT_EQ(halves[0]->width(), 8u);

    // A second call reads nothing again: same folder, not one file rewritten,
    // even when the file has changed since (shipped files never do).
    std::vector<fs::file_time_type> times;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(folder)) times.push_back(fs::last_write_time(path));
    makeColourGif(gif, 2, 16);
    EXPECT_EQ(QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string()), folder);
    std::vector<fs::file_time_type> again;
    for (const auto& path : PPFileUtils::getAllFilePathInFolder(folder)) again.push_back(fs::last_write_time(path));
    EXPECT_EQ(again, times);

    // A split cut short (killed before the rename) leaves only the partial
    // folder, which the next use replaces with a whole split.
    const std::string parent = QNAppCommon::getImagesDirForStickersFromApp();
    const auto cut = makeColourGif(sources / "cut.gif", 4, 16);
    fs::create_directories(fs::path(parent) / ".cut.splitting");
    writeFile(fs::path(parent) / ".cut.splitting" / "0.png", "half a frame");
    EXPECT_FALSE(fs::exists(fs::path(parent) / "cut"));
    EXPECT_EQ(names(QNStickerHandler::parseImagesFromDynStickerFileOfApp(cut.string())),
              (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png"}));
    EXPECT_FALSE(fs::exists(fs::path(parent) / ".cut.splitting"));

    // overwrite YES splits again into the same folder.
    EXPECT_EQ(names(QNStickerHandler::parseImagesFromDynStickerFile(gif.string(), parent, true)),
              (std::vector<std::string>{"0.png", "1.png"}));
}

TEST(FrameStore, GifsFromPhotosAreSplitAgainWhenTheirBytesDiffer) {
    // Two pictures named IMG_0001.GIF from two folders of Photos, written in
    // turn to the same cache file: each plays its own frames.
    const auto cache = fs::path(QNAppCommon::getDynStickersCacheDir());
    const auto picked = cache / "IMG_0001.GIF";
    makeColourGif(picked, 3, 16);
    const std::string first = QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(picked.string());
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(QNAppCommon::getImagesDirForStickersFromUserPhoto()));
    EXPECT_EQ(names(first).size(), 3u);
    const auto firstTime = fs::last_write_time(first + "/0.png");

    // The same bytes again: reused, nothing rewritten.
    EXPECT_EQ(QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(picked.string()), first);
    EXPECT_EQ(fs::last_write_time(first + "/0.png"), firstTime);

    makeColourGif(picked, 5, 16);
    const std::string second = QNStickerHandler::parseImagesFromDynStickerFileOfUserPhoto(picked.string());
    EXPECT_EQ(second, first);
    EXPECT_EQ(names(second).size(), 5u);
    // The hash lives beside the folder, never in the frame list.
    for (const auto& name : names(second)) EXPECT_EQ(fs::path(name).extension(), ".png");
}

TEST(FrameStore, PlayingAFolderAndCopyingASticker) {
    const auto gif = makeColourGif(makeScratchDir("play") / "twelve.gif", 12, 16);
    const std::string folder = QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string());
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 40, 40));
    view->layer()->addAnimation(CABasicAnimation::animationWithKeyPath("opacity"), "shiftImages");
    QNStickerHandler::showDynamicImages(folder, view, 1, 0.05, 1);
    // Later, on the main queue: not yet.
    auto* waiting = dynamic_cast<CAKeyframeAnimation*>(view->layer()->animationForKey("shiftImages").get());
    EXPECT_FALSE(waiting);
    for (int i = 0; i < 5; ++i) NSRunLoop::mainRunLoop().runOnce(0.01);
    auto played = std::dynamic_pointer_cast<CAKeyframeAnimation>(view->layer()->animationForKey("shiftImages"));
    ASSERT_TRUE(played);
    EXPECT_EQ(played->keyPath(), "contents");
    EXPECT_EQ(played->values().size(), 12u);
    EXPECT_NEAR(played->duration(), 0.6, 1e-9);
    EXPECT_EQ(played->repeatCount(), 1.0f);
    int keyed = 0;
    for (const std::string key : {"shiftImages"}) keyed += view->layer()->animationForKey(key) != nullptr;
    EXPECT_EQ(keyed, 1);

    // A copy: same frames, times, rate, flip, colour, transform, centre and
    // image; an equal but separate animation record.
    auto source = QNDynamicStickerView::create(CGRectMake(10, 20, 80, 60));
    source->setStartTime(1.5);
    source->setEndTime(4);
    source->setFramePerSecond(12);
    source->setImagesDir(folder);
    source->setAllSrcImagesPath(PPFileUtils::getAllFilePathInFolder(folder));
    source->setAllTarImagesPath({folder + "/3.png"});
    source->hFlip();
    source->setReplaceColor(UIColor::redColor());
    source->setTransform(CGAffineTransformRotate(source->transform(), 0.3));
    source->stickerImageView()->setImage(QNStickerHandler::getCoverImageFromImageDir(folder));
    source->initThreeAnimasProperty();
    source->setSequence(77);
    auto copy = QNDynamicStickerView::copy(*source);
    EXPECT_EQ(copy->bounds().size, source->bounds().size);
    EXPECT_EQ(copy->center(), source->center());
    EXPECT_EQ(copy->transform(), source->transform());
    EXPECT_EQ(copy->startTime(), 1.5);
    EXPECT_EQ(copy->endTime(), 4);
    EXPECT_EQ(copy->framePerSecond(), 12u);
    EXPECT_EQ(copy->imagesDir(), folder);
    EXPECT_EQ(copy->allSrcImagesPath(), source->allSrcImagesPath());
    EXPECT_EQ(copy->allTarImagesPath(), source->allTarImagesPath());
    EXPECT_TRUE(copy->isHFlip());
    EXPECT_EQ(copy->replaceColor(), source->replaceColor());
    EXPECT_EQ(copy->stickerImageView()->image(), source->stickerImageView()->image());
    EXPECT_NE(copy->sequence(), 77u);
    ASSERT_TRUE(copy->threeAnimasProperty());
    EXPECT_NE(copy->threeAnimasProperty(), source->threeAnimasProperty());
    EXPECT_EQ(copy->threeAnimasProperty()->maxOpacity(), source->threeAnimasProperty()->maxOpacity());
    copy->threeAnimasProperty()->setMaxOpacity(0.25);
    EXPECT_NE(source->threeAnimasProperty()->maxOpacity(), 0.25);
}

}  // namespace
}  // namespace quillon::test
