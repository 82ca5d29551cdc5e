#pragma once
// The filter catalogue: the fixed lists of filters the effect tools offer
// (colour, effect, distortion, mirror), the filter an entry makes, and a
// preview image per entry rendered once from the bundle picture "f_sample"
// and kept as "<effectId>.png" in the "filterPreview" folder of the app
// cache.
//
// Class operations without state, for the main thread. Lists are built anew
// on every call. Previews are written under a temporary name and renamed, so
// a reader never sees half a file; a failed write is ignored (the next call
// renders again). Rendering uses the filters' own GL contexts and locks.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/filters/QNFilterEffect.h"

class QNBaseFilter;

class QNFilterResHandler {
public:
    QNFilterResHandler() = delete;

    // The localised "Color" and "Effect"; their positions are the type indexes.
    static std::vector<std::string> getFilterTypes();
    // The colour list for 0, the effect list for 1, none otherwise.
    static std::optional<std::vector<QNFilterEffectPtr>> getFilterEffectListByType(int64_t type);
    static std::vector<QNFilterEffectPtr> getFilterEffectListOfColor();
    static std::vector<QNFilterEffectPtr> getFilterEffectListOfEffect();
    static std::vector<QNFilterEffectPtr> getFilterEffectListOfDistortion();
    static std::vector<QNFilterEffectPtr> getFilterEffectListOfMirror();
    // The ten masked filters of the Pixelate tools, in list order.
    static std::vector<QNFilterEffectPtr> getFilterEffectListOfPartBlur();
    // Entries from dictionaries with "class", "title" and, for a slider,
    // "prop", "propMin", "propMax", "propDefault" (read in single precision).
    static std::vector<QNFilterEffectPtr> getFilterEffectList(const nlohmann::json& descriptions);

    // A new filter with its own initial values and the entry's presets;
    // empty when the class is unknown.
    static std::shared_ptr<QNBaseFilter> getFilterByFilterEffect(const QNFilterEffectPtr& effect);

    // From the preview folder, else rendered, written and returned. Nil when
    // the sample picture is missing or the entry's filter cannot be made.
    static UIImagePtr getFilterPreviewImage(const QNFilterEffectPtr& effect);
    // The image through a new filter of the entry, unbound (time-driven
    // filters show their first instant; masked filters treat the whole image).
    static UIImagePtr getFilterPreviewImage(const QNFilterEffectPtr& effect, const UIImagePtr& refImage);
    // Created when missing.
    static std::string getPreviewImageDir();

    static void preCreatePreviewImages();
    static void preCreatePreviewImagesOfDistortion();
    static void preCreatePreviewImagesOfMirror();
};
