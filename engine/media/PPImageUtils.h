#pragma once
// Stateless image helpers the tools share: drawing (flip, rotate, scale,
// tile, solid colours, rectangles, gradients), compositing (source-over, a
// background cut by a shape mask, an inverted mask, a recoloured icon),
// conversions between images, pixel buffers and raw pixel bytes, exact colour
// replacement, GIF splitting and writing, image-type sniffing, one frame of a
// video and a short movie made from one still.
//
// Drawing results come from scale-1 image contexts (one pixel a point,
// transparent at start). The compositing operations run the Core Image
// filters they are named after through a Core Image context with default
// options (blending in linear light): images are aligned at their bottom-left
// corners (Core Image's origin) and the result covers the named extent. All
// operations may run on any thread, except the two that add views (main
// thread); failures give nil, an empty result or 0, never an exception.
//
// Files are written through a temporary name and renamed into place. The
// GIF operations report how many frames were actually written, and 0 when
// the output could not be created or finalised.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/media/CMTime.h"

class CVPixelBuffer;
class UIView;
class UIImageView;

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
    // Adds an image view of `frame` showing a straight line (square caps, no
    // anti-aliasing) from start to end, in frame coordinates.
    static void drawLineInView(const std::shared_ptr<UIView>& view, CGRect frame, CGPoint startPoint,
                               CGPoint endPoint, const UIColorPtr& color, double lineWidth);
    // Adds an image view over the view's bounds showing the image stretched;
    // the view clips to its bounds.
    static std::shared_ptr<UIImageView> setBgImage(const std::shared_ptr<UIView>& view, const UIImagePtr& image);
    // Scaled to its own size on a screen wider than 760 points: the image itself either way.
    static UIImagePtr adjustImage(const UIImagePtr& image);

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
    static UIImagePtr imageWithSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    static CGImageRef imageFromSampleBuffer(const CMSampleBufferRef& sampleBuffer);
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
    // PNG data of the picture upright, compressed fast: for frame caches.
    static std::string cachePNGData(const UIImagePtr& image);
    // Writes frame i as "<i>.png" (cachePNGData); returns the number of files written.
    static size_t parseGIFData(std::string_view data, const std::filesystem::path& folder);
    // How one split ended: the reader's verdict (GifAnimation::read under
    // the limits; nothing is written unless it is ok), the frames read and
    // written, the first failed write (the split stops there) or a stop asked
    // for by keepGoing, which is called before each frame with the frames
    // written so far and the frame count.
    struct GIFSplit {
        GifReadStatus status = GifReadStatus::notGif;
        size_t width = 0, height = 0;  // as GifReadResult's
        size_t decodedBytes = 0;       // likewise
        size_t frameCount = 0;
        size_t written = 0;
        NSErrorPtr writeError;
        bool stopped = false;
    };
    static GIFSplit splitGIFData(std::string_view data, const std::filesystem::path& folder,
                                 const GifReadLimits& limits,
                                 const std::function<bool(size_t written, size_t count)>& keepGoing = {});
    static size_t parseGIF(const std::filesystem::path& path, const std::filesystem::path& folder);
    // Returns the number of frames written, 0 when nothing could be written.
    static size_t createGif(const std::filesystem::path& outputPath, const std::vector<std::string>& imagePaths,
                            double intervalSeconds, int loopCount);
    // "jpeg", "png", "gif", "tiff", "webp" or none.
    static std::optional<std::string> contentTypeWithImageData(std::string_view data);

    // The frame at `timeSeconds` (truncated to whole seconds, timescale 60),
    // upright; nil (logged) when it cannot be taken.
    static UIImagePtr thumbnailImageForVideo(const std::string& videoPath, double timeSeconds);
    // Called once when the movie is written or has failed: the output path
    // and no error, or an empty path and the writer's error.
    using VideoCompletion = std::function<void(const std::string& outputPath, const NSErrorPtr& error)>;
    // A QuickTime movie (H.264, size in whole pixels) showing the image at
    // 0, step, 2 step, ... below `duration`, step = 1 / fps seconds (fps below
    // 1 counts as 30). The step is expressed in the duration's timescale, or
    // in a finer one when that timescale cannot hold it. Blocks the calling
    // thread until every frame is handed to the writer; the completion comes
    // on a global queue.
    static void createVideoWithImage(const UIImagePtr& image, const std::string& outputPath, CGSize size,
                                     CMTime duration, int fps, VideoCompletion completion);
};
