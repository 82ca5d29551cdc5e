/*
 * Loads, tags, turns and draws bitmap images. File, data and named loading all end in
 * imageWithCGImage, which checks its arguments and sets the basic fields; the methods that change
 * a flag copy the object, so an image already shared stays as it was. Drawing and encoding first
 * go through uprightCGImage, which applies the orientation to the pixels. Named images pass
 * through a process-wide cache guarded by a mutex, and drawing goes to the calling thread's
 * current context.
 */
#include "platform/graphics/UIImage.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// True for the four orientations that involve a quarter turn, where displayed width is stored
// height.
bool swapsSides(UIImageOrientation orientation) {
    return orientation == UIImageOrientationLeft || orientation == UIImageOrientationRight ||
           orientation == UIImageOrientationLeftMirrored || orientation == UIImageOrientationRightMirrored;
}

// The bundle file for a name and the scale its @Nx suffix gives.
std::pair<std::string, double> findNamedResource(std::string_view name) {
    const NSBundle& bundle = NSBundle::mainBundle();
    std::string base(name);
    std::vector<std::string> types = {"png", "jpg", "jpeg"};
    const size_t dot = base.rfind('.');
    // A dot with text after it fixes the type: "icon.jpg" tries only jpg. A trailing dot stays
    // part of the name and the default types apply.
    if (dot != std::string::npos && dot + 1 < base.size()) {
        types = {base.substr(dot + 1)};
        base = base.substr(0, dot);
    }
    // A fractional screen scale is cut to a whole number, so 2.5 looks for @2x first.
    const int screenScale = static_cast<int>(UIGraphicsMainScreenScale());
    std::vector<int> scales = {screenScale};
    for (int scale : {3, 2}) {
        if (scale != screenScale) scales.push_back(scale);
    }
    // Type is the outer loop, so a plain png wins over an @3x jpg of the same name.
    for (const std::string& type : types) {
        for (int scale : scales) {
            std::string path = bundle.pathForResource(base + "@" + std::to_string(scale) + "x", type);
            if (!path.empty()) return {path, static_cast<double>(scale)};
        }
        std::string path = bundle.pathForResource(base, type);
        if (!path.empty()) return {path, 1.0};
    }
    return {{}, 1.0};
}

}  // namespace

UIImagePtr UIImage::imageNamed(std::string_view name) {
    if (name.empty()) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, UIImagePtr, std::less<>> cache;
    {
        // The lock covers only the lookup, not the file read and decoding below, so a slow load
        // does not hold up other names. Two threads may therefore load the same name at once;
        // emplace then keeps the first entry stored.
        std::lock_guard lock(mutex);
        if (auto found = cache.find(name); found != cache.end()) return found->second;
    }
    const auto [path, scale] = findNamedResource(name);
    const auto data = path.empty() ? std::nullopt : dataWithContentsOfFile(path);
    UIImagePtr image = data ? imageWithData(*data, scale) : nullptr;
    if (!image) {
        // Cached too, so each missing name is logged once.
        std::fprintf(stderr, "missing bundle image \"%.*s\"\n", int(name.size()), name.data());
        image = missingImagePlaceholder();
    }
    {
        std::lock_guard lock(mutex);
        cache.emplace(std::string(name), image);
    }
    return image;
}

UIImagePtr UIImage::missingImagePlaceholder() {
    constexpr size_t kSide = 60;  // 30 points at scale 2
    std::vector<uint8_t> bgra(kSide * kSide * 4);
    for (size_t y = 0; y < kSide; ++y) {
        for (size_t x = 0; x < kSide; ++x) {
            uint8_t* p = &bgra[(y * kSide + x) * 4];
            // The two diagonals are x = y and x + y = 59; each is drawn 7 pixels wide along a row,
            // as differences of -3 to 3 pass.
            const bool cross = std::abs(int(x) - int(y)) < 4 || std::abs(int(x) + int(y) - int(kSide) + 1) < 4;
            const bool frame = x < 3 || y < 3 || x >= kSide - 3 || y >= kSide - 3;
            const uint8_t shade = cross || frame ? 0x20 : 0xFF;
            p[0] = shade;        // blue
            p[1] = cross || frame ? 0x20 : 0x00;
            p[2] = shade;        // red
            p[3] = 0xFF;
        }
    }
    // The constructor is private, which rules out std::make_shared; the object stays non-const
    // here until its fields are filled.
    auto image = std::shared_ptr<UIImage>(new UIImage());
    image->cgImage_ = CGImage::createWithBGRAPixels(kSide, kSide, std::move(bgra));
    image->scale_ = 2;
    image->missingPlaceholder_ = true;
    return image;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::filesystem::path& path) {
    const auto data = dataWithContentsOfFile(path);
    if (!data) return nullptr;
    // "name@2x.png" files carry their scale, as on the platform.
    double scale = 1;
    const std::string stem = path.stem().string();
    // The length test asks for at least one character before the suffix. "icon@3x" gives scale 3;
    // "icon@4x" and a bare "@2x" keep scale 1.
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
        const char digit = stem[stem.size() - 2];
        if (digit >= '2' && digit <= '3') scale = digit - '0';
    }
    return imageWithData(*data, scale);
}

UIImagePtr UIImage::imageWithData(std::string_view data, double scale) {
    const CGImageSourceRef source = CGImageSourceCreateWithData(std::string(data));
    if (!source) return nullptr;
    // If decoding the frame gives a null image, imageWithCGImage turns that into nil.
    return imageWithCGImage(source->createImageAtIndex(0), scale, UIImageOrientationUp);
}

