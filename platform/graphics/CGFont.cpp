/*
 * Reads a font file's names and style through fontconfig and keeps a process-wide table of
 * registered faces. A path becomes a provider and the provider a font; registering the font adds
 * its file to fontconfig's current configuration and its face to the table, keyed by full name.
 * Each successful registration or removal advances a generation counter, so holders of
 * font-derived results can notice a change. The table is used under fontLock(), while the counter
 * is atomic and is read without it.
 */
#include "platform/graphics/CGFont.h"

#include "platform/graphics/FontAliases.h"
#include "platform/graphics/FontLock.h"

#include <fontconfig/fontconfig.h>
// After fontconfig.h, which it needs.
#include <fontconfig/fcfreetype.h>

#include <atomic>
#include <filesystem>
#include <map>

namespace {
std::atomic<unsigned> generation{1};

// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
// Callers hold fontLock().
std::map<std::string, CTRegisteredFace>& registry() {
    static auto* faces = new std::map<std::string, CTRegisteredFace>;
    return *faces;
}

// Returns a copy because the pattern owns the string and frees it when destroyed. A missing key
// gives an empty string.
std::string patternString(FcPattern* pattern, const char* key) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, key, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}
}  // namespace

CGDataProviderRef CGDataProviderCreateWithFilename(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return nullptr;
    return std::make_shared<CGDataProvider>(path);
}

CGFontRef CGFontCreateWithDataProvider(const CGDataProviderRef& provider) {
    if (!provider) return nullptr;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    int count = 0;
    // Index 0 reads just the first face of a font collection.
    FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(provider->path().c_str()), 0, nullptr, &count);
    if (!face) return nullptr;
    const std::string family = patternString(face, FC_FAMILY);
    std::string fullName = patternString(face, FC_FULLNAME);
    if (fullName.empty()) fullName = family;
    // These defaults stand when the pattern lacks the key.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(face, FC_SLANT, 0, &slant);
    FcPatternDestroy(face);
    if (family.empty()) return nullptr;
    // Demibold (180) and heavier count as bold, medium (100) does not; oblique counts as italic.
    return std::make_shared<CGFont>(provider->path(), fullName, family, weight >= FC_WEIGHT_DEMIBOLD,
                                    slant != FC_SLANT_ROMAN);
}

std::string CGFontCopyFullName(const CGFontRef& font) { return font ? font->fullName() : std::string(); }

bool CTFontManagerRegisterGraphicsFont(const CGFontRef& font, NSErrorPtr* error) {
    if (!font) return false;
    // The aliases go into the configuration first, as the app font joins it.
    loadBundleFontAliases();
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    // Duplicates are judged by full name, so a second file with the same name is refused too.
    if (registry().count(font->fullName())) {
        if (error) *error = NSError::make("com.apple.CoreText.CTFontManagerErrorDomain", 105, "The font is already registered.");
        return false;
    }
    if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(font->path().c_str()))) {
        if (error) *error = NSError::make("com.apple.CoreText.CTFontManagerErrorDomain", 101, "The font file could not be read.");
        return false;
    }
    // Reached only once fontconfig has accepted the file, so a failure leaves no entry.
    registry()[font->fullName()] = {font->family(), font->isBold(), font->isItalic(), font->path()};
    CTFontManagerFontsChanged();
    return true;
}

bool CTFontManagerUnregisterGraphicsFont(const CGFontRef& font, NSErrorPtr* error) {
    if (!font) return false;
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    if (!registry().erase(font->fullName())) {
        if (error) *error = NSError::make("com.apple.CoreText.CTFontManagerErrorDomain", 201, "The font is not registered.");
        return false;
    }
    CTFontManagerFontsChanged();
    return true;
}

// Returns a copy, which stays valid after the lock is released and the entry erased.
std::optional<CTRegisteredFace> CTFontManagerRegisteredFace(const std::string& fullName) {
    std::lock_guard<std::recursive_mutex> fonts(fontLock());
    auto it = registry().find(fullName);
    if (it == registry().end()) return std::nullopt;
    return it->second;
}

unsigned CTFontManagerGeneration() { return generation.load(); }
void CTFontManagerFontsChanged() { generation.fetch_add(1); }
