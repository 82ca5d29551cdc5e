/*
 * Draws, combines and converts images, and also splits and builds GIFs, fills image views and
 * writes a movie from a still. Plain drawing goes through drawnImage, which opens and closes an
 * image context around the caller's code, and Core Image filters go through renderFilter; both
 * give scale-1 images, so a point is a pixel there. Other methods work on raw bytes, whose channel
 * order differs: BGRA in partialImage and the pixel buffers, RGBA elsewhere. Nothing is kept
 * between calls, and missing input mostly comes back as null or empty.
 */
#include "engine/media/PPImageUtils.h"

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UTType.h"
#include "platform/media/CVPixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Big-endian order with alpha last puts the bytes in memory as R, G, B, A, which replaceImageColor
// counts on when it compares three bytes.
constexpr CGBitmapInfo kRGBAPremultipliedLast = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

// A missing colour counts as fully transparent, so filling with it leaves a clear image.
CGColor colorOf(const UIColorPtr& color) { return color ? color->CGColor() : CGColor{0, 0, 0, 0}; }

// Runs `draw` in a scale-1, transparent image context of `size` and returns its image.
template <typename Draw>
UIImagePtr drawnImage(CGSize size, Draw&& draw) {
    // Leaves before a context is opened, so each begin below keeps its matching end.
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // Not opaque, so undrawn parts stay transparent. Scale 1 rather than the screen's own, so the
    // pixel size equals `size`.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    // The context is also the current one, which callers that use drawInRect depend on instead of
    // the argument.
    if (const CGContextRef context = UIGraphicsGetCurrentContext()) draw(*context);
    // The image has to be taken before the end call, which removes the context.
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Runs one Core Image filter in a context with default options and renders
// `extent` of its output into a new scale-1 image.
UIImagePtr renderFilter(const std::shared_ptr<CIFilter>& filter, CGRect extent) {
    const CIImageRef output = filter ? filter->outputImage() : nullptr;
    if (!output || CGRectIsEmpty(extent)) return nullptr;
    return UIImage::imageWithCGImage(CIContext::contextWithOptions()->createCGImage(output, extent));
}

CIImageRef ciImageOf(const CGImageRef& image) { return image ? CIImage::imageWithCGImage(image) : nullptr; }

// A Core Image colour has no bounds; the crop gives it the finite extent that a filter input needs
// here.
CIImageRef solidCIImage(CGSize size, CGColor color) {
    return CIImage::imageWithColor(CIColor::colorWithRed(color.red, color.green, color.blue, color.alpha))
        ->imageByCroppingToRect(CGRectMake(0, 0, size.width, size.height));
}

CGImageRef pixelsOf(const UIImagePtr& image) { return image ? image->uprightCGImage() : nullptr; }

}  // namespace

// Mirrors top to bottom: the first row becomes the last, while left and right stay.
UIImagePtr PPImageUtils::flipImage(const UIImagePtr& image) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // drawImage in a y-down context lands upside down.
    return drawnImage(size, [&](CGContext& context) {
        context.drawImage({{0, 0}, size}, pixelsOf(image));
    });
}

UIImagePtr PPImageUtils::rotateImageByRadians(const UIImagePtr& image, double radians) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // The box that encloses the turned picture: 100 x 50 turned by 90 degrees needs 50 x 100, so
    // no corner is cut off.
    const CGRect bounds =
        CGRectApplyAffineTransform({{0, 0}, size}, CGAffineTransformMakeRotation(radians));
    return drawnImage(bounds.size, [&](CGContext& context) {
        // Transforms reach the picture in reverse order: it is drawn centred on the origin,
        // flipped, turned, then moved to the middle of the new image. Another order would swing it
        // around a corner.
        context.translateCTM(bounds.size.width / 2, bounds.size.height / 2);
        context.rotateCTM(radians);
        // Cancels the upside-down landing of drawImage in a y-down context, the effect that
        // flipImage uses on purpose.
        context.scaleCTM(1, -1);
        context.drawImage({{-size.width / 2, -size.height / 2}, size}, pixelsOf(image));
    });
}

