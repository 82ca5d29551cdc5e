#pragma once
// Compress, Info and Splice under the UI driver: each opened from its tile in
// the workspace, exported through done, the result read back; files probed
// with ffprobe as another player would read them.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/ui/UIScrollView.h"
#include "shell/share/PPButtonWithTitle.h"

#include <cstdio>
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
        std::string text = commandOutput("ffprobe -v error " + select + " -show_entries " + entries +
                                         " -of default=nw=1:nk=1 " + quoted(file));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    static bool ffmpeg(const std::string& arguments) {
        return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()) == 0;
    }
};

}  // namespace quillon::test
