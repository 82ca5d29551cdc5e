/*
 * Keeps the tool catalogue in the user's order and answers the screens' questions about settings,
 * folders, locale and device. A catalogue read goes first to the cached order, then to the user
 * defaults; a stored array passes through a merge with the built-in table, so callers get current
 * titles and class names at the user's positions. The counter and the sort settings go to the user
 * defaults on each call, while crop colour, effect type, rev status and output width are held here
 * in memory alone. Folder getters nest: each one asks its parent's getter, which creates its own
 * level first.
 */
#include "shell/app/QNAppCommon.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIScreen.h"
#include "shell/util/PPFileUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kReorderedActionTypeInfosKey = "reorderedActionTypeInfos";
// The spelling inside the quotes is part of the saved data. Changing it would leave the saved
// count behind under the old key.
constexpr const char* kVideoCompositionTimesKey = "VideoCompostionTimes";
constexpr const char* kSortKeyKey = "kPHAssetSortKey";
constexpr const char* kSortAscendingKey = "kPHAssetSortAscending";
constexpr const char* kAppFolderName = "Quillon";

// One row of the built-in table. Its members point at string literals, which lets the table be
// constexpr; getAllDefaultActionTypeInfos copies them into JSON.
struct CatalogueRow {
    const char* id;
    const char* title;
    int actionType;
    const char* imageName;
    const char* vcClassName;
};

// The position of a row is its default place, and the merge uses it as an index. The id ties a
// stored entry to its row, so ids must be unique, and a changed id loses the user's position for
// that tool. The size is written out: an extra row fails to compile, while a removed one leaves
// null pointers at the end that cannot become JSON strings, so change the 35 together with the
// rows.
constexpr std::array<CatalogueRow, 35> kDefaultCatalogue{{
    {"0900", "Info", 39, "tools_info.png", "QNExifVC"},
    {"1000", "Trim", 2, "tools_trim.png", "QNTrimVC"},
    {"1010", "Crop", 20, "tools_crop.png", "QNCropVC"},
    {"1020", "Splice", 15, "tools_splice.png", "QNJoinVC"},
    {"1025", "Splice+", 17, "tools_splice_plus.png", "QNSpliceVC"},
    {"1030", "Text", 22, "tools_text.png", "QNTextVC"},
    {"1040", "Pixelate", 13, "tools_pixelate.png", "QNBlurVC"},
    {"1045", "Pixelate+", 14, "tools_pixelate_plus.png", "QNMoveBlurVC"},
    {"1050", "Filter", 21, "tools_filter.png", "QNFilterVC"},
    {"1056", "Tuner", 6, "tools_tuner.png", "QNTunerVC"},
    {"1060", "Audio", 7, "tools_audio.png", "QNAudioVC"},
    {"1070", "Dub", 5, "tools_dub.png", "QNDubVC"},
    {"1080", "Rate", 8, "tools_rate.png", "QNAdjustRateVC"},
    {"1090", "Reverse", 1, "tools_reverse.png", "QNReverseVC"},
    {"1100", "Zoom", 9, "tools_zoom.png", "QNZoomVC"},
    {"1110", "Rotate", 10, "tools_rotate.png", "QNRotateVC"},
    {"1112", "Rotate+", 11, "tools_rotate_3D.png", "QNRotate3DVC"},
    {"1120", "Compress", 4, "tools_compress.png", "QNCompressionVC"},
    {"1130", "Capture", 3, "tools_capture.png", "QNCaptureVC"},
    {"1140", "GIF", 24, "tools_gif.png", "QNConvertGifVC"},
    {"1150", "PIP", 25, "tools_pip.png", "QNPIPVC"},
    {"1160", "Border", 26, "tools_border.png", "QNBorderVC"},
    {"1170", "Sticker", 27, "tools_sticker.png", "QNStickerVC"},
    {"1172", "Sticker+", 28, "tools_dyn_sticker.png", "QNDynamicStickerVC"},
    {"1180", "Collage", 18, "tools_collage.png", "QNCollageVC"},
    {"1190", "Paint", 19, "tools_paint.png", "QNPaintVC"},
    {"1200", "BlingBling", 29, "tools_bling.png", "QNFlareVC"},
    {"1210", "Particle", 30, "tools_particle.png", "QNParticleVC"},
    {"1220", "Replay", 32, "tools_replay.png", "QNReplayVC"},
    {"1230", "Magnifier", 33, "tools_magnifier.png", "QNMagnifierVC"},
    {"1250", "Distortion", 34, "tools_distortion.png", "QNDistortVC"},
    {"1260", "Reflection", 35, "tools_mirror.png", "QNMirrorVC"},
    {"1280", "Blend", 36, "tools_blend.png", "QNBlendVC"},
    {"1300", "Erase", 37, "tools_erase.png", "QNEraseVC"},
    {"1320", "Chromakey", 38, "tools_chromakey.png", "QNChromakeyVC"},
}};

