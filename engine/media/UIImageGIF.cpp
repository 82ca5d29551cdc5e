/*
 * Loads GIFs as animated images, writes single images to disk, and makes changed copies of images:
 * turned upright, faded, blurred or masked. Loading from the bundle or by URL reads the file's
 * bytes and passes them to imageWithGIFData, which decodes the frames and adds up their delays.
 * The save overloads narrow down to the one saveToURL that takes a type identifier and talks to
 * the image destination. The drawing operations render into a fresh bitmap and leave their input
 * untouched. No state is kept between calls, and failure shows as a null image or false.
 */
#include "engine/media/UIImageGIF.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UTType.h"
#include "platform/graphics/vImageConvolution.h"

namespace {

// Stands in for a delay that is absent or too short, and sizes the loop when no frame could be
// decoded.
constexpr double kDefaultFrameDelaySeconds = 0.1;

// An empty path means the bundle lookup found nothing. It gives null, like an unreadable file, so
// GIFName can go on to its last fallback.
UIImagePtr imageFromGIFFile(const std::string& path) {
    if (path.empty()) return nullptr;
    const auto data = dataWithContentsOfFile(path);
    return data ? UIImageGIF::imageWithGIFData(*data) : nullptr;
}

}  // namespace

// Both layouts take four bytes per pixel with the alpha or unused byte first, so bytesPerRow must
// be at least width * 4 even without alpha. Alpha has to be premultiplied because bitmap contexts
// do not draw into straight alpha. The null data pointer leaves the pixel memory to the context.
CGContextRef createBitmapContext(size_t width, size_t height, size_t bytesPerRow, bool hasAlpha) {
    const CGBitmapInfo info = hasAlpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst;
    return CGBitmapContextCreate(nullptr, width, height, 8, bytesPerRow, CGColorSpaceCreateDeviceRGB(), info);
}

UIImagePtr UIImageGIF::imageWithGIFData(std::string_view data) {
    if (data.empty()) return nullptr;
    const CGImageSourceRef source = CGImageSourceCreateWithData(std::string(data));
    if (!source) return nullptr;
    const size_t count = source->count();
    // A single frame needs no animation, and a count of 0 also goes to the general image decoder,
    // which gets its own try at the bytes.
    if (count <= 1) return UIImage::imageWithData(data);
    std::vector<UIImagePtr> frames;
    double durationSeconds = 0;
    const double scale = UIGraphicsMainScreenScale();
    for (size_t i = 0; i < count; ++i) {
        const CGImageRef frame = source->createImageAtIndex(i);
        // A frame that fails to decode is dropped together with its delay, so the total covers
        // just the frames that are kept.
        if (!frame) continue;
        // Only the sum survives: delays of 0.1 and 0.3 become one loop of 0.4 seconds, without a
        // record of which frame had which.
        durationSeconds += sd_frameDurationAtIndex(i, source);
        frames.push_back(UIImage::imageWithCGImage(frame, scale, UIImageOrientationUp));
    }
    // sd_frameDurationAtIndex never returns less than 0.011, so the sum is 0 only when no frame
    // was decoded.
    if (durationSeconds == 0) durationSeconds = kDefaultFrameDelaySeconds * static_cast<double>(count);
    return UIImage::animatedImageWithImages(std::move(frames), durationSeconds);
}

// Gives one frame's delay in seconds. The unclamped value wins whenever it is present, even if it
// is 0; the plain delay is read only in its absence. Without a source, properties or either value
// the default stays. The floor comes last and so applies to both: 0.02 is kept, while 0.01 and 0
// become 0.1.
double UIImageGIF::sd_frameDurationAtIndex(size_t index, const CGImageSourceRef& source) {
    double delay = kDefaultFrameDelaySeconds;
    const auto properties = source ? source->propertiesAtIndex(index) : std::nullopt;
    if (properties) {
        if (properties->gifUnclampedDelayTime) {
            delay = *properties->gifUnclampedDelayTime;
        } else if (properties->gifDelayTime) {
            delay = *properties->gifDelayTime;
        }
    }
    // Browsers treat very short delays as "as fast as possible"; so does the platform.
    if (delay < 0.011) delay = kDefaultFrameDelaySeconds;
    return delay;
}

UIImagePtr UIImageGIF::imageWithGIFNamed(const std::string& name) {
    return GIFName(name, static_cast<long>(UIGraphicsMainScreenScale()));
}

