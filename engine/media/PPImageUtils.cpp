#include "engine/media/PPImageUtils.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UTType.h"
#include "platform/media/CVPixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr CGBitmapInfo kRGBAPremultipliedLast = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;

CGColor colorOf(const UIColorPtr& color) { return color ? color->CGColor() : CGColor{0, 0, 0, 0}; }

// Runs `draw` in a scale-1, transparent image context of `size` and returns its image.
template <typename Draw>
UIImagePtr drawnImage(CGSize size, Draw&& draw) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    if (const CGContextRef context = UIGraphicsGetCurrentContext()) draw(*context);
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// A premultiplied BGRA pixel of `image`, the image's bottom-left corner at the
// bottom-left of an extent `extentHeight` pixels tall; transparent outside.
inline const uint8_t* alignedPixel(const CGImageRef& image, size_t x, size_t yFromTop, size_t extentHeight) {
    static const uint8_t transparent[4] = {0, 0, 0, 0};
    if (!image || x >= image->width()) return transparent;
    const size_t yFromBottom = extentHeight - 1 - yFromTop;
    if (yFromBottom >= image->height()) return transparent;
    const size_t row = image->height() - 1 - yFromBottom;
    return image->data() + row * image->bytesPerRow() + x * 4;
}

// Combines, pixel by pixel over an extent, up to three aligned images into one.
template <typename Combine>
UIImagePtr composite(size_t width, size_t height, Combine&& combine) {
    if (width == 0 || height == 0) return nullptr;
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) combine(x, y, pixels.data() + (y * width + x) * 4);
    }
    return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, height, std::move(pixels)));
}

// The blend-with-mask weight of a mask pixel: its premultiplied luminance.
inline double maskWeight(const uint8_t* pixel) {
    return (0.2126 * pixel[2] + 0.7152 * pixel[1] + 0.0722 * pixel[0]) / 255.0;
}

// Core Image's blend with mask: input where the mask is bright, background where it is dark.
UIImagePtr blendWithMask(const CGImageRef& input, const CGImageRef& background, const CGImageRef& mask,
                         size_t width, size_t height) {
    return composite(width, height, [&](size_t x, size_t y, uint8_t* out) {
        const uint8_t* in = alignedPixel(input, x, y, height);
        const uint8_t* under = alignedPixel(background, x, y, height);
        const double weight = maskWeight(alignedPixel(mask, x, y, height));
        for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<uint8_t>(std::lround(in[c] * weight + under[c] * (1 - weight)));
        }
    });
}

CGImageRef solidImage(size_t width, size_t height, CGColor color) {
    const uint8_t alpha = static_cast<uint8_t>(std::lround(std::clamp(color.alpha, 0.0, 1.0) * 255));
    auto premultiplied = [&](double component) {
        return static_cast<uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * alpha));
    };
    const uint8_t pixel[4] = {premultiplied(color.blue), premultiplied(color.green), premultiplied(color.red), alpha};
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(pixels.data() + i, pixel, 4);
    return CGImage::createWithBGRAPixels(width, height, std::move(pixels));
}

CGImageRef pixelsOf(const UIImagePtr& image) { return image ? image->uprightCGImage() : nullptr; }

}  // namespace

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
    const CGRect bounds =
        CGRectApplyAffineTransform({{0, 0}, size}, CGAffineTransformMakeRotation(radians));
    return drawnImage(bounds.size, [&](CGContext& context) {
        context.translateCTM(bounds.size.width / 2, bounds.size.height / 2);
        context.rotateCTM(radians);
        context.scaleCTM(1, -1);
        context.drawImage({{-size.width / 2, -size.height / 2}, size}, pixelsOf(image));
    });
}

UIImagePtr PPImageUtils::rotateImageByDegrees(const UIImagePtr& image, double degrees) {
    return rotateImageByRadians(image, degrees * M_PI / 180);
}

UIImagePtr PPImageUtils::scaleImage(const UIImagePtr& image, CGSize size) {
    if (!image) return nullptr;
    if (image->size() == size) return image;
    return drawnImage(size, [&](CGContext&) { image->drawInRect({{0, 0}, size}); });
}

UIImagePtr PPImageUtils::scaleImage(const UIImagePtr& image, double factor) {
    if (!image) return nullptr;
    return scaleImage(image, CGSizeMake(image->size().width * factor, image->size().height * factor));
}