UIImagePtr PPImageUtils::rotateImageByDegrees(const UIImagePtr& image, double degrees) {
    return rotateImageByRadians(image, degrees * M_PI / 180);
}

UIImagePtr PPImageUtils::scaleImage(const UIImagePtr& image, CGSize size) {
    if (!image) return nullptr;
    // The same object comes back, not a copy, when nothing has to change. Otherwise the picture is
    // stretched to the size without regard to its proportions.
    if (image->size() == size) return image;
    return drawnImage(size, [&](CGContext&) { image->drawInRect({{0, 0}, size}); });
}

UIImagePtr PPImageUtils::scaleImage(const UIImagePtr& image, double factor) {
    if (!image) return nullptr;
    // A factor of 0.5 turns 200 x 100 into 100 x 50; zero or a negative factor gives an empty size
    // and so null.
    return scaleImage(image, CGSizeMake(image->size().width * factor, image->size().height * factor));
}

UIImagePtr PPImageUtils::getTiledImage(const UIImagePtr& image, double scale, CGSize size) {
    if (!image) return nullptr;
    const CGSize tile = CGSizeMake(image->size().width * scale, image->size().height * scale);
    // A tile without width or height would never move the loops below forward.
    if (tile.width <= 0 || tile.height <= 0) return nullptr;
    return drawnImage(size, [&](CGContext&) {
        // Tiles start at the top left and the last ones are cut by the edge: a 40 x 40 tile in 100
        // x 100 is drawn at 0, 40 and 80 each way, nine times.
        for (double y = 0; y < size.height; y += tile.height) {
            for (double x = 0; x < size.width; x += tile.width) image->drawInRect({{x, y}, tile});
        }
    });
}

UIImagePtr PPImageUtils::getTiledImage(const UIImagePtr& image, CGSize size) { return getTiledImage(image, 1, size); }

UIImagePtr PPImageUtils::createPureColorImage(CGSize size, const UIColorPtr& color) {
    return drawnImage(size, [&](CGContext& context) {
        context.setFillColor(colorOf(color));
        context.fillRect({{0, 0}, size});
    });
}

// What lies outside `rect` stays transparent; imageByApplyingAlpha uses such an image as its mask.
UIImagePtr PPImageUtils::createRectWithColor(const UIColorPtr& color, CGSize size, CGRect rect) {
    return drawnImage(size, [&](CGContext& context) {
        context.setFillColor(colorOf(color));
        context.fillRect(rect);
    });
}

UIImagePtr PPImageUtils::imageFromImage(const UIImagePtr& image, CGRect rect) {
    if (!image || !image->CGImage()) return nullptr;
    // The crop counts in stored pixels, not points: in a scale-2 image an area 50 points wide is
    // 100 here.
    return UIImage::imageWithCGImage(image->CGImage()->createWithImageInRect(rect));
}

UIImagePtr PPImageUtils::createLinearGradientImage(CGSize size, const std::vector<UIColorPtr>& colors, int direction) {
    std::vector<CGColor> components;
    for (const UIColorPtr& color : colors) components.push_back(colorOf(color));
    const CGGradientRef gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), components);
    // The end is always the bottom right corner and the start picks the direction. 0 starts at the
    // top right and runs straight down, 1 starts at the bottom left and runs to the right, and
    // other values run diagonally from the top left.
    CGPoint start{0, 0}, end{size.width, size.height};
    if (direction == 0) {
        start = {size.width, 0};
    } else if (direction == 1) {
        start = {0, size.height};
    }
    return drawnImage(size, [&](CGContext& context) {
        context.drawLinearGradient(gradient, start, end, kCGGradientDrawsAfterEndLocation);
    });
}

