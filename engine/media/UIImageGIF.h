#pragma once
// The app's GIF category on UIImage: animated images from GIF data with the
// platform's frame-delay rules, saving an image to a file as PNG, JPEG, GIF,
// BMP or TIFF, upright redraws, the colour at a point, a whole-image alpha,
// a 5 x 5 blur and masking. Plus createBitmapContext, the RGB bitmap contexts
// the category draws in.
//
// Every operation is stateless and may run on any thread; imageWithGIFUrl
// loads on a global queue and answers on the main queue. Files are written
// through a temporary name and renamed into place. Nil images, paths and data
// give nil or false.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

// A context with memory of its own: premultiplied alpha first when `hasAlpha`,
// otherwise alpha ignored (skip first); null for sizes it cannot hold.
CGContextRef createBitmapContext(size_t width, size_t height, size_t bytesPerRow, bool hasAlpha);

class UIImageGIF {
public:
    // Image types by index: 0 PNG, 1 JPEG, 2 GIF, 3 BMP, 4 TIFF; others PNG.
    enum ImageType { kImageTypePNG = 0, kImageTypeJPEG, kImageTypeGIF, kImageTypeBMP, kImageTypeTIFF };

    // Nil when the data makes no image source. Several frames give an
    // animated image at the main screen's scale whose duration is the sum of
    // the frame delays; one frame gives a plain image.
    static UIImagePtr imageWithGIFData(std::string_view data);
    // Seconds: the unclamped delay, else the delay, else 0.1; below 0.011 it is 0.1.
    static double sd_frameDurationAtIndex(size_t index, const CGImageSourceRef& source);
    static UIImagePtr imageWithGIFNamed(const std::string& name);
    // name@<scale>x.gif, then the neighbouring scale, then name.gif from the
    // main bundle; otherwise the bundle image of that name.
    static UIImagePtr GIFName(const std::string& name, long scale);
    // `url` a file URL ("file:///...") or an absolute path; the block gets nil
    // when the text is no such URL or the file cannot be read.
    static void imageWithGIFUrl(const std::string& url, std::function<void(UIImagePtr)> block);

    // One image of the type (nil: PNG), quality 1.0, the background colour
    // under transparent pixels of formats without alpha. True when written.
    static bool saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL,
                          const std::optional<std::string>& uti, const UIColorPtr& backgroundFillColor);
    static bool saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL, int type,
                          const UIColorPtr& backgroundFillColor);
    static bool saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL);
    static bool saveToPath(const UIImagePtr& image, const std::filesystem::path& path,
                           const std::optional<std::string>& uti, const UIColorPtr& backgroundFillColor);
    static bool saveToPath(const UIImagePtr& image, const std::filesystem::path& path, int type,
                           const UIColorPtr& backgroundFillColor);
    // Always PNG, whatever the extension.
    static bool saveToPath(const UIImagePtr& image, const std::filesystem::path& path);
    static std::string utiForType(int type);
    static std::optional<std::string> extensionForUTI(const std::string& uti);

    // The image itself when it is up; otherwise redrawn upright at its size and scale.
    static UIImagePtr normalizedImage(const UIImagePtr& image);
    // Redrawn upright by an explicit transform into a context of its point size.
    static UIImagePtr fixOrientation(const UIImagePtr& image);
    // The premultiplied colour of the pixel at `point` (points, y from the
    // top); nil outside the image.
    static UIColorPtr colorAtPixel(const UIImagePtr& image, CGPoint point);
    static UIImagePtr imageByApplyingAlpha(const UIImagePtr& image, double alpha);
    // The 1-4-6-4-1 binomial blur with a bias; edge pixels kept.
    static UIImagePtr gaussianBlurWithBias(const UIImagePtr& image, int bias);
    // The image drawn only where the mask is opaque (or bright, for a mask without alpha).
    static UIImagePtr maskWithImage(const UIImagePtr& image, const UIImagePtr& mask);
};