UIImagePtr PPImageUtils::getTiledImage(const UIImagePtr& image, double scale, CGSize size) {
    if (!image) return nullptr;
    const CGSize tile = CGSizeMake(image->size().width * scale, image->size().height * scale);
    if (tile.width <= 0 || tile.height <= 0) return nullptr;
    return drawnImage(size, [&](CGContext&) {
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

UIImagePtr PPImageUtils::createRectWithColor(const UIColorPtr& color, CGSize size, CGRect rect) {
    return drawnImage(size, [&](CGContext& context) {
        context.setFillColor(colorOf(color));
        context.fillRect(rect);
    });
}

UIImagePtr PPImageUtils::imageFromImage(const UIImagePtr& image, CGRect rect) {
    if (!image || !image->CGImage()) return nullptr;
    return UIImage::imageWithCGImage(image->CGImage()->createWithImageInRect(rect));
}

UIImagePtr PPImageUtils::createLinearGradientImage(CGSize size, const std::vector<UIColorPtr>& colors, int direction) {
    std::vector<CGColor> components;
    for (const UIColorPtr& color : colors) components.push_back(colorOf(color));
    const CGGradientRef gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), components);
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

UIImagePtr PPImageUtils::partialImage(const UIImagePtr& image, double fraction, bool vertical, bool grayscaleRest) {
    const CGImageRef source = pixelsOf(image);
    if (!source) return nullptr;
    const size_t width = source->width(), height = source->height();
    std::vector<uint8_t> pixels = source->pixels();
    auto change = [&](size_t x, size_t y) {
        uint8_t* p = pixels.data() + (y * width + x) * 4;
        if (!grayscaleRest) {
            std::memset(p, 0, 4);
            return;
        }
        const auto grey = static_cast<uint8_t>(0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0]);
        p[0] = p[1] = p[2] = grey;
    };
    if (vertical) {
        const auto lastRow = static_cast<size_t>(std::clamp(std::floor((1 - fraction) * height), 0.0, double(height)));
        for (size_t y = 0; y < lastRow; ++y)
            for (size_t x = 0; x < width; ++x) change(x, y);
    } else {
        const auto firstColumn = static_cast<size_t>(std::clamp(std::floor(width * fraction), 0.0, double(width)));
        for (size_t y = 0; y < height; ++y)
            for (size_t x = firstColumn; x < width; ++x) change(x, y);
    }
    return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, height, std::move(pixels)), image->scale());
}

UIImagePtr PPImageUtils::overlayImage(const UIImagePtr& image, const UIImagePtr& background) {
    const CGImageRef top = pixelsOf(image), under = pixelsOf(background);
    if (!under) return nullptr;
    return composite(under->width(), under->height(), [&](size_t x, size_t y, uint8_t* out) {
        const uint8_t* source = alignedPixel(top, x, y, under->height());
        const uint8_t* destination = alignedPixel(under, x, y, under->height());
        const int rest = 255 - source[3];
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(source[c] + (destination[c] * rest + 127) / 255);
    });
}

UIImagePtr PPImageUtils::createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background, CGSize size) {
    if (!shape || !background) return nullptr;
    UIImagePtr scaledShape = shape, scaledBackground = background;
    if (background->size() != size) {
        scaledShape = scaleImage(shape, size);
        scaledBackground = scaleImage(background, size);
    }
    const CGImageRef mask = pixelsOf(scaledShape);
    if (!mask) return nullptr;
    return blendWithMask(nullptr, pixelsOf(scaledBackground), mask, mask->width(), mask->height());
}

UIImagePtr PPImageUtils::createCropShapeImage(const UIImagePtr& shape, const UIImagePtr& background) {
    return createCropShapeImage(shape, background, CGSizeMake(1024, 1024));
}

UIImagePtr PPImageUtils::invertAlphaImage(const UIImagePtr& mask, const UIColorPtr& color) {
    const CGImageRef background = pixelsOf(mask);
    if (!background) return nullptr;
    const CGImageRef fill = solidImage(background->width(), background->height(), colorOf(color));
    // Source out: the input where the background is transparent.
    return composite(background->width(), background->height(), [&](size_t x, size_t y, uint8_t* out) {
        const uint8_t* in = alignedPixel(fill, x, y, background->height());
        const int rest = 255 - alignedPixel(background, x, y, background->height())[3];
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((in[c] * rest + 127) / 255);
    });
}

UIImagePtr PPImageUtils::changeBtnImageColor(const UIImagePtr& image, const UIColorPtr& color) {
    const CGImageRef mask = pixelsOf(image);
    if (!mask) return nullptr;
    return blendWithMask(solidImage(mask->width(), mask->height(), colorOf(color)), nullptr, mask, mask->width(),
                         mask->height());
}

UIImagePtr PPImageUtils::imageByApplyingAlpha(double, const UIImagePtr& image, CGRect rect) {
    if (!image) return nullptr;
    const UIImagePtr shape = createRectWithColor(UIColor::whiteColor(), image->size(), rect);
    return createCropShapeImage(shape, image, image->size());
}