// The colours run from the centre to half the shorter side, so 200 x 100 gives a radius of 50.
// Beyond that circle the last colour fills the rest, because the gradient goes on after its end.
UIImagePtr PPImageUtils::createRadialGradientImage(CGSize size, const std::vector<UIColorPtr>& colors) {
    std::vector<CGColor> components;
    for (const UIColorPtr& color : colors) components.push_back(colorOf(color));
    const CGGradientRef gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), components);
    const CGPoint centre{size.width / 2, size.height / 2};
    return drawnImage(size, [&](CGContext& context) {
        context.drawRadialGradient(gradient, centre, 0, centre, std::min(size.width, size.height) / 2,
                                   kCGGradientDrawsAfterEndLocation);
    });
}

// Keeps `fraction` of the picture and changes the rest, which turns grey or fully transparent.
// Vertically the bottom part is kept, otherwise the left part.
UIImagePtr PPImageUtils::partialImage(const UIImagePtr& image, double fraction, bool vertical, bool grayscaleRest) {
    const CGImageRef source = pixelsOf(image);
    if (!source) return nullptr;
    const size_t width = source->width(), height = source->height();
    // Works on its own copy of the pixels, so the source image stays as it was.
    std::vector<uint8_t> pixels = source->pixels();
    auto change = [&](size_t x, size_t y) {
        // Rows follow each other without padding, four bytes a pixel in the order B, G, R, A.
        uint8_t* p = pixels.data() + (y * width + x) * 4;
        if (!grayscaleRest) {
            std::memset(p, 0, 4);
            return;
        }
        // The weights favour green, as the eye does. Pure red gives 0.3 * 255 = 76.5, cut to 76.
        // The alpha byte p[3] is left alone.
        const auto grey = static_cast<uint8_t>(0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0]);
        p[0] = p[1] = p[2] = grey;
    };
    if (vertical) {
        // With 100 rows and a fraction of 0.25 this is 75: rows 0 to 74 change and 75 to 99 stay.
        // The clamp keeps a fraction outside 0 to 1 from running past the pixels.
        const auto lastRow = static_cast<size_t>(std::clamp(std::floor((1 - fraction) * height), 0.0, double(height)));
        for (size_t y = 0; y < lastRow; ++y)
            for (size_t x = 0; x < width; ++x) change(x, y);
    } else {
        // With 200 columns and a fraction of 0.25, columns 50 to 199 change.
        const auto firstColumn = static_cast<size_t>(std::clamp(std::floor(width * fraction), 0.0, double(width)));
        for (size_t y = 0; y < height; ++y)
            for (size_t x = firstColumn; x < width; ++x) change(x, y);
    }
    // Passes the scale on, so the result keeps the original's size in points.
    return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, height, std::move(pixels)), image->scale());
}

UIImagePtr PPImageUtils::overlayImage(const UIImagePtr& image, const UIImagePtr& background) {
    const CIImageRef under = ciImageOf(pixelsOf(background));
    if (!under) return nullptr;
    const auto filter = CIFilter::filterWithName("CISourceOverCompositing");
    const CIImageRef top = ciImageOf(pixelsOf(image));
    // Without a top image the background comes back alone; without a background there is no
    // result.
    filter->setValue(kCIInputImageKey, top ? top : CIImage::emptyImage());
    filter->setValue(kCIInputBackgroundImageKey, under);
    // The background sets the size, so parts of the top image that reach beyond it are cut off.
    return renderFilter(filter, under->extent());
}

UIImagePtr PPImageUtils::createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background, CGSize size) {
    if (!shape || !background) return nullptr;
    UIImagePtr scaledShape = shape, scaledBackground = background;
    if (background->size() != size) {
        scaledShape = scaleImage(shape, size);
        scaledBackground = scaleImage(background, size);
    }
    const CIImageRef mask = ciImageOf(pixelsOf(scaledShape));
    if (!mask) return nullptr;
    const auto filter = CIFilter::filterWithName("CIBlendWithMask");
    filter->setValue(kCIInputBackgroundImageKey, ciImageOf(pixelsOf(scaledBackground)));
    // CIBlendWithMask shows the input image where the mask is white and the background where it is
    // black. With a clear input, the white parts of the shape become holes in the picture.
    filter->setValue(kCIInputImageKey, solidCIImage(size, CGColor{0, 0, 0, 0}));
    filter->setValue(kCIInputMaskImageKey, mask);
    return renderFilter(filter, mask->extent());
}

