#pragma once
// One imported GIF frame: its JPEG file in the GIF tool's frame folder and
// whether the frame editor left it out. The GIF tool makes the records on the
// main thread; the editor marks them on Done. Main thread.
#include <memory>
#include <string>

struct QNGifFrameInfo {
    std::string imageFilePath;
    bool removed = false;
};

using QNGifFrameInfoPtr = std::shared_ptr<QNGifFrameInfo>;