UIImagePtr PPImageUtils::imageWithImageBuffer(const CVPixelBufferRef& buffer) {
    if (!buffer) return nullptr;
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
    CVPixelBufferLockBaseAddress(buffer, 0);
    image->copyIntoPixelBuffer(buffer);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

CVPixelBufferRef PPImageUtils::newImagePixelBufferWithSize(CGSize size) {
    CVPixelBufferRef buffer;
    const double width = std::floor(size.width), height = std::floor(size.height);
    if (width < 1 || height < 1 ||
        CVPixelBufferCreate(static_cast<size_t>(width), static_cast<size_t>(height), kCVPixelFormatType_32BGRA,
                            &buffer) != kCVReturnSuccess) {
        std::fprintf(stderr, "FBO size: %f, %f\n", size.width, size.height);
        return nullptr;
    }
    buffer->clear();
    return buffer;
}

CGContextRef PPImageUtils::createRGBABitmapContext(const CGImageRef& image) {
    if (!image) {
        std::fprintf(stderr, "Context not created!\n");
        return nullptr;
    }
    CGContextRef context = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, image->width() * 4,
                                                 CGColorSpaceCreateDeviceRGB(), kRGBAPremultipliedLast);
    if (!context) std::fprintf(stderr, "Context not created!\n");
    return context;
}

std::vector<uint8_t> PPImageUtils::requestImagePixel(const UIImagePtr& image) {
    const CGImageRef pixels = pixelsOf(image);
    if (!pixels) return {};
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
    return std::vector<uint8_t>(bytes, bytes + width * height * 4);
}

std::string PPImageUtils::getPixelDataFromImage(const UIImagePtr& image) {
    const std::vector<uint8_t> pixels = requestImagePixel(image);
    return std::string(pixels.begin(), pixels.end());
}

UIImagePtr PPImageUtils::newImageFromPixelData(std::string_view bytes, size_t width, size_t height) {
    if (bytes.size() < width * height * 4) return nullptr;
    return newImageFromImagePixel(reinterpret_cast<const uint8_t*>(bytes.data()), width, height);
}

UIImagePtr PPImageUtils::newImageFromImagePixel(const uint8_t* pixels, size_t width, size_t height) {
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(width, height, pixels, width * 4, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big));
}

UIImagePtr PPImageUtils::replaceImageColor(const UIImagePtr& image, uint32_t sourceColor, uint32_t replacementColor) {
    const CGImageRef source = image ? image->CGImage() : nullptr;
    if (!source) return nullptr;
    std::vector<uint8_t> rgba(source->width() * source->height() * 4);
    source->copyPixels(rgba.data(), source->width() * 4, kRGBAPremultipliedLast);
    const uint8_t from[3] = {uint8_t(sourceColor >> 16), uint8_t(sourceColor >> 8), uint8_t(sourceColor)};
    const uint8_t to[3] = {uint8_t(replacementColor >> 16), uint8_t(replacementColor >> 8), uint8_t(replacementColor)};
    for (size_t i = 0; i < rgba.size(); i += 4) {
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
        if (UIImagePtr image = UIImage::imageWithCGImage(source->createImageAtIndex(i))) images.push_back(image);
    }
    return images;
}

std::vector<UIImagePtr> PPImageUtils::parseGIFToImageArray(const std::filesystem::path& path) {
    const auto data = dataWithContentsOfFile(path);
    return data ? parseGIFDataToImageArray(*data) : std::vector<UIImagePtr>();
}

size_t PPImageUtils::parseGIFData(std::string_view data, const std::filesystem::path& folder) {
    const CGImageSourceRef source = CGImageSourceCreateWithData(std::string(data));
    size_t written = 0;
    for (size_t i = 0; i < CGImageSourceGetCount(source); ++i) {
        const std::string png = UIImagePNGRepresentation(UIImage::imageWithCGImage(source->createImageAtIndex(i)));
        if (png.empty()) continue;  // a frame that does not decode leaves a gap
        if (!writeDataAtomically(folder / (std::to_string(i) + ".png"), png)) ++written;
    }
    return written;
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
    properties.gifLoopCount = loopCount;
    destination->setProperties(properties);
    // The platform stores the interval as a single-precision number.
    const CGImageDestinationFrameProperties frameProperties{static_cast<double>(static_cast<float>(intervalSeconds))};
    size_t added = 0;
    for (const std::string& path : imagePaths) {
        const UIImagePtr image = UIImage::imageWithContentsOfFile(path);
        if (!image) continue;
        destination->addImage(image->uprightCGImage(), frameProperties);
        ++added;
    }
    return destination->finalize() ? added : 0;
}

std::optional<std::string> PPImageUtils::contentTypeWithImageData(std::string_view data) {
    if (data.empty()) return std::nullopt;
    switch (static_cast<uint8_t>(data[0])) {
        case 0xFF: return "jpeg";
        case 0x89: return "png";
        case 0x47: return "gif";
        case 0x49:
        case 0x4D: return "tiff";
        case 0x52:
            if (data.size() >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP") return "webp";
            return std::nullopt;
        default: return std::nullopt;
    }
}