UIImagePtr PPImageUtils::createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background) {
    return createCropShapeImage(shape, background, CGSizeMake(1024, 1024));
}

UIImagePtr PPImageUtils::invertAlphaImage(const UIImagePtr& mask, const UIColorPtr& color) {
    const CIImageRef background = ciImageOf(pixelsOf(mask));
    if (!background) return nullptr;
    // Source-out keeps the colour only where the mask is transparent: a mask alpha of 0.25 leaves
    // 75 percent of it. A missing colour gives a clear image.
    const auto filter = CIFilter::filterWithName("CISourceOutCompositing");
    filter->setValue(kCIInputImageKey, solidCIImage(background->extent().size, colorOf(color)));
    filter->setValue(kCIInputBackgroundImageKey, background);
    return renderFilter(filter, background->extent());
}

UIImagePtr PPImageUtils::changeBtnImageColor(const UIImagePtr& image, const UIColorPtr& color) {
    const CIImageRef mask = ciImageOf(pixelsOf(image));
    if (!mask) return nullptr;
    const CGSize size = mask->extent().size;
    const auto filter = CIFilter::filterWithName("CIBlendWithMask");
    filter->setValue(kCIInputBackgroundImageKey, solidCIImage(size, CGColor{0, 0, 0, 0}));
    // The inputs are swapped compared with createCropShapeImage: here the white parts of the
    // picture take the colour and the black parts turn clear, so its brightness serves as the
    // weight.
    filter->setValue(kCIInputImageKey, solidCIImage(size, colorOf(color)));
    filter->setValue(kCIInputMaskImageKey, mask);
    return renderFilter(filter, mask->extent());
}

UIImagePtr PPImageUtils::imageByApplyingAlpha(double, const UIImagePtr& image, CGRect rect) {
    if (!image) return nullptr;
    // The mask is white inside `rect` only, so the picture turns clear there and stays as it was
    // outside.
    const UIImagePtr shape = createRectWithColor(UIColor::whiteColor(), image->size(), rect);
    return createCropShapeImage(shape, image, image->size());
}

UIImagePtr PPImageUtils::imageWithImageBuffer(const CVPixelBufferRef& buffer) {
    if (!buffer) return nullptr;
    // The CPU may read a pixel buffer's memory only between lock and unlock, and both calls must
    // carry the same flags.
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const CGImageRef image = CGImage::createWithPixelBuffer(buffer);
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    return UIImage::imageWithCGImage(image);
}