// The cached user order: empty until first asked for.
std::mutex gUserOrderMutex;
// No value and an empty array differ here: an array without entries counts as a cached order and
// is returned as it is.
std::optional<nlohmann::json> gCachedUserOrder;

// Copying the pointer while another thread replaces it would be a data race, so both getter and
// setter take this lock.
std::mutex gCropBgColorMutex;
UIColorPtr gCropBgColor;  // black when empty

// Each is a single number or flag, so an atomic is enough. They are independent: two of them read
// one after the other need not belong to the same moment.
std::atomic<long> gEffectType{0};
std::atomic<bool> gRevStatus{false};
std::atomic<long> gOutputWidth{0};

// An entry's "id" as text; entries that carry none (or not as text) match no
// default and so are dropped by the merge.
std::optional<std::string> entryId(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("id");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The number is cut to 32 bits, as getVcClassNameByActionType does with the type it looks for; a
// fraction is dropped, so 24.7 reads as 24.
std::optional<int32_t> entryActionType(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("actionType");
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    return static_cast<int32_t>(it->get<int64_t>());
}

// The folder is looked for on each call, so one deleted while the app runs comes back at the next
// request. A failure still returns the path, and the caller notices it when using a file there.
std::string folderBelow(const std::string& parent, const std::string& name) {
    std::string path = stringByAppendingPathComponent(parent, name);
    if (!PPFileUtils::isDirectory(path) && !PPFileUtils::createDir(path)) {
        std::fprintf(stderr, "QNAppCommon: could not create the folder %s\n", path.c_str());
    }
    return path;
}

}  // namespace

// --- Tool catalogue -------------------------------------------------------

nlohmann::json QNAppCommon::getAllDefaultActionTypeInfos() {
    nlohmann::json infos = nlohmann::json::array();
    for (const CatalogueRow& row : kDefaultCatalogue) {
        // The JSON library makes an object of a brace list only if each element is a pair that
        // starts with a text. An element of another shape would turn the whole row into an array,
        // which entryId rejects.
        infos.push_back({{"id", row.id},
                         {"title", row.title},
                         {"actionType", row.actionType},
                         {"imageName", row.imageName},
                         {"vcClassName", row.vcClassName}});
    }
    return infos;
}

nlohmann::json QNAppCommon::getActionTypeInfosByUser() {
    {
        // The lock is let go before the user defaults are read, because the merge below ends in
        // updateActionTypeInfosByUser, which takes the same non-recursive mutex. Holding it across
        // that call would deadlock. Callers get a copy, so changing it leaves the cache alone.
        std::lock_guard lock(gUserOrderMutex);
        if (gCachedUserOrder) return *gCachedUserOrder;
    }
    nlohmann::json stored = NSUserDefaults::standardUserDefaults().objectForKey(kReorderedActionTypeInfosKey);
    if (stored.is_array()) return checkActionTypeInfosByUser(stored);

    nlohmann::json defaults = getAllDefaultActionTypeInfos();
    std::lock_guard lock(gUserOrderMutex);
    // Checked again because another thread may have filled the cache since the first look; its
    // order then wins over the defaults built here.
    if (!gCachedUserOrder) gCachedUserOrder = defaults;
    return *gCachedUserOrder;
}