// Tries the file for the given scale, then a neighbouring scale, then the name without a suffix.
// The first path found is the only one decoded: if that file gives no image, the search goes
// straight to imageNamed, not to the remaining GIF names.
UIImagePtr UIImageGIF::GIFName(const std::string& name, long scale) {
    NSBundle& bundle = NSBundle::mainBundle();
    std::string path = bundle.pathForResource(name + "@" + std::to_string(scale) + "x", "gif");
    if (path.empty()) {
        // Scales stop at 3, so 1 looks at 2, 2 looks at 3, and 3 steps back to 2.
        const long neighbour = scale + 1 > 3 ? scale - 1 : scale + 1;
        path = bundle.pathForResource(name + "@" + std::to_string(neighbour) + "x", "gif");
    }
    if (path.empty()) path = bundle.pathForResource(name, "gif");
    if (UIImagePtr image = imageFromGIFFile(path)) return image;
    return UIImage::imageNamed(name);
}

// Reading and decoding run on a background queue, and the block is then called on the main queue,
// with null if the file could not be read or decoded. For a URL of another kind the method returns
// at once and the block is not called.
void UIImageGIF::imageWithGIFUrl(const std::string& url, std::function<void(UIImagePtr)> block) {
    std::filesystem::path path;
    if (url.rfind("file://", 0) == 0) {
        path = url.substr(7);
    } else if (!url.empty() && url.front() == '/') {
        path = url;
    } else {
        return;  // not a URL this system can load
    }
    // The path and block are captured by value because the work outlives this call.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [path, block = std::move(block)] {
        const auto data = dataWithContentsOfFile(path);
        UIImagePtr image = data ? imageWithGIFData(*data) : nullptr;
        dispatch_async(dispatch_get_main_queue(), [image, block] {
            if (block) block(image);
        });
    });
}

// The other save overloads end here. Without a type identifier the file is a PNG.
bool UIImageGIF::saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL,
                           const std::optional<std::string>& uti, const UIColorPtr& backgroundFillColor) {
    if (fileURL.empty() || !image || !image->CGImage()) return false;
    const CGImageDestinationRef destination =
        CGImageDestinationCreateWithURL(fileURL, uti.value_or(kUTTypePNG), 1);
    if (!destination) return false;
    CGImageDestinationProperties properties;
    properties.lossyCompressionQuality = 1.0;
    // The fill colour matters for formats that cannot store alpha, where transparent parts need
    // something behind them.
    if (backgroundFillColor) properties.backgroundColor = backgroundFillColor->CGColor();
    destination->setProperties(properties);
    destination->addImage(image->CGImage());
    // The file is complete only once finalize succeeds, so its result is the result of the save.
    return destination->finalize();
}

bool UIImageGIF::saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL, int type,
                           const UIColorPtr& backgroundFillColor) {
    // utiForType returns a string, which selects the overload above rather than this one again.
    return saveToURL(image, fileURL, utiForType(type), backgroundFillColor);
}

bool UIImageGIF::saveToURL(const UIImagePtr& image, const std::filesystem::path& fileURL) {
    return saveToURL(image, fileURL, std::nullopt, nullptr);
}

bool UIImageGIF::saveToPath(const UIImagePtr& image, const std::filesystem::path& path,
                            const std::optional<std::string>& uti, const UIColorPtr& backgroundFillColor) {
    if (path.empty()) return false;
    return saveToURL(image, path, uti, backgroundFillColor);
}

bool UIImageGIF::saveToPath(const UIImagePtr& image, const std::filesystem::path& path, int type,
                            const UIColorPtr& backgroundFillColor) {
    if (path.empty()) return false;
    return saveToURL(image, path, type, backgroundFillColor);
}

bool UIImageGIF::saveToPath(const UIImagePtr& image, const std::filesystem::path& path) {
    return saveToPath(image, path, kImageTypePNG, nullptr);
}

std::string UIImageGIF::utiForType(int type) {
    switch (type) {
        case kImageTypeJPEG: return kUTTypeJPEG;
        case kImageTypeGIF: return kUTTypeGIF;
        case kImageTypeBMP: return kUTTypeBMP;
        case kImageTypeTIFF: return kUTTypeTIFF;
        // PNG and any unknown number share this branch, so a save by type always has a format.
        default: return kUTTypePNG;
    }
}