CVPixelBufferRef PPImageUtils::pixelBufferFromCGImage(const CGImageRef& image) {
    if (!image) return nullptr;
    CVPixelBufferRef buffer;
    if (CVPixelBufferCreate(image->width(), image->height(), kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess) {
        return nullptr;
    }
    // Locked without the read-only flag, because the copy writes into the buffer.
    CVPixelBufferLockBaseAddress(buffer, 0);
    image->copyIntoPixelBuffer(buffer);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

CVPixelBufferRef PPImageUtils::newImagePixelBufferWithSize(CGSize size) {
    CVPixelBufferRef buffer;
    // Fractions are cut off: 100.7 x 50.2 makes a 100 x 50 buffer, and a side below 1 fails. The
    // log line shows the size as asked for.
    const double width = std::floor(size.width), height = std::floor(size.height);
    if (width < 1 || height < 1 ||
        CVPixelBufferCreate(static_cast<size_t>(width), static_cast<size_t>(height), kCVPixelFormatType_32BGRA,
                            &buffer) != kCVReturnSuccess) {
        std::fprintf(stderr, "FBO size: %f, %f\n", size.width, size.height);
        return nullptr;
    }
    // A new buffer's contents are undefined until something is written.
    buffer->clear();
    return buffer;
}

CGContextRef PPImageUtils::createRGBABitmapContext(const CGImageRef& image) {
    if (!image) {
        std::fprintf(stderr, "Context not created!\n");
        return nullptr;
    }
    // Takes only the image's size; the picture itself is not drawn. With a null data pointer the
    // context allocates its own memory.
    CGContextRef context = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, image->width() * 4,
                                                 CGColorSpaceCreateDeviceRGB(), kRGBAPremultipliedLast);
    if (!context) std::fprintf(stderr, "Context not created!\n");
    return context;
}

// Gives premultiplied R, G, B, A bytes, row after row without padding, or nothing when there is no
// image.
std::vector<uint8_t> PPImageUtils::requestImagePixel(const UIImagePtr& image) {
    const CGImageRef pixels = pixelsOf(image);
    if (!pixels) return {};
    // Counted in points: a scale-2 image of 200 x 100 pixels is drawn down to 100 x 50 and gives
    // 20000 bytes.
    const auto width = static_cast<size_t>(image->size().width);
    const auto height = static_cast<size_t>(image->size().height);
    const CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, width * 4,
                                                       CGColorSpaceCreateDeviceRGB(), kRGBAPremultipliedLast);
    if (!context) {
        std::fprintf(stderr, "Context not created!\n");
        return {};
    }
    context->drawImage(CGRectMake(0, 0, double(width), double(height)), pixels);
    const auto* bytes = static_cast<const uint8_t*>(context->data());
    // The bytes are copied out because the context's memory goes away with the context.
    return std::vector<uint8_t>(bytes, bytes + width * height * 4);
}

std::string PPImageUtils::getPixelDataFromImage(const UIImagePtr& image) {
    const std::vector<uint8_t> pixels = requestImagePixel(image);
    return std::string(pixels.begin(), pixels.end());
}

UIImagePtr PPImageUtils::newImageFromPixelData(std::string_view bytes, size_t width, size_t height) {
    // A 2 x 2 image needs 16 bytes; fewer give null and surplus ones are ignored.
    if (bytes.size() < width * height * 4) return nullptr;
    return newImageFromImagePixel(reinterpret_cast<const uint8_t*>(bytes.data()), width, height);
}

// `pixels` must hold width * height * 4 bytes. The fourth byte of each pixel is skipped, so the
// image is opaque even if the bytes came from requestImagePixel with transparency.
UIImagePtr PPImageUtils::newImageFromImagePixel(const uint8_t* pixels, size_t width, size_t height) {
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(width, height, pixels, width * 4, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big));
}

UIImagePtr PPImageUtils::replaceImageColor(const UIImagePtr& image, uint32_t sourceColor, uint32_t replacementColor) {
    const CGImageRef source = image ? image->CGImage() : nullptr;
    if (!source) return nullptr;
    std::vector<uint8_t> rgba(source->width() * source->height() * 4);
    source->copyPixels(rgba.data(), source->width() * 4, kRGBAPremultipliedLast);
    // Colours are read as 0xRRGGBB: 0xFF8000 gives FF, 80, 00, and the top eight bits are ignored.
    const uint8_t from[3] = {uint8_t(sourceColor >> 16), uint8_t(sourceColor >> 8), uint8_t(sourceColor)};
    const uint8_t to[3] = {uint8_t(replacementColor >> 16), uint8_t(replacementColor >> 8), uint8_t(replacementColor)};
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Only an exact match counts, and alpha is kept. The bytes are premultiplied, so
        // half-transparent red is stored near 128 and does not match 0xFF0000.
        if (std::memcmp(rgba.data() + i, from, 3) == 0) std::memcpy(rgba.data() + i, to, 3);
    }
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(source->width(), source->height(), rgba.data(), source->width() * 4,
                                  kRGBAPremultipliedLast));
}

