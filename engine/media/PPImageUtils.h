#pragma once
// Stateless image helpers the tools share: drawing (flip, rotate, scale,
// tile, solid colours, rectangles, gradients), compositing (source-over, a
// background cut by a shape mask, an inverted mask, a recoloured icon),
// conversions between images, pixel buffers and raw pixel bytes, exact colour
// replacement, GIF splitting and writing, and image-type sniffing.
//
// Drawing results come from scale-1 image contexts (one pixel a point,
// transparent at start). The compositing operations follow the Core Image
// filters they stand for, computed on the CPU: images are aligned at their
// bottom-left corners (Core Image's origin) and the result covers the named
// extent. All operations may run on any thread; failures give nil, an empty
// result or 0, never an exception.
//
// Files are written through a temporary name and renamed into place. The
// GIF operations report how many frames were actually written, and 0 when
// the output could not be created or finalised.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CVPixelBuffer;

class PPImageUtils {
public:
    // Drawing.
    static UIImagePtr flipImage(const UIImagePtr& image);
    // Clockwise as displayed for a positive angle; the canvas is the rotated bounding box.
    static UIImagePtr rotateImageByRadians(const UIImagePtr& image, double radians);
    static UIImagePtr rotateImageByDegrees(const UIImagePtr& image, double degrees);
    // The image itself when it already has the size.
    static UIImagePtr scaleImage(const UIImagePtr& image, CGSize size);
    static UIImagePtr scaleImage(const UIImagePtr& image, double factor);
    static UIImagePtr getTiledImage(const UIImagePtr& image, double scale, CGSize size);
    static UIImagePtr getTiledImage(const UIImagePtr& image, CGSize size);
    static UIImagePtr createPureColorImage(CGSize size, const UIColorPtr& color);
    static UIImagePtr createRectWithColor(const UIColorPtr& color, CGSize size, CGRect rect);
    // `rect` in pixels of the underlying bitmap.
    static UIImagePtr imageFromImage(const UIImagePtr& image, CGRect rect);
    // Direction 0 top to bottom, 1 left to right, otherwise the diagonal.
    static UIImagePtr createLinearGradientImage(CGSize size, const std::vector<UIColorPtr>& colors, int direction);
    static UIImagePtr createRadialGradientImage(CGSize size, const std::vector<UIColorPtr>& colors);
    static UIImagePtr partialImage(const UIImagePtr& image, double fraction, bool vertical, bool grayscaleRest);

    // Compositing.
    static UIImagePtr overlayImage(const UIImagePtr& image, const UIImagePtr& background);
    // The background made clear where the shape is bright and opaque, over the shape's extent.
    static UIImagePtr createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background, CGSize size);
    static UIImagePtr createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background);
    // The colour where the mask is transparent, clear where it is opaque.
    static UIImagePtr invertAlphaImage(const UIImagePtr& mask, const UIColorPtr& color);
    static UIImagePtr changeBtnImageColor(const UIImagePtr& image, const UIColorPtr& color);
    // The image with `rect` made clear; `alpha` is not used.
    static UIImagePtr imageByApplyingAlpha(double alpha, const UIImagePtr& image, CGRect rect);

    // Buffers and raw pixels.
    static UIImagePtr imageWithImageBuffer(const std::shared_ptr<CVPixelBuffer>& buffer);
    static std::shared_ptr<CVPixelBuffer> pixelBufferFromCGImage(const CGImageRef& image);
    static std::shared_ptr<CVPixelBuffer> newImagePixelBufferWithSize(CGSize size);
    // RGBA, premultiplied alpha last, width x 4 bytes a row, the image's pixel size.
    static CGContextRef createRGBABitmapContext(const CGImageRef& image);
    // The image at its point size as RGBA premultiplied bytes; empty on failure.
    static std::vector<uint8_t> requestImagePixel(const UIImagePtr& image);
    static std::string getPixelDataFromImage(const UIImagePtr& image);
    // w x h pixels of R, G, B, X bytes; nil when there are fewer bytes.
    static UIImagePtr newImageFromPixelData(std::string_view bytes, size_t width, size_t height);
    static UIImagePtr newImageFromImagePixel(const uint8_t* pixels, size_t width, size_t height);
    // Colours as 0xRRGGBB; exact matches only, alpha kept.
    static UIImagePtr replaceImageColor(const UIImagePtr& image, uint32_t sourceColor, uint32_t replacementColor);

    // GIF and files.
    static std::vector<UIImagePtr> parseGIFDataToImageArray(std::string_view data);
    static std::vector<UIImagePtr> parseGIFToImageArray(const std::filesystem::path& path);
    // Writes frame i as "<i>.png"; returns the number of files written.
    static size_t parseGIFData(std::string_view data, const std::filesystem::path& folder);
    static size_t parseGIF(const std::filesystem::path& path, const std::filesystem::path& folder);
    // Returns the number of frames written, 0 when nothing could be written.
    static size_t createGif(const std::filesystem::path& outputPath, const std::vector<std::string>& imagePaths,
                            double intervalSeconds, int loopCount);
    // "jpeg", "png", "gif", "tiff", "webp" or none.
    static std::optional<std::string> contentTypeWithImageData(std::string_view data);
};