// Turns the empty string of an unknown type into nullopt, so a caller cannot append an empty
// extension by mistake.
std::optional<std::string> UIImageGIF::extensionForUTI(const std::string& uti) {
    std::string extension = UTTypePreferredFilenameExtension(uti);
    if (extension.empty()) return std::nullopt;
    return extension;
}

// Lets drawInRect apply the orientation while drawing, and keeps the image's scale and
// transparency. An image that is already upright is returned as it is, not copied. The result must
// be fetched before the context is ended, since ending it removes the current context.
UIImagePtr UIImageGIF::normalizedImage(const UIImagePtr& image) {
    if (!image || image->imageOrientation() == UIImageOrientationUp) return image;
    const CGSize size = image->size();
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    UIImagePtr upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return upright;
}

// Does the turn by hand with a transform, where normalizedImage leaves it to drawInRect. The first
// switch undoes the rotation and the second the mirroring; w and h are the displayed size.
UIImagePtr UIImageGIF::fixOrientation(const UIImagePtr& image) {
    if (!image || image->imageOrientation() == UIImageOrientationUp || !image->CGImage()) return image;
    const double w = image->size().width, h = image->size().height;
    CGAffineTransform transform = CGAffineTransformIdentity;
    // Each call puts its step in front of the earlier ones, so points are rotated first and then
    // shifted back into view. For Down with w = 4 and h = 2, the corner (4, 2) turns to (-4, -2)
    // and the shift brings it to (0, 0).
    switch (image->imageOrientation()) {
        case UIImageOrientationDown:
        case UIImageOrientationDownMirrored:
            transform = CGAffineTransformTranslate(transform, w, h);
            transform = CGAffineTransformRotate(transform, M_PI);
            break;
        case UIImageOrientationLeft:
        case UIImageOrientationLeftMirrored:
            transform = CGAffineTransformTranslate(transform, w, 0);
            transform = CGAffineTransformRotate(transform, M_PI_2);
            break;
        case UIImageOrientationRight:
        case UIImageOrientationRightMirrored:
            transform = CGAffineTransformTranslate(transform, 0, h);
            transform = CGAffineTransformRotate(transform, -M_PI_2);
            break;
        default:
            break;
    }
    // The flip is added last and so acts first, on the image before it is turned. That is why the
    // sideways cases shift by h, the width of the stored pixels: with h = 4, x = 1 lands on 3.
    switch (image->imageOrientation()) {
        case UIImageOrientationUpMirrored:
        case UIImageOrientationDownMirrored:
            transform = CGAffineTransformTranslate(transform, w, 0);
            transform = CGAffineTransformScale(transform, -1, 1);
            break;
        case UIImageOrientationLeftMirrored:
        case UIImageOrientationRightMirrored:
            transform = CGAffineTransformTranslate(transform, h, 0);
            transform = CGAffineTransformScale(transform, -1, 1);
            break;
        default:
            break;
    }
    const auto width = static_cast<size_t>(w), height = static_cast<size_t>(h);
    const CGImageRef pixels = image->CGImage();
    const CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, width * 4,
                                                       CGColorSpaceCreateDeviceRGB(), pixels->bitmapInfo());
    if (!context) return nullptr;
    context->concatCTM(transform);
    // Quarter-turned pixels are stored with their sides exchanged. An image shown as 2 by 4 is
    // drawn into a 4 by 2 rectangle, which the transform then turns to fill the 2 by 4 bitmap.
    const bool sideways = image->imageOrientation() == UIImageOrientationLeft ||
                          image->imageOrientation() == UIImageOrientationLeftMirrored ||
                          image->imageOrientation() == UIImageOrientationRight ||
                          image->imageOrientation() == UIImageOrientationRightMirrored;
    context->drawImage(sideways ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h), pixels);
    return UIImage::imageWithCGImage(context->makeImage());
}

