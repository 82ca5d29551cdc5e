// Compress, Info and Splice as they first show on a stamped clip, in the
// reference gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "tools/timeline/compress/QNCompressionVC.h"
#include "tools/timeline/info/QNExifVC.h"
#include "tools/timeline/splice/QNJoinVC.h"

namespace quillon::test {
namespace {

class ConversionScreensGallery : public ConversionToolFixture {
protected:
    template <class Tool>
    void expectScreen(const std::string& vcClassName, const std::string& entry) {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25, .withAudio = true}, "gallery.mp4");
        ASSERT_TRUE(source);
        auto tool = openByTile<Tool>(source, vcClassName);
        ASSERT_TRUE(tool);
        driver->advance(0.5);
        expectGalleryEntry(*driver, entry, sourcePath("tests/tools/timeline/references"));
    }
};

TEST_F(ConversionScreensGallery, Compress) { expectScreen<QNCompressionVC>("QNCompressionVC", "compress-screen"); }
TEST_F(ConversionScreensGallery, Info) { expectScreen<QNExifVC>("QNExifVC", "info-screen"); }
TEST_F(ConversionScreensGallery, Splice) { expectScreen<QNJoinVC>("QNJoinVC", "splice-screen"); }

}  // namespace
}  // namespace quillon::test