std::vector<UIImagePtr> PPImageUtils::parseGIFDataToImageArray(std::string_view data) {
    std::vector<UIImagePtr> images;
    const CGImageSourceRef source = CGImageSourceCreateWithData(std::string(data));
    for (size_t i = 0; i < CGImageSourceGetCount(source); ++i) {
        // A frame without an image is left out and later ones move up, so an index here may differ
        // from the frame's number in the GIF.
        if (UIImagePtr image = UIImage::imageWithCGImage(source->createImageAtIndex(i))) images.push_back(image);
    }
    return images;
}

std::vector<UIImagePtr> PPImageUtils::parseGIFToImageArray(const std::filesystem::path& path) {
    const auto data = dataWithContentsOfFile(path);
    return data ? parseGIFDataToImageArray(*data) : std::vector<UIImagePtr>();
}

std::string PPImageUtils::cachePNGData(const UIImagePtr& image) {
    // The empty string for a missing image is what splitGIFData takes as a frame to skip.
    return image ? encodePNG(image->uprightCGImage(), true) : std::string();
}

size_t PPImageUtils::parseGIFData(std::string_view data, const std::filesystem::path& folder) {
    // Only the count of written files gets through; a caller that needs the status or the write
    // error has to use splitGIFData.
    return splitGIFData(data, folder, GifReadLimits::general()).written;
}

// Reads the animation first, then writes its frames one by one as PNG files into `folder`. Files
// written before a stop or an error stay there.
PPImageUtils::GIFSplit PPImageUtils::splitGIFData(std::string_view data, const std::filesystem::path& folder,
                                                  const GifReadLimits& limits,
                                                  const std::function<bool(size_t, size_t)>& keepGoing) {
    GIFSplit split;
    const GifReadResult read = GifAnimation::read(data, limits);
    // Filled in before the animation is checked, so a caller can see the reason and the sizes even
    // when nothing was decoded.
    split.status = read.status;
    split.width = read.width;
    split.height = read.height;
    split.decodedBytes = read.decodedBytes;
    if (!read.animation) return split;
    split.frameCount = read.animation->frameCount();
    for (size_t i = 0; i < split.frameCount; ++i) {
        // Asked before each frame with the files written so far and the total; an empty callback
        // means go on to the end.
        if (keepGoing && !keepGoing(split.written, split.frameCount)) {
            split.stopped = true;
            break;
        }
        const std::string png = cachePNGData(UIImage::imageWithCGImage(read.animation->frameImage(i)));
        if (png.empty()) continue;  // a frame that does not decode leaves a gap
        // Named by frame number, not by count: if frame 1 of 3 does not decode, 0.png and 2.png
        // are written and `written` is 2.
        split.writeError = writeDataAtomically(folder / (std::to_string(i) + ".png"), png);
        if (split.writeError) break;
        ++split.written;
    }
    return split;
}

size_t PPImageUtils::parseGIF(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto data = dataWithContentsOfFile(path);
    return data ? parseGIFData(*data, folder) : 0;
}

size_t PPImageUtils::createGif(const std::filesystem::path& outputPath, const std::vector<std::string>& imagePaths,
                               double intervalSeconds, int loopCount) {
    if (imagePaths.empty()) return 0;
    const CGImageDestinationRef destination =
        CGImageDestinationCreateWithURL(outputPath, kUTTypeGIF, imagePaths.size());
    if (!destination) return 0;
    CGImageDestinationProperties properties;
    // In a GIF a loop count of 0 means repeat without end.
    properties.gifLoopCount = loopCount;
    destination->setProperties(properties);
    // The platform stores the interval as a single-precision number.
    const CGImageDestinationFrameProperties frameProperties{static_cast<double>(static_cast<float>(intervalSeconds))};
    size_t added = 0;
    for (const std::string& path : imagePaths) {
        const UIImagePtr image = UIImage::imageWithContentsOfFile(path);
        // Unreadable images are skipped, so the returned count can be lower than the number of
        // paths.
        if (!image) continue;
        destination->addImage(image->uprightCGImage(), frameProperties);
        ++added;
    }
    // Images added to a file that could not be completed do not count.
    return destination->finalize() ? added : 0;
}

