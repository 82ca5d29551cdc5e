#pragma once
// Core Image filters by name, with key-value inputs.
//
// filterWithName answers a filter with its defaults already set (setDefaults
// restores them); unknown names give null. Inputs are numbers, vectors,
// colours and images under the platform's keys ("inputImage", "inputRadius",
// ...); a key the filter does not have is stored and ignored. outputImage
// builds a new lazy CIImage from the inputs as they are at that moment, so
// later changes to the filter do not alter an image already made. It is null
// when a required input image is missing.
//
// A filter object is not synchronised: one thread sets its inputs and takes
// its output at a time (the images it makes may be rendered anywhere).
//
// The filters, each written from the public description of what it does:
// - Compositing on premultiplied colour (S input, B background):
//   "CISourceOverCompositing" S + B(1 - Sa); "CISourceOutCompositing"
//   S(1 - Ba); "CIMultiplyCompositing" S·B for every component, alpha too;
//   "CIScreenBlendMode" S + B - S·B for every component, alpha too;
//   "CIBlendWithMask" B + (S - B)·m with m the mask's green component.
// - Colour (on straight colour, alpha kept): "CIHueAdjust" rotates colours
//   about the grey axis by inputAngle radians; "CISepiaTone" mixes the
//   classic sepia matrix in by inputIntensity; "CIColorPosterize" cuts each
//   component into inputLevels equal bands, mapped to evenly spaced values from
//   0 to 1; "CIVibrance" raises the saturation of dull colours more than of
//   vivid ones (inputAmount, greys unchanged); "CICircularScreen" is a
//   monochrome halftone of rings of inputWidth around inputCenter whose edge
//   inputSharpness hardens.
// - Generators, drawn over a bounded area so everything beyond their reach
//   stays clear: "CIStarShineGenerator" (a core of inputRadius and a cross of
//   rays inputCrossScale times as long, turned by inputCrossAngle),
//   "CILenticularHaloGenerator" (a ring of inputHaloRadius and inputHaloWidth
//   around inputCenter, with striations that move with inputTime), and the
//   unbounded "CISmoothLinearGradient" (inputColor0 at inputPoint0 to
//   inputColor1 at inputPoint1, eased by smoothstep).
#include "platform/coreimage/CIColor.h"
#include "platform/coreimage/CIImage.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

inline constexpr const char* kCIInputImageKey = "inputImage";
inline constexpr const char* kCIInputBackgroundImageKey = "inputBackgroundImage";
inline constexpr const char* kCIInputMaskImageKey = "inputMaskImage";
inline constexpr const char* kCIInputIntensityKey = "inputIntensity";
inline constexpr const char* kCIInputAngleKey = "inputAngle";
inline constexpr const char* kCIInputCenterKey = "inputCenter";
inline constexpr const char* kCIInputRadiusKey = "inputRadius";
inline constexpr const char* kCIInputWidthKey = "inputWidth";
inline constexpr const char* kCIInputSharpnessKey = "inputSharpness";
inline constexpr const char* kCIInputTimeKey = "inputTime";
inline constexpr const char* kCIInputColorKey = "inputColor";
inline constexpr const char* kCIInputAmountKey = "inputAmount";
inline constexpr const char* kCIOutputImageKey = "outputImage";

using CIFilterValue = std::variant<std::monostate, double, CIVector, CIColor, CIImageRef>;

class CIFilter {
public:
    // Null for a name this stand-in does not know.
    static std::shared_ptr<CIFilter> filterWithName(const std::string& name);
    static std::vector<std::string> filterNames();

    const std::string& name() const { return name_; }
    void setDefaults();
    std::vector<std::string> inputKeys() const;

    void setValue(const std::string& key, double value) { values_[key] = value; }
    void setValue(const std::string& key, const CIVector& value) { values_[key] = value; }
    void setValue(const std::string& key, const CIColor& value) { values_[key] = value; }
    void setValue(const std::string& key, const CIImageRef& value) { values_[key] = value; }
    void setValue(const std::string& key, const CIFilterValue& value) { values_[key] = value; }
    // Empty (monostate) for a key that holds nothing.
    CIFilterValue valueForKey(const std::string& key) const;

    // Typed reads for the filter bodies: the value when it has that type,
    // otherwise the default's (or zero / null).
    double numberForKey(const std::string& key) const;
    CIVector vectorForKey(const std::string& key) const;
    CIColor colorForKey(const std::string& key) const;
    CIImageRef imageForKey(const std::string& key) const;

    CIImageRef outputImage() const;

    struct Definition;
    explicit CIFilter(const Definition* definition);

private:
    const Definition* definition_ = nullptr;
    std::string name_;
    std::map<std::string, CIFilterValue> values_;
};

struct CIFilter::Definition {
    std::string name;
    std::vector<std::pair<std::string, CIFilterValue>> defaults;
    std::vector<std::string> imageKeys;  // required image inputs
    CIImageRef (*output)(const CIFilter& filter) = nullptr;
};