UIImagePtr UIImage::imageWithCGImage(const CGImageRef& image, double scale, UIImageOrientation orientation) {
    if (!image) return nullptr;
    std::shared_ptr<UIImage> result(new UIImage());
    result->cgImage_ = image;
    // A zero or negative scale becomes 1, which keeps the divisions in size() valid.
    result->scale_ = scale > 0 ? scale : 1;
    result->orientation_ = (orientation >= UIImageOrientationUp && orientation <= UIImageOrientationRightMirrored)
                               ? orientation
                               : UIImageOrientationUp;
    return result;
}

UIImagePtr UIImage::animatedImageWithImages(std::vector<UIImagePtr> images, double durationSeconds) {
    if (images.empty() || !images.front()) return nullptr;
    // Copying the first frame gives the result its pixels, scale, orientation and flags, so size
    // and drawing work as for a still image. Only the first frame is checked for nil.
    std::shared_ptr<UIImage> result(new UIImage(*images.front()));
    result->images_ = std::move(images);
    result->durationSeconds_ = durationSeconds;
    return result;
}

CGSize UIImage::size() const {
    if (!cgImage_) return CGSizeZero;
    // For example, 120 x 60 stored pixels at scale 2 are 60 x 30 points, or 30 x 60 when the
    // orientation swaps the sides.
    const double width = cgImage_->width() / scale_;
    const double height = cgImage_->height() / scale_;
    return swapsSides(orientation_) ? CGSize{height, width} : CGSize{width, height};
}

UIImagePtr UIImage::resizableImageWithCapInsets(UIEdgeInsets capInsets, UIImageResizingMode mode) const {
    std::shared_ptr<UIImage> copy(new UIImage(*this));
    copy->capInsets_ = capInsets;
    copy->resizingMode_ = mode;
    return copy;
}

UIImagePtr UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    std::shared_ptr<UIImage> copy(new UIImage(*this));
    copy->renderingMode_ = mode;
    return copy;
}

CGImageRef UIImage::uprightCGImage() const {
    // An upright image is returned as stored, with no new pixel buffer.
    if (!cgImage_ || orientation_ == UIImageOrientationUp) return cgImage_;
    const size_t width = cgImage_->width();
    const size_t height = cgImage_->height();
    const bool swapped = swapsSides(orientation_);
    const size_t outWidth = swapped ? height : width;
    const size_t outHeight = swapped ? width : height;
    std::vector<uint8_t> pixels(outWidth * outHeight * 4);
    // Pixels move as whole 32-bit units, so channel order and alpha are untouched. The index y *
    // width + x below counts on rows of exactly width pixels.
    const auto* source = reinterpret_cast<const uint32_t*>(cgImage_->data());
    auto* out = reinterpret_cast<uint32_t*>(pixels.data());
    for (size_t v = 0; v < outHeight; ++v) {
        for (size_t u = 0; u < outWidth; ++u) {
            // Displayed (u, v) from stored (x, y), y down.
            size_t x = u, y = v;
            // Each case is the inverse mapping, from displayed to stored position, so every output
            // pixel is written once. For Right with 3 x 2 stored pixels, the output is 2 x 3:
            // displayed (0, 0) reads stored (0, 1) and displayed (1, 0) reads stored (0, 0), a
            // clockwise quarter turn.
            switch (orientation_) {
                case UIImageOrientationUp: break;
                case UIImageOrientationUpMirrored: x = width - 1 - u; break;
                case UIImageOrientationDown: x = width - 1 - u, y = height - 1 - v; break;
                case UIImageOrientationDownMirrored: y = height - 1 - v; break;
                case UIImageOrientationLeftMirrored: x = v, y = u; break;
                case UIImageOrientationRight: x = v, y = height - 1 - u; break;
                case UIImageOrientationRightMirrored: x = width - 1 - v, y = height - 1 - u; break;
                case UIImageOrientationLeft: x = width - 1 - v, y = u; break;
            }
            out[v * outWidth + u] = source[y * width + x];
        }
    }
    return CGImage::createWithBGRAPixels(outWidth, outHeight, std::move(pixels), cgImage_->alphaInfo());
}

void UIImage::drawInRect(CGRect rect) const { drawInRect(rect, kCGBlendModeNormal, 1.0); }

void UIImage::drawInRect(CGRect rect, CGBlendMode blendMode, double alpha) const {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    const CGImageRef upright = uprightCGImage();
    if (!context || !upright) return;
    // Saved so that the blend mode, alpha and flip below do not leak into the caller's later
    // drawing.
    context->saveGState();
    context->setBlendMode(blendMode);
    context->setAlpha(alpha);
    // UIKit space is y-down; CGContext::drawImage puts the top row at the
    // rectangle's maximum y, so flip about the rectangle.
    rect = CGRectStandardize(rect);
    // Translate before scale, so the flip turns about the rectangle's bottom edge. With y 10 and
    // height 20, the image's top row at local y 20 lands at 30 - 20 = 10, the rectangle's top.
    context->translateCTM(0, rect.origin.y + rect.size.height);
    context->scaleCTM(1, -1);
    context->drawImage({{rect.origin.x, 0}, rect.size}, upright);
    context->restoreGState();
}

void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

std::string UIImagePNGRepresentation(const UIImagePtr& image) {
    return image ? encodePNG(image->uprightCGImage()) : std::string();
}

std::string UIImageJPEGRepresentation(const UIImagePtr& image, double quality) {
    return image ? encodeJPEG(image->uprightCGImage(), quality) : std::string();
}
