#pragma once
// The platform image object: a CGImage with a scale (pixels per point) and an
// orientation, or an animated image (a list of images and a duration).
// Immutable, shared as UIImagePtr; nil is an empty pointer. Safe to read from
// any thread.
//
// Orientation follows the platform's numbering (0 up, 1 down, 2 left, 3 right,
// 4-7 the mirrored ones): the stored pixels are shown turned and mirrored so,
// and `size` is the displayed size in points. Drawing and the PNG and JPEG
// representations use the pixels as displayed.
//
// Named images come from the main bundle: "name" finds name@<screen scale>x,
// the other @2x / @3x variants, then the plain file, as .png or .jpg; "name.ext"
// looks for that type only. The scale comes from the @Nx suffix. Found images
// are kept for the life of the process, as the platform does. A name the
// bundle lacks is logged once (missing bundle image "name") and gives a
// visible placeholder: a 30-point magenta square with a cross, flagged by
// isMissingPlaceholder, so a missing resource shows on screen and in tests
// instead of an empty button.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIEdgeInsets.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum UIImageOrientation {
    UIImageOrientationUp = 0,
    UIImageOrientationDown = 1,
    UIImageOrientationLeft = 2,
    UIImageOrientationRight = 3,
    UIImageOrientationUpMirrored = 4,
    UIImageOrientationDownMirrored = 5,
    UIImageOrientationLeftMirrored = 6,
    UIImageOrientationRightMirrored = 7,
};

enum UIImageRenderingMode {
    UIImageRenderingModeAutomatic = 0,
    UIImageRenderingModeAlwaysOriginal = 1,
    UIImageRenderingModeAlwaysTemplate = 2,
};

enum UIImageResizingMode { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

class UIImage;
using UIImagePtr = std::shared_ptr<const UIImage>;

class UIImage {
public:
    static UIImagePtr imageNamed(std::string_view name);
    static UIImagePtr imageWithContentsOfFile(const std::filesystem::path& path);
    // PNG, JPEG, or the first frame of a GIF; nil for anything else.
    static UIImagePtr imageWithData(std::string_view data, double scale = 1);
    static UIImagePtr imageWithCGImage(const CGImageRef& image, double scale = 1,
                                       UIImageOrientation orientation = UIImageOrientationUp);
    // Nil for an empty list; the image shows the first frame when drawn.
    static UIImagePtr animatedImageWithImages(std::vector<UIImagePtr> images, double durationSeconds);

    // The stored pixels (an animated image's first frame).
    CGImageRef CGImage() const { return cgImage_; }
    CGSize size() const;
    double scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // Empty for a still image.
    const std::vector<UIImagePtr>& images() const { return images_; }
    double duration() const { return durationSeconds_; }
    // True only for the placeholder imageNamed gives for a missing name.
    bool isMissingPlaceholder() const { return missingPlaceholder_; }

    // Copies with the flags set; drawing ignores them (views read them).
    UIImagePtr resizableImageWithCapInsets(UIEdgeInsets capInsets,
                                           UIImageResizingMode mode = UIImageResizingModeTile) const;
    UIImagePtr imageWithRenderingMode(UIImageRenderingMode mode) const;
    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    UIImageRenderingMode renderingMode() const { return renderingMode_; }

    // The pixels as displayed (orientation applied), at the stored resolution.
    CGImageRef uprightCGImage() const;

    // Into the current UIKit context (UIGraphics.h), upright in its y-down
    // space; nothing happens without a current context.
    void drawInRect(CGRect rect) const;
    void drawInRect(CGRect rect, CGBlendMode blendMode, double alpha) const;
    void drawAtPoint(CGPoint point) const;

private:
    UIImage() = default;

    CGImageRef cgImage_;
    double scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    std::vector<UIImagePtr> images_;
    double durationSeconds_ = 0;
    UIEdgeInsets capInsets_;
    UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
    UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
    bool missingPlaceholder_ = false;

    static UIImagePtr missingImagePlaceholder();
};

// Empty on failure (no image, or an encoder error).
std::string UIImagePNGRepresentation(const UIImagePtr& image);
std::string UIImageJPEGRepresentation(const UIImagePtr& image, double quality);
