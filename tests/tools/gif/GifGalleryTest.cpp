// The GIF tool after its import and its frame editor once full, in the
// reference gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/gif/GifToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"
#include "tools/timeline/gif/QNGifFrameEditVC.h"

namespace quillon::test {
namespace {

class GifGallery : public GifToolTest {};

TEST_F(GifGallery, ToolAndFrameEditor) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25, .withAudio = true}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "gif-screen", sourcePath("tests/tools/gif/references"));

    driver->tap(*tool->toolbarButtons()[3]);
    auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(navigation().topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver->runUntil([&] { return editor->doneButton()->isEnabled(); }, 60));
    driver->tap(*editor->randomBtn());
    driver->advance(0.5);
    expectGalleryEntry(*driver, "gif-frame-editor", sourcePath("tests/tools/gif/references"));
}

}  // namespace
}  // namespace quillon::test