UIColorPtr UIImageGIF::colorAtPixel(const UIImagePtr& image, CGPoint point) {
    if (!image || !image->CGImage()) return nullptr;
    const CGSize size = image->size();
    // The right and bottom edges do not count as inside: with a width of 10, x = 9.5 is accepted
    // and x = 10 gives null.
    if (!CGRectContainsPoint(CGRectMake(0, 0, size.width, size.height), point)) return nullptr;
    const double x = std::trunc(point.x), y = std::trunc(point.y);
    const double width = std::trunc(size.width), height = std::trunc(size.height);
    uint8_t rgba[4] = {0, 0, 0, 0};
    // The context draws straight into the four bytes of rgba, in the order red, green, blue,
    // alpha, and everything outside its single pixel is clipped away.
    const CGContextRef context = CGBitmapContextCreate(rgba, 1, 1, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                                       kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    if (!context) return nullptr;
    context->setBlendMode(kCGBlendModeCopy);
    // The point's row (y from the top) onto the context's only pixel: the
    // image spans y-up [y + 1 - height, y + 1], so its row y covers [0, 1].
    context->translateCTM(-x, y + 1 - height);
    context->drawImage(CGRectMake(0, 0, width, height), image->uprightCGImage());
    context->data();  // writes the pixel back into rgba
    return UIColor::colorWithRed(rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0);
}

UIImagePtr UIImageGIF::imageByApplyingAlpha(const UIImagePtr& image, double alpha) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    // On the empty canvas multiply has nothing to darken, so only the alpha takes effect. It
    // scales existing transparency: a pixel at 0.5 drawn with alpha 0.5 ends at 0.25.
    image->drawInRect(CGRectMake(0, 0, size.width, size.height), kCGBlendModeMultiply, alpha);
    UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

UIImagePtr UIImageGIF::gaussianBlurWithBias(const UIImagePtr& image, int bias) {
    if (!image || !image->CGImage()) return nullptr;
    const auto width = static_cast<size_t>(image->size().width);
    const auto height = static_cast<size_t>(image->size().height);
    const CGImageAlphaInfo alphaInfo = image->CGImage()->alphaInfo();
    const bool hasAlpha = alphaInfo == kCGImageAlphaPremultipliedLast || alphaInfo == kCGImageAlphaPremultipliedFirst ||
                          alphaInfo == kCGImageAlphaLast || alphaInfo == kCGImageAlphaFirst;
    const CGContextRef context = createBitmapContext(width, height, width * 4, hasAlpha);
    if (!context) return nullptr;
    context->drawImage(CGRectMake(0, 0, double(width), double(height)), image->uprightCGImage());
    // The outer product of 1 4 6 4 1 with itself. Its entries add up to 256, the divisor passed
    // below, so with a bias of 0 a flat area keeps its value. Change the weights and the divisor
    // together.
    static const int16_t kernel[25] = {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6,
                                       4, 16, 24, 16, 4, 1, 4, 6, 4, 1};
    auto* pixels = static_cast<uint8_t*>(context->data());
    // The convolution needs a separate destination, because each output pixel still reads the
    // unblurred neighbours around it.
    std::vector<uint8_t> blurred(width * height * 4);
    // The buffer's fields run data, height, width, row bytes, with height before width.
    const vImage_Buffer source{pixels, height, width, width * 4};
    const vImage_Buffer destination{blurred.data(), height, width, width * 4};
    // The copy flag keeps source pixels where the 5 by 5 kernel would reach past the image, so a
    // border two pixels wide stays unblurred.
    if (vImageConvolveWithBias_ARGB8888(&source, &destination, kernel, 5, 5, 256, bias, kvImageCopyInPlace) !=
        kvImageNoError) {
        return nullptr;
    }
    // The context keeps its own copy of layouts it cannot draw in place, so the
    // result is made from the convolved bytes in the context's layout.
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(width, height, blurred.data(), width * 4, context->bitmapInfo()));
}

UIImagePtr UIImageGIF::maskWithImage(const UIImagePtr& image, const UIImagePtr& mask) {
    if (!image || !mask || !image->CGImage() || !mask->CGImage()) return nullptr;
    const CGImageRef pixels = image->CGImage();
    // Sized by the stored pixels, not by the displayed size, so no resolution is lost on images
    // with a scale above 1.
    const CGContextRef context = CGBitmapContextCreate(nullptr, pixels->width(), pixels->height(), 8,
                                                       pixels->width() * 4, CGColorSpaceCreateDeviceRGB(),
                                                       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    context->setShouldAntialias(true);
    context->setInterpolationQuality(kCGInterpolationHigh);
    const CGRect area = CGRectMake(0, 0, double(pixels->width()), double(pixels->height()));
    // The mask is stretched over the whole area whatever its own size. It must be set before
    // drawing, since a clip affects only what is drawn afterwards.
    context->clipToMask(area, mask->uprightCGImage());
    context->drawImage(area, pixels);
    // The pixels were drawn in their stored position, so the source's scale and orientation are
    // passed on for the result to display the same way.
    return UIImage::imageWithCGImage(context->makeImage(), image->scale(), image->imageOrientation());
}