// With defaults A, B, C, D and a stored order C, X, A, C, the two erasing passes leave C, A. A is
// refreshed in place; B (index 1) is missing and goes in at 2, giving C, A, B; C is refreshed; D
// (index 3) goes in at min(4, 3) = 3, giving C, A, B, D.
nlohmann::json QNAppCommon::checkActionTypeInfosByUser(const nlohmann::json& storedInfos) {
    const nlohmann::json defaults = getAllDefaultActionTypeInfos();
    nlohmann::json merged = storedInfos.is_array() ? storedInfos : nlohmann::json::array();

    auto isDefaultId = [&](const std::optional<std::string>& id) {
        return id && std::any_of(defaults.begin(), defaults.end(),
                                 [&](const nlohmann::json& d) { return entryId(d) == id; });
    };
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const nlohmann::json& entry) { return !isDefaultId(entryId(entry)); }),
                 merged.end());
    // An id stored twice keeps only its first place.
    std::set<std::string> seen;
    // Must follow the pass above: the id is dereferenced unchecked, and only entries with a known
    // text id are left by then. The set is captured by reference, so copies of the predicate made
    // inside the algorithm still share it.
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const nlohmann::json& entry) { return !seen.insert(*entryId(entry)).second; }),
                 merged.end());

    // Runs in ascending order, so defaults already inserted count towards the places of later
    // ones. A known entry is replaced whole, which is how a changed title, image or class name in
    // the table reaches a stored order.
    for (size_t defaultIndex = 0; defaultIndex < defaults.size(); ++defaultIndex) {
        const nlohmann::json& entry = defaults[defaultIndex];
        const auto id = entryId(entry);
        bool found = false;
        for (auto& stored : merged) {
            if (entryId(stored) == id) {
                stored = entry;
                found = true;
            }
        }
        if (!found) {
            // A missing first default (index 0) lands second, behind the user's own first tool,
            // unless the list is empty. The minimum keeps the place inside a short list: index 34
            // with 10 entries gives 10, the end. The insertion stands outside the loop over merged
            // because it invalidates that loop's iterators.
            size_t insertAt = std::min(defaultIndex + 1, merged.size());
            merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        }
    }

    updateActionTypeInfosByUser(merged);
    return merged;
}

// Takes the list without checking it, and the cache serves it as it is until it is cleared or
// replaced. Callers must therefore pass an array of complete entries. The lock covers the cache
// alone and ends before the user defaults are written.
void QNAppCommon::updateActionTypeInfosByUser(const nlohmann::json& infos) {
    {
        std::lock_guard lock(gUserOrderMutex);
        gCachedUserOrder = infos;
    }
    NSUserDefaults::standardUserDefaults().setObject(infos, kReorderedActionTypeInfosKey);
}

void QNAppCommon::clearCachedActionTypeInfos() {
    std::lock_guard lock(gUserOrderMutex);
    gCachedUserOrder.reset();
}

