/*
 * Turns fixed tables into catalogue entries, and entries into filters and preview pictures. Each
 * table is a JSON array built by one of the description functions, and getFilterEffectList
 * converts its rows into QNFilterEffect objects. A preview request first looks for the PNG named
 * after the entry's effectId; on a miss it makes a fresh filter through the class registry, draws
 * the sample picture once and stores the result. What lasts between calls is the registry and the
 * preview folder. Since the effectId holds the row's position, the order of a table decides which
 * stored picture belongs to which entry.
 */
#include "engine/filters/QNFilterResHandler.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/filters/QNFilterLibrary.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSFileManager.h"
#include "shell/app/QNAppCommon.h"

using nlohmann::json;

namespace {

// Writes the keys that getFilterEffectList reads back. `className` must be a registered name and
// `property` a key the filter knows; neither is checked here. The default only places the slider:
// it is not sent to the filter when one is made, so a preview shows the filter's own initial
// value.
json slider(const char* className, const char* title, const char* property, double min, double max,
            double defaultValue) {
    return {{"class", className}, {"title", title}, {"prop", property},
            {"propMin", min},     {"propMax", max}, {"propDefault", defaultValue}};
}

// Without "prop" the entry's adjustProperty stays null, which marks it as having no slider.
json plain(const char* className, const char* title) { return {{"class", className}, {"title", title}}; }

// Add new rows at the end where possible. A row's index goes into its effectId, so "Sepia", at
// index 10, is "QNCISepiaFilter-10"; a row put in before it would make that "QNCISepiaFilter-11",
// and a preview stored under the old name would no longer be found.
json colourDescriptions() {
    return json::array({
        slider("QNBrightnessFilter", "Brightness", "brightness", -0.8, 0.8, 0),
        slider("QNExposureFilter", "Exposure", "exposure", -5, 5, 0),
        slider("QNContrastFilter", "Contrast", "contrast", 0.2, 4, 1),
        slider("QNSaturationFilter", "Saturation", "saturation", 0, 2, 1),
        slider("QNWhiteBalanceFilter", "Temperature", "temperature", 0, 20000, 5000),
        slider("QNCIHueAdjustFilter", "Hue", "angle", -3.14, 3.14, 0),
        plain("QNCGAColorspaceFilter", "CGA"),
        plain("QNColorInvertFilter", "Invert"),
        slider("QNLuminanceThresholdFilter", "Ink", "threshold", 0.1, 1, 0.5),
        plain("QNLuminanceFilter", "Greyscale"),
        slider("QNCISepiaFilter", "Sepia", "intensity", 0.1, 1.6, 0.8),
        slider("QNRedLevelsFilter", "LightRed", "red", 0, 0.5, 0.25),
        slider("QNGreenLevelsFilter", "LightGreen", "green", 0, 0.5, 0.25),
        slider("QNBlueLevelsFilter", "LightBlue", "blue", 0, 0.5, 0.25),
        slider("QNRedFilter", "RedBlack", "red", 0.1, 1, 0.5),
        slider("QNGreenFilter", "GreenBlack", "green", 0.1, 1, 0.5),
        slider("QNBlueFilter", "BlueBlack", "blue", 0.1, 1, 0.5),
        plain("QNAmatorkaFilter", "Amatorka"),
        plain("QNMissEtikateFilter", "Etikate"),
        plain("QNXproIIFilter", "Azure"),
        plain("QNHudsonFilter", "Powderblue"),
        plain("QNRiseFilter", "Rise"),
        slider("QNLordKelvinFilter", "Orange", "threshold", 0.1, 1, 0.5),
        plain("QNHefeFilter", "Orange2"),
        plain("QN1977Filter", "Pink"),
    });
}

// Rows that drive the same key still have their own ranges: "speed" runs from 0.5 to 10 for "Rain"
// but from 1 to 20 for "Wave".
json effectDescriptions() {
    return json::array({
        slider("QNSketchFilter", "Sketch", "edgeStrength", 0.1, 5, 1),
        slider("QNToonFilter", "Toon", "quantizationLevels", 1, 20, 10),
        slider("QNCIColorPosterizeFilter", "Poster", "levels", 2, 20, 6),
        slider("QNEmbossFilter", "Emboss", "intensity", 0.1, 4, 1),
        plain("QNGLEmbossGreyFilter", "GreyEmboss"),
        slider("QNPixellateFilter", "Pixellate", "fractionalWidthOfAPixel", 0.01, 0.1, 0.05),
        slider("QNPixellatePositionFilter", "Pixellate2", "radius", 0.1, 1, 0.5),
        slider("QNSolarizeFilter", "Solarize", "threshold", 0, 1, 0.5),
        slider("QNGLLowFogFilter", "Fog", "speed", 0.5, 10, 1),
        slider("QNGLFogFilter", "Fog2", "speed", 0.5, 10, 1),
        slider("QNVignetteFilter", "Vignette", "vignetteStart", 0, 0.6, 0.3),
        slider("QNCILenticularHaloGeneratorFilter", "Halo", "radius", 0.1, 1, 0.3),
        slider("QNCIStarShineGeneratorFilter", "StarShine", "radius", 0.1, 1, 0.3),
        slider("QNGLWaveFilter", "Wave", "speed", 1, 20, 5),
        slider("QNGLPointLightFilter", "PointLight", "speed", 0.5, 10, 1),
        slider("QNGLRadialLightFilter", "RadialLight", "speed", 0.5, 10, 1),
        slider("QNGLNeonLightFilter", "NeonLight", "speed", 0.5, 10, 1),
        slider("QNGLColorCircleFilter", "ColorCircle", "speed", 0.5, 10, 1),
        slider("QNGLSpiralLightFilter", "SpiralLight", "speed", 1, 20, 5),
        slider("QNGLSpiralFireFilter", "SpiralFire", "speed", 0.5, 10, 1),
        slider("QNGLBonfireFilter", "Bonfire", "speed", 0.5, 10, 1),
        slider("QNGLBottomFireFilter", "Firework", "speed", 0.5, 10, 1),
        slider("QNGLRainFilter", "Rain", "speed", 0.5, 10, 1),
        slider("QNGLShowerFilter", "Shower", "speed", 2, 10, 5),
        slider("QNGLStarryskyFilter", "Starrysky", "speed", 0.1, 5, 1),
        plain("QNGLSnowdotFilter", "Snowdot"),
        slider("QNGLSnowflakeFilter", "Snowflake", "speed", 0.5, 10, 1),
    });
}

// No row has a slider, so previews show the filters at their initial parameters. "Wave" is also a
// title in the effect table, but the ids stay apart because they begin with the class:
// "QNWaveDistortFilter-4" here, "QNGLWaveFilter-13" there.
json distortionDescriptions() {
    return json::array({plain("QNBulgeDistortFilter", "Bulge"), plain("QNPinchDistortionFilter", "Pinch"),
                        plain("QNSphereRefractionDistortFilter", "SphereRefraction"),
                        plain("QNStretchDistortFilter", "Stretch"), plain("QNWaveDistortFilter", "Wave"),
                        plain("QNSwirlDistortFilter", "Swirl")});
}

json mirrorDescriptions() {
    return json::array({plain("QNCommonMirrorFilter", "Common"), plain("QNBrightMirrorFilter", "Bright"),
                        plain("QNFrostedMirrorFilter", "Frosted"), plain("QNWaterMirrorFilter", "Water"),
                        plain("QNSepiaMirrorFilter", "SepiaColor"), plain("QNInvertColorFilter", "InvertColor")});
}

// The "RadialBlur" row is written out, so its numbers are stored as JSON integers, while slider()
// stores doubles. readFloat takes both, and 40 is read as 40.0.
json partBlurDescriptions() {
    return json::array({
        slider("QNPartGaussianBlurFilter", "GaussianBlur", "length", 0.001, 0.05, 0.01),
        slider("QNPartMeanBlurFilter", "MeanBlur", "length", 0.001, 0.05, 0.01),
        {{"class", "QNPartRadialBlurFilter"}, {"title", "RadialBlur"}, {"prop", "radialCount"},
         {"propMin", 1}, {"propMax", 80}, {"propDefault", 40}},
        slider("QNPartFrostedGlassFilter", "FrostedGlass", "factor", 0, 0.2, 0.05),
        slider("QNPartSquareMosaicFilter", "Mosaic1", "sizeFactor", 5, 80, 15),
        slider("QNPartHexagonalMosaicFilter", "Mosaic2", "sizeFactor", 0.01, 0.08, 0.03),
        slider("QNPartErodeBlurFilter", "Erode", "length", 0, 0.02, 0.01),
        slider("QNPartDilateBlurFilter", "Dilate", "length", 0, 0.02, 0.01),
        slider("QNPartSharpenFilter", "Sharpen", "length", 0, 0.02, 0.01),
        slider("QNPartSketchFilter", "Sketch", "edgeStrength", 0.1, 5, 1),
    });
}

// Single precision, as the entries are read, widened back to double.
double readFloat(const json& value) { return static_cast<double>(value.get<float>()); }

// Under the app's partial-file name, so a write killed half-way is swept at the next start.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    // A null result means the write succeeded; anything else is turned into false.
    return writeDataAtomically(path, bytes) == nullptr;
}

}  // namespace