std::optional<std::string> PPImageUtils::contentTypeWithImageData(std::string_view data) {
    if (data.empty()) return std::nullopt;
    // char may be signed, in which case 0xFF would be -1 and match none of the cases without the
    // cast.
    switch (static_cast<uint8_t>(data[0])) {
        case 0xFF: return "jpeg";
        case 0x89: return "png";
        case 0x47: return "gif";
        // TIFF files begin with "II" or "MM" depending on their byte order, hence two letters.
        case 0x49:
        case 0x4D: return "tiff";
        case 0x52:
            // Other formats, WAV among them, start with "RIFF" as well, so bytes 8 to 11 must also
            // name the type. The length is tested first to keep substr within the data.
            if (data.size() >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP") return "webp";
            return std::nullopt;
        default: return std::nullopt;
    }
}

// The points count from the frame's corner, not the view's: with a frame at (50, 50), the point
// (10, 10) shows at (60, 60). Each call adds another image view and removes none.
void PPImageUtils::drawLineInView(const std::shared_ptr<UIView>& view, CGRect frame, CGPoint startPoint,
                                  CGPoint endPoint, const UIColorPtr& color, double lineWidth) {
    if (!view) return;
    const auto imageView = std::make_shared<UIImageView>(frame);
    imageView->setImage(drawnImage(frame.size, [&](CGContext& context) {
        // A square cap lengthens the line by half its width at both ends: 2 more on each side for
        // a width of 4.
        context.setLineCap(kCGLineCapSquare);
        context.setLineWidth(lineWidth);
        context.setStrokeColor(colorOf(color));
        context.setShouldAntialias(false);
        context.beginPath();
        context.moveToPoint(startPoint.x, startPoint.y);
        context.addLineToPoint(endPoint.x, endPoint.y);
        context.strokePath();
    }));
    view->addSubview(imageView);
}

std::shared_ptr<UIImageView> PPImageUtils::setBgImage(const std::shared_ptr<UIView>& view, const UIImagePtr& image) {
    if (!view) return nullptr;
    // Takes the view's size as it is now, so call this once the view has been laid out.
    const auto imageView = std::make_shared<UIImageView>(view->bounds());
    // With zero insets there are no fixed borders, so the whole image stretches.
    imageView->setImage(image ? image->resizableImageWithCapInsets(UIEdgeInsets{}, UIImageResizingModeStretch)
                              : nullptr);
    view->addSubview(imageView);
    // Clipping is set on the view itself and so applies to its other subviews as well.
    view->setClipsToBounds(true);
    return imageView;
}

UIImagePtr PPImageUtils::adjustImage(const UIImagePtr& image) {
    if (image && UIScreen::mainScreen()->bounds().size.width > 760) return scaleImage(image, image->size());
    return image;
}

UIImagePtr PPImageUtils::imageWithSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    return imageWithImageBuffer(CMSampleBufferGetImageBuffer(sampleBuffer));
}

CGImageRef PPImageUtils::imageFromSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    const UIImagePtr image = imageWithSampleBuffer(sampleBuffer);
    return image ? image->CGImage() : nullptr;
}

UIImagePtr PPImageUtils::thumbnailImageForVideo(const std::string& videoPath, double timeSeconds) {
    const auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(AVURLAsset::URLAssetWithURL(videoPath));
    // Applies the track's rotation, so that a video recorded on a turned device gives an upright
    // picture.
    generator->setAppliesPreferredTrackTransform(true);
    NSErrorPtr error;
    const CVPixelBufferRef frame =
        generator->copyPixelBufferAtTime(CMTimeMake(static_cast<CMTimeValue>(timeSeconds), 60), nullptr, &error);
    const CGImageRef image = frame ? CGImage::createWithPixelBuffer(frame) : nullptr;
    if (!image) {
        std::fprintf(stderr, "thumbnailImageGenerationError %s\n", error ? error->localizedDescription().c_str() : "");
        return nullptr;
    }
    return UIImage::imageWithCGImage(image);
}