// Both sides are narrowed to 32 bits, so 4294967320 (2^32 + 24) finds the entry of type 24. An
// entry without a numeric type never equals the wanted one and is passed over. A matching entry
// without a text class name ends the search with nothing.
std::optional<std::string> QNAppCommon::getVcClassNameByActionType(long actionType) {
    const auto wanted = static_cast<int32_t>(actionType);
    for (const nlohmann::json& entry : getActionTypeInfosByUser()) {
        if (entryActionType(entry) != wanted) continue;
        auto it = entry.find("vcClassName");
        if (it != entry.end() && it->is_string()) return it->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

// --- Localisation and app facts -------------------------------------------

std::string QNAppCommon::getLocalizedString(const std::string& key) { return getLocalizedString(key, ""); }

std::string QNAppCommon::getLocalizedString(const std::string& key, const std::string& defaultValue) {
    return NSBundle::mainBundle().localizedStringForKey(key, defaultValue, "");
}

// A name that is missing or not text falls through to the next source, and an empty string is
// returned when neither has one. The unlocalised dictionary is asked for CFBundleName only.
std::string QNAppCommon::getAppName() {
    const auto& bundle = NSBundle::mainBundle();
    const nlohmann::json& localized = bundle.localizedInfoDictionary();
    if (localized.is_object()) {
        auto it = localized.find("CFBundleDisplayName");
        if (it != localized.end() && it->is_string()) return it->get<std::string>();
    }
    const nlohmann::json& info = bundle.infoDictionary();
    if (info.is_object()) {
        auto it = info.find("CFBundleName");
        if (it != info.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

std::optional<std::string> QNAppCommon::getCountryCode() { return NSLocale::currentCountryCode(); }

std::string QNAppCommon::getLanguageCode() { return NSLocale::currentLanguageCode(); }

std::string QNAppCommon::getDevicePlatform() { return SystemInfo::machineIdentifier(); }

// Without a known country the address ends in "country=" with nothing after it.
std::string QNAppCommon::getRevURLString() {
    const std::string country = lowercaseString(getCountryCode().value_or(""));
    return stringWithFormat("https://quillon.example/review?country=%s", country.c_str());
}

nlohmann::json QNAppCommon::dictWithKey(const std::string& key, long value) {
    return {{"key", key}, {"value", value}};
}

// --- Composition counter and picker sort settings -------------------------

void QNAppCommon::addVideoCompostionTimes() {
    // Reading and writing are two separate steps, so calls must not overlap if each is to be
    // counted.
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(defaults.integerForKey(kVideoCompositionTimesKey) + 1, kVideoCompositionTimesKey);
}

long QNAppCommon::getVideoCompostionTimes() {
    return NSUserDefaults::standardUserDefaults().integerForKey(kVideoCompositionTimesKey);
}

void QNAppCommon::updatePHAssetSortKey(long sortKey) {
    NSUserDefaults::standardUserDefaults().setInteger(sortKey, kSortKeyKey);
}

long QNAppCommon::getPHAssetSortKey() {
    return NSUserDefaults::standardUserDefaults().integerForKey(kSortKeyKey);
}

void QNAppCommon::updatePHAssetSortAscending(bool ascending) {
    NSUserDefaults::standardUserDefaults().setBool(ascending, kSortAscendingKey);
}

bool QNAppCommon::getPHAssetSortAscending() {
    return NSUserDefaults::standardUserDefaults().boolForKey(kSortAscendingKey);
}

// The stored numbers 1 to 4 are saved choices, so renumbering the cases would change what an
// existing setting means. A stored 2 with ascending false gives {"duration", false}, the longest
// video first.
std::vector<QNAppCommon::SortDescriptor> QNAppCommon::getSortPHAssetSortDescriptors() {
    const char* key = "creationDate";
    switch (getPHAssetSortKey()) {
        case 1: key = "modificationDate"; break;
        case 2: key = "duration"; break;
        case 3: key = "pixelWidth"; break;
        case 4: key = "pixelHeight"; break;
        default: break;
    }
    return {SortDescriptor{key, getPHAssetSortAscending()}};
}

// --- Folders ----------------------------------------------------------------

std::string QNAppCommon::getAppBaseDir() { return PPFileUtils::getAppBaseDir(kAppFolderName); }
std::string QNAppCommon::getAppCacheDir() { return folderBelow(getAppBaseDir(), "Caches"); }
std::string QNAppCommon::getDynStickersCacheDir() { return folderBelow(getAppCacheDir(), "dyn-stickers"); }
// Each level calls the one above, so this makes Caches, then dyn-stickers, then its own folder
// below the base, looking at the disk each time. Keep the path when it is needed repeatedly.
std::string QNAppCommon::getReplacedColorStickerImagesDir() {
    return folderBelow(getDynStickersCacheDir(), "replacedColorStickerImagesDir");
}
std::string QNAppCommon::getImagesDirForStickersFromApp() {
    return folderBelow(getDynStickersCacheDir(), "imagesDirForStickersFromQuillon");
}
std::string QNAppCommon::getImagesDirForStickersFromUserPhoto() {
    return folderBelow(getDynStickersCacheDir(), "imagesDirForStickersFromUserPhoto");
}
// Fonts and music lie beside Caches, not in it, so emptying the cache folder leaves them in place.
std::string QNAppCommon::getFontsDir() { return folderBelow(getAppBaseDir(), "fonts"); }
std::string QNAppCommon::getMusicDir() { return folderBelow(getAppBaseDir(), "music"); }
std::string QNAppCommon::getDirPathForVidByImg() { return folderBelow(getAppCacheDir(), "vidByImg"); }

// --- Further process-wide settings and facts ------------------------------

CGSize QNAppCommon::getPreviewSize() { return CGSizeMake(192, 108); }

UIColorPtr QNAppCommon::getCropBgColor() {
    std::lock_guard lock(gCropBgColorMutex);
    return gCropBgColor ? gCropBgColor : UIColor::blackColor();
}

// An empty pointer is accepted and brings back the default black.
void QNAppCommon::setCropBgColor(UIColorPtr color) {
    std::lock_guard lock(gCropBgColorMutex);
    gCropBgColor = std::move(color);
}

long QNAppCommon::getEffectType() { return gEffectType.load(); }
void QNAppCommon::setEffectType(long effectType) { gEffectType.store(effectType); }
bool QNAppCommon::getRevStatus() { return gRevStatus.load(); }
void QNAppCommon::setRevStatus(bool status) { gRevStatus.store(status); }

double QNAppCommon::getScreenScale() { return UIScreen::mainScreen()->scale(); }

bool QNAppCommon::isIPAD() { return false; }

// A version text that does not begin with a number gives 0.
double QNAppCommon::iOSVersion() {
    // A release like "6.1.0-18-amd64" reads as 6.1: strtod stops at the second dot.
    return std::strtod(SystemInfo::systemVersion().c_str(), nullptr);
}

std::string QNAppCommon::getDefaultLang() {
    static constexpr std::array<const char*, 12> kShippedLanguages{
        "zh-Hans", "zh-Hant", "en", "pt", "ja", "ko", "fr", "es", "de", "it", "ru", "ar"};
    // Only the first preference counts: with Polish first and German second the result is "en",
    // although German is shipped.
    const auto preferred = NSLocale::preferredLanguages();
    if (preferred.empty()) return "en";
    std::string first = preferred.front();
    // Linux names Chinese by region ("zh-CN", "zh-TW") where the app's
    // languages are named by script.
    for (const char* simplified : {"zh-CN", "zh-SG"}) {
        // Once rewritten, the text matches none of the remaining region names, so at most one
        // rewrite takes place. A tag that already names the script, such as "zh-Hant-HK", is left
        // alone and matched below.
        if (hasPrefix(first, simplified)) first = "zh-Hans";
    }
    for (const char* traditional : {"zh-TW", "zh-HK", "zh-MO"}) {
        if (hasPrefix(first, traditional)) first = "zh-Hant";
    }
    // A prefix match drops the region: "pt-BR" gives "pt" and "en-GB" gives "en".
    for (const char* language : kShippedLanguages) {
        if (hasPrefix(first, language)) return language;
    }
    return "en";
}

std::shared_ptr<UIImage> QNAppCommon::getTheLaunchImage() { return nullptr; }

long QNAppCommon::getOutputWidth() { return gOutputWidth.load(); }
void QNAppCommon::setOutputWidth(long widthPixels) { gOutputWidth.store(widthPixels); }

// Widths must match exactly: 1281 falls to 960x540, and so does the unset width 0.
std::string QNAppCommon::getAssetExportPreset() {
    switch (getOutputWidth()) {
        case 1280: return "AVAssetExportPreset1280x720";
        case 1920: return "AVAssetExportPreset1920x1080";
        case 640: return "AVAssetExportPreset640x480";
        default: return "AVAssetExportPreset960x540";
    }
}