// The order here has to match the numbers tested in getFilterEffectListByType.
std::vector<std::string> QNFilterResHandler::getFilterTypes() {
    return {QNAppCommon::getLocalizedString("Color"), QNAppCommon::getLocalizedString("Effect")};
}

std::optional<std::vector<QNFilterEffectPtr>> QNFilterResHandler::getFilterEffectListByType(int64_t type) {
    if (type == 0) return getFilterEffectListOfColor();
    if (type == 1) return getFilterEffectListOfEffect();
    // No value, rather than an empty list, tells the caller that the type is unknown. The
    // distortion, mirror and part blur lists have no type number and are reached only through
    // their own functions.
    return std::nullopt;
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectListOfColor() {
    return getFilterEffectList(colourDescriptions());
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectListOfEffect() {
    return getFilterEffectList(effectDescriptions());
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectListOfDistortion() {
    return getFilterEffectList(distortionDescriptions());
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectListOfMirror() {
    return getFilterEffectList(mirrorDescriptions());
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectListOfPartBlur() {
    return getFilterEffectList(partBlurDescriptions());
}

std::vector<QNFilterEffectPtr> QNFilterResHandler::getFilterEffectList(const json& descriptions) {
    std::vector<QNFilterEffectPtr> entries;
    // Indexing by number throws on a JSON value that is not an array, so an object or null ends
    // here with an empty list.
    if (!descriptions.is_array()) return entries;
    for (size_t i = 0; i < descriptions.size(); ++i) {
        const json& description = descriptions[i];
        auto effect = std::make_shared<QNFilterEffect>();
        // A row without "class" still makes an entry, with an empty filterClass. No row is
        // skipped, so the index in the array is also the position in the returned list.
        effect->filterClass = description.value("class", "");
        effect->effectId = effect->filterClass + "-" + std::to_string(i);
        effect->effectTitle = QNAppCommon::getLocalizedString(description.value("title", ""));
        if (description.contains("prop")) {
            // Missing numbers fall back to 0, but a "prop" that is not a string throws. The trip
            // through float shows in the result: 0.8 comes out as about 0.800000012, so compare
            // these fields with a tolerance or with float values, not with the double literal.
            // Values such as 0.5 and 0.25 pass unchanged.
            effect->adjustProperty = std::make_shared<FilterAdjustProperty>(
                description["prop"].get<std::string>(), readFloat(description.value("propMin", json(0))),
                readFloat(description.value("propMax", json(0))), readFloat(description.value("propDefault", json(0))));
        }
        entries.push_back(std::move(effect));
    }
    return entries;
}

std::shared_ptr<QNBaseFilter> QNFilterResHandler::getFilterByFilterEffect(const QNFilterEffectPtr& effect) {
    if (!effect) return nullptr;
    // Has to come before create(), which finds the class by name in the registry. After the first
    // call this is just a check of the once flag.
    registerFilterLibraryClasses();
    std::shared_ptr<QNBaseFilter> filter = ClassRegistry<QNBaseFilter>::create(effect->filterClass);
    if (!filter) return nullptr;
    for (const auto& [key, value] : effect->properties) {
        // The filter is asked for the key first, so a preset it does not have is dropped and the
        // others are still set. The slider's currVal is not applied here; that is left to the
        // caller.
        if (filter->valueForKey(key)) filter->setValue(key, value);
    }
    return filter;
}

std::string QNFilterResHandler::getPreviewImageDir() {
    const std::filesystem::path folder = std::filesystem::path(QNAppCommon::getAppCacheDir()) / "filterPreview";
    std::error_code error;
    // The error_code overloads report failure without throwing. If the folder cannot be made, its
    // path is returned all the same, and the problem shows up later as a failed preview write.
    if (!std::filesystem::is_directory(folder, error)) std::filesystem::create_directories(folder, error);
    return folder.string();
}

UIImagePtr QNFilterResHandler::getFilterPreviewImage(const QNFilterEffectPtr& effect) {
    if (!effect) return nullptr;
    // The id alone names the file. A stored picture is used for as long as it exists; nothing
    // compares it with the current sample or filter, so after changing either, the old file must
    // be removed for a new one to be drawn.
    const std::string path = (std::filesystem::path(getPreviewImageDir()) / (effect->effectId + ".png")).string();
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        // A file that exists but cannot be read as an image falls through, to be rendered and
        // written again.
        if (UIImagePtr stored = UIImage::imageWithContentsOfFile(path)) return stored;
    }
    UIImagePtr image = UIImage::imageNamed("f_sample");
    if (!image) return nullptr;
    // The original filter's preview is the sample itself, so no filter is made and nothing is
    // drawn.
    if (effect->filterClass != "QNOriginalFilter") image = getFilterPreviewImage(effect, image);
    if (!image) return nullptr;
    const std::string png = UIImagePNGRepresentation(image);
    // An empty encoding skips the write, so no empty file is left to be found next time. Either
    // failure is only logged, and the caller still gets the picture.
    if (png.empty() || !writeFileAtomically(path, png)) {
        std::fprintf(stderr, "QNFilterResHandler: could not write %s\n", path.c_str());
    }
    return image;
}

UIImagePtr QNFilterResHandler::getFilterPreviewImage(const QNFilterEffectPtr& effect, const UIImagePtr& refImage) {
    if (!refImage || !refImage->CGImage()) return nullptr;
    std::shared_ptr<QNBaseFilter> filter = getFilterByFilterEffect(effect);
    if (!filter) return nullptr;
    const CGImageRef& cgImage = refImage->CGImage();
    CVPixelBufferRef source = PPImageUtils::pixelBufferFromCGImage(cgImage);
    // Sized from the CGImage's pixels, so source and result have the same dimensions.
    CVPixelBufferRef destination = PPOpenGLHandler::createPixelBufferWithSize(
        CGSizeMake(static_cast<double>(cgImage->width()), static_cast<double>(cgImage->height())));
    if (!source || !destination) return nullptr;
    // A masked filter's cell shows its effect over the whole picture.
    if (auto* masked = dynamic_cast<QNMovePartBlurBaseFilter*>(filter.get()); masked && !masked->image2Buffer()) {
        // The mask has the same value all over, so a few pixels serve a picture of any size. A
        // mask the filter already has is kept.
        CVPixelBufferRef mask = PPOpenGLHandler::createPixelBufferWithSize(CGSizeMake(8, 8));
        if (mask) {
            // The length is counted in whole rows, because a row may be padded beyond its pixels:
            // with 32 bytes of pixels padded to 64, all 512 bytes are set. Counting pixels alone
            // would leave the last rows unfilled.
            std::memset(CVPixelBufferGetBaseAddress(mask), 0xff, CVPixelBufferGetBytesPerRow(mask) * 8);
            masked->setImage2Buffer(mask);
        }
    }
    filter->setInputTextureSize(refImage->size());
    filter->renderPixelBuffer(destination, source);
    return PPImageUtils::imageWithImageBuffer(destination);
}

// Only these two lists are prepared in advance. Entries of the colour, effect and part blur lists
// are drawn when their preview is first asked for.
void QNFilterResHandler::preCreatePreviewImages() {
    preCreatePreviewImagesOfDistortion();
    preCreatePreviewImagesOfMirror();
}

void QNFilterResHandler::preCreatePreviewImagesOfDistortion() {
    // The returned image is dropped, as the stored file is what counts. Later lists find it
    // because the table is fixed and gives the same ids each time. An entry that yields no picture
    // does not stop the loop.
    for (const auto& effect : getFilterEffectListOfDistortion()) getFilterPreviewImage(effect);
}

void QNFilterResHandler::preCreatePreviewImagesOfMirror() {
    for (const auto& effect : getFilterEffectListOfMirror()) getFilterPreviewImage(effect);
}