// Writes a QuickTime movie that shows one image for `duration` by appending the same buffer again
// and again. The calling thread is held while frames are appended. completion gets the path, or an
// empty path and an error.
void PPImageUtils::createVideoWithImage(const UIImagePtr& image, const std::string& outputPath, CGSize size,
                                        CMTime duration, int fps, VideoCompletion completion) {
    auto fail = [&](NSErrorPtr error) {
        // Some failures bring no error of their own; this one stands in, so completion always gets
        // one here.
        if (!error) error = NSError::make("AVFoundationErrorDomain", AVErrorExportFailed, "The movie could not be written.");
        if (completion) completion(std::string(), error);
    };
    NSErrorPtr error;
    const auto writer = AVAssetWriter::assetWriterWithURL(outputPath, AVFileTypeQuickTimeMovie, &error);
    const CGImageRef pixels = image ? image->uprightCGImage() : nullptr;
    if (!writer || !pixels) return fail(error);
    AVOutputSettings settings = {{AVVideoCodecKey, AVVideoCodecTypeH264},
                                 {AVVideoWidthKey, static_cast<int>(size.width)},
                                 {AVVideoHeightKey, static_cast<int>(size.height)}};
    const auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
    input->setExpectsMediaDataInRealTime(true);
    const auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, AVOutputSettings{{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32ARGB}});
    if (!writer->canAddInput(input)) return fail(nullptr);
    // The order is fixed by AVAssetWriter: inputs are added before writing starts, and a session
    // is opened before the first frame.
    writer->addInput(input);
    if (!writer->startWriting()) return fail(writer->error());
    writer->startSessionAtSourceTime(kCMTimeZero);

    const CVPixelBufferRef buffer = pixelBufferFromCGImage(pixels);
    const double stepSeconds = static_cast<float>(1.0 / (fps < 1 ? 30 : fps));
    // With 30 fps and a timescale of 600 a step is 20 ticks, so 2 seconds (1200 ticks) take 60
    // frames, at 0, 20 and so on to 1180.
    CMTime step = CMTimeMakeWithSeconds(stepSeconds, duration.timescale);
    // A timescale too coarse for one step would never advance the clock.
    if (step.value <= 0) step = CMTimeMakeWithSeconds(stepSeconds, 600000);
    // At an extremely high fps even the fine timescale may give nothing; a single tick still lets
    // the loop end.
    if (step.value <= 0) step = CMTimeMake(1, 600000);
    const auto sleepTime = std::chrono::microseconds(static_cast<int64_t>(stepSeconds * 1e6));
    CMTime current = kCMTimeZero;
    bool appended = true;
    while (buffer && writer->status() == AVAssetWriterStatus::Writing) {
        // Waits about one frame's length and returns to the status test, so a writer that fails
        // meanwhile ends the wait.
        if (!input->isReadyForMoreMediaData()) {
            std::this_thread::sleep_for(sleepTime);
            continue;
        }
        // A frame that would start exactly at the end is not added; a zero duration adds none.
        if (CMTimeCompare(current, duration) >= 0) break;
        if (!adaptor->appendPixelBuffer(buffer, current)) {
            appended = false;
            break;
        }
        current = CMTimeAdd(current, step);
    }
    input->markAsFinished();
    if (!buffer || !appended || writer->status() != AVAssetWriterStatus::Writing) {
        // The error is fetched before cancelWriting changes the writer's state.
        const NSErrorPtr writerError = writer->error();
        writer->cancelWriting();
        return fail(writerError);
    }
    // The handler may run after this method has returned, so it captures the writer, path and
    // callback by value to keep them alive.
    writer->finishWritingWithCompletionHandler([writer, outputPath, completion] {
        if (!completion) return;
        if (writer->status() == AVAssetWriterStatus::Completed) {
            completion(outputPath, nullptr);
        } else {
            completion(std::string(), writer->error());
        }
    });
}
