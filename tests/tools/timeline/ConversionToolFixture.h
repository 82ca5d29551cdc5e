#pragma once
// Compress, Info and Splice under the UI driver: each opened from its tile in
// the workspace, exported through done, the result read back; files probed
// with ffprobe as another player would read them.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/graphics/UIColor.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UIScrollView.h"
#include "shell/share/PPButtonWithTitle.h"
#include "tests/support/media/DecodedPlanes.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace quillon::test {

class ConversionToolFixture : public TimelineToolFixture {
protected:
    template <class Tool>
    std::shared_ptr<Tool> openByTile(const std::shared_ptr<AVAsset>& source, const std::string& vcClassName) {
        auto tool = tapToolTile<Tool>(source, vcClassName);
        if (tool) driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        return tool;
    }

    // The result screen's Again: the tool on top again, bound to the result.
    template <class Tool>
    std::shared_ptr<Tool> again(QNShareVC& result) {
        driver->tap(*result.barButtons().at(2));
        driver->advance(0.3);
        auto tool = std::dynamic_pointer_cast<Tool>(navigation().topViewController());
        EXPECT_TRUE(tool) << stackText();
        return tool;
    }

    // A photo of one colour saved into the library, which indexes it now.
    std::filesystem::path addPhoto(const std::string& name, const UIColorPtr& colour, CGSize size) {
        const std::filesystem::path path = libraryFolder / name;
        EXPECT_TRUE(UIImageGIF::saveToPath(PPImageUtils::createPureColorImage(size, colour), path));
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return path;
    }

    // A splice tool's add button, then the library item at `path` in the
    // picker: the picker gone and one more preview cell, then `settled` when
    // given. The waits are only hang guards.
    template <class Tool>
    void pickFromLibrary(Tool& tool, const std::filesystem::path& path, const std::function<bool()>& settled = {}) {
        const size_t before = tool.allAssetPreviewCells().size();
        driver->tap(*tool.addBtn());
        ASSERT_TRUE(driver->runUntil([&] { return tool.presentedViewController() != nullptr; }, 120));
        ASSERT_TRUE(driver->runUntil([&] { return driver->tap(path.string()); }, 120)) << path;
        ASSERT_TRUE(driver->runUntil(
            [&] { return !tool.presentedViewController() && tool.allAssetPreviewCells().size() == before + 1; }, 120));
        if (settled) {
            ASSERT_TRUE(driver->runUntil(settled, 60));
        }
        driver->advance(0.2);
    }

    // Checks frames of `copy`, a re-encoded copy of a stamped `source` with
    // `copyFrames` frames in all: `checked` frames from `firstOfCopy` on (all
    // that follow by default). The k-th of them is the source's frame
    // shown(k) (its stamp), upright, and nearer ffmpeg's drawing of that frame
    // through `filters` than to the frames either side of it, or to the same
    // drawing turned over or with its colour planes a sample off either way:
    // a turned, shifted or re-timed route fails it where a lossy encoder's
    // noise alone does not. The drawing is coded losslessly and decoded once;
    // the others are made from its planes.
    void expectEachFrameDrawnInPlace(const std::filesystem::path& copy, const std::filesystem::path& source,
                                     const std::string& filters, size_t sourceFrames, size_t copyFrames,
                                     const std::function<size_t(size_t)>& shown, size_t firstOfCopy = 0,
                                     size_t checked = SIZE_MAX) {
        const std::filesystem::path drawnPath = testHome() / (source.stem().string() + "-drawn.mp4");
        EXPECT_TRUE(makeCachedConversion(source, "", "-vf " + filters + " -c:v libx264 -qp 0 -pix_fmt yuv420p",
                                         drawnPath));
        const auto drawn = readVideoFrames(drawnPath);
        const auto planes = decodeYuv420Frames(drawnPath);
        ASSERT_EQ(planes.size(), sourceFrames);
        struct Alternative {
            const char* name;
            std::vector<CVPixelBufferRef> frames;
        };
        auto alternative = [&](const char* name, const std::function<DecodedPlanes(const DecodedPlanes&)>& make) {
            Alternative made{name, {}};
            for (const auto& frame : planes) made.frames.push_back(bgraOf(make(frame)));
            return made;
        };
        const Alternative alternatives[] = {
            alternative("colour a sample right", [](const DecodedPlanes& p) { return chromaShifted(p, 1, 0); }),
            alternative("colour a sample left", [](const DecodedPlanes& p) { return chromaShifted(p, -1, 0); }),
            alternative("colour a sample down", [](const DecodedPlanes& p) { return chromaShifted(p, 0, 1); }),
            alternative("colour a sample up", [](const DecodedPlanes& p) { return chromaShifted(p, 0, -1); }),
            alternative("mirrored", mirrored),
            alternative("upside down", upsideDown),
        };
        const auto frames = readVideoFrames(copy);
        ASSERT_EQ(frames.size(), copyFrames);
        ASSERT_EQ(drawn.size(), sourceFrames);
        for (const auto& other : alternatives)
            for (const auto& frame : other.frames) ASSERT_TRUE(frame) << other.name;
        for (size_t k = 0; k < checked && firstOfCopy + k < frames.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(firstOfCopy + k));
            const CVPixelBufferRef& frame = frames[firstOfCopy + k].pixels;
            const size_t own = shown(k), width = frame->width(), height = frame->height();
            ASSERT_LT(own, sourceFrames);
            ASSERT_EQ(width, drawn[own].pixels->width());
            ASSERT_EQ(height, drawn[own].pixels->height());
            EXPECT_EQ(readFrameStamp(frame), int(own));
            EXPECT_TRUE(isUpright(frame));
            const double near = meanColourDifference(frame, drawn[own].pixels, width, height);
            if (own > 0) EXPECT_LT(near, meanColourDifference(frame, drawn[own - 1].pixels, width, height));
            if (own + 1 < sourceFrames) EXPECT_LT(near, meanColourDifference(frame, drawn[own + 1].pixels, width, height));
            for (const auto& other : alternatives)
                EXPECT_LT(near, meanColourDifference(frame, other.frames[own], width, height)) << other.name;
        }
    }

    // What a shell command prints (stdout).
    static std::string commandOutput(const std::string& command) {
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            pclose(pipe);
        }
        return output;
    }
    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    // One value of ffprobe's -show_entries for a file, as "key=value" lines print.
    static std::string probe(const std::filesystem::path& file, const std::string& entries,
                             const std::string& select = "") {
        std::string text = commandOutput("env -u LD_PRELOAD ffprobe -v error " + select + " -show_entries " + entries +
                                         " -of default=nw=1:nk=1 " + quoted(file));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    static bool ffmpeg(const std::string& arguments) {
        return std::system(("env -u LD_PRELOAD ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()) == 0;
    }
};

}  // namespace quillon::test
