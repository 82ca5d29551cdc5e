#pragma once
// App-wide state and the services every screen shares, as class operations
// only: the tool catalogue and the user's order of it, the tool screen class of
// an action type, localisation, the app's folders, the composition counter, the
// video picker's sort settings and a few device, locale and app facts.
//
// A catalogue entry is a JSON object {"id", "title", "actionType",
// "imageName", "vcClassName"} (it is stored in the user defaults as is); a
// catalogue is a JSON array of entries.
//
// Persistent state lives in the standard user defaults. The process-wide slots
// (the cached user order, crop colour, effect type, rev status, output width)
// are written on the main thread and may be read from rendering threads, so
// each is guarded.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

class QNAppCommon {
public:
    // --- Tool catalogue -------------------------------------------------

    // A new array of the 35 default entries in default order.
    static nlohmann::json getAllDefaultActionTypeInfos();
    // The user's catalogue: the cached order; else the stored order merged with
    // the defaults (saved and cached); else the default order (cached, not saved).
    static nlohmann::json getActionTypeInfosByUser();
    // Merges a stored order with the defaults: entries with unknown ids are
    // dropped, known ones take the default contents at the user's position, a
    // missing default at index i is inserted at i + 1 (or at the end). The
    // result is saved and cached.
    static nlohmann::json checkActionTypeInfosByUser(const nlohmann::json& storedInfos);
    // Makes the list the cached user order and stores it.
    static void updateActionTypeInfosByUser(const nlohmann::json& infos);
    // Forgets the cached order, so the next read goes to the user defaults.
    static void clearCachedActionTypeInfos();
    // The screen class of the first entry of the user's catalogue with that
    // action type (compared as 32-bit integers); nothing when none has it.
    static std::optional<std::string> getVcClassNameByActionType(long actionType);

    // --- Localisation and app facts --------------------------------------

    // The main bundle's text for the key in the default table; a key without a
    // translation shows itself.
    static std::string getLocalizedString(const std::string& key);
    static std::string getLocalizedString(const std::string& key, const std::string& defaultValue);
    // CFBundleDisplayName of the localised Info dictionary, else CFBundleName.
    static std::string getAppName();
    static std::optional<std::string> getCountryCode();
    static std::string getLanguageCode();
    // The hardware model identifier.
    static std::string getDevicePlatform();
    // The write-a-review page for the lower-cased country code.
    static std::string getRevURLString();
    // {"key": key, "value": value}.
    static nlohmann::json dictWithKey(const std::string& key, long value);

    // --- Composition counter and picker sort settings --------------------

    static void addVideoCompostionTimes();
    static long getVideoCompostionTimes();
    static void updatePHAssetSortKey(long sortKey);
    static long getPHAssetSortKey();
    static void updatePHAssetSortAscending(bool ascending);
    static bool getPHAssetSortAscending();

    struct SortDescriptor {
        std::string key;
        bool ascending = false;
    };
    // One descriptor: 1 "modificationDate", 2 "duration", 3 "pixelWidth",
    // 4 "pixelHeight", anything else "creationDate"; ascending as stored.
    static std::vector<SortDescriptor> getSortPHAssetSortDescriptors();

    // --- Folders (each created with its parents whenever it is missing; a
    // creation failure is logged and the path still returned) -------------

    static std::string getAppBaseDir();
    static std::string getAppCacheDir();
    static std::string getDynStickersCacheDir();
    static std::string getReplacedColorStickerImagesDir();
    static std::string getImagesDirForStickersFromApp();
    static std::string getImagesDirForStickersFromUserPhoto();
    static std::string getFontsDir();
    static std::string getMusicDir();
    static std::string getDirPathForVidByImg();

    // --- Further process-wide settings and facts -------------------------

    // 192 x 108.
    static CGSize getPreviewSize();
    // Opaque black until set.
    static UIColorPtr getCropBgColor();
    static void setCropBgColor(UIColorPtr color);
    // 0 until set.
    static long getEffectType();
    static void setEffectType(long effectType);
    // false until set.
    static bool getRevStatus();
    static void setRevStatus(bool status);
    static double getScreenScale();
    // Always false: the app runs as a phone.
    static bool isIPAD();
    // The kernel version's major.minor, e.g. 6.1.
    static double iOSVersion();
    // The first preferred language mapped by prefix to one the app ships
    // ("zh-Hans", "zh-Hant", "en", "pt", "ja", "ko", "fr", "es", "de", "it",
    // "ru", "ar"); "en" when none matches.
    static std::string getDefaultLang();
    // There is no launch image on this platform: always empty.
    static std::shared_ptr<UIImage> getTheLaunchImage();

    // The process-wide output width that chooses the export preset; 0 until set.
    static long getOutputWidth();
    static void setOutputWidth(long widthPixels);
    // "AVAssetExportPreset1280x720" for 1280, "...1920x1080" for 1920,
    // "...640x480" for 640, "...960x540" for any other width.
    static std::string getAssetExportPreset();
};
