#pragma once
// Font files as Core Graphics and Core Text take them: a data provider names
// a file, a font is made from it (nil when the file holds no font; a
// collection gives its first face) and registered for this process.
//
// Registering adds the file to fontconfig's current configuration (the one
// the bundle's aliases live in) and renews every thread's Pango font map
// before its next layout, so the screen and the export's threads see it.
// UIFont::fontWithName finds a registered font by its full name before the
// aliases. Registering a font whose full name is registered is an error;
// unregistering forgets the name (fontconfig keeps the file until the
// process ends). Any thread; the registry is guarded by the font lock.
#include "platform/foundation/NSError.h"

#include <memory>
#include <optional>
#include <string>

class CGDataProvider {
public:
    explicit CGDataProvider(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
using CGDataProviderRef = std::shared_ptr<const CGDataProvider>;

// Nil when no regular file is at the path.
CGDataProviderRef CGDataProviderCreateWithFilename(const std::string& path);

class CGFont {
public:
    CGFont(std::string path, std::string fullName, std::string family, bool bold, bool italic)
        : path_(std::move(path)), fullName_(std::move(fullName)), family_(std::move(family)), bold_(bold),
          italic_(italic) {}
    const std::string& path() const { return path_; }
    const std::string& fullName() const { return fullName_; }
    const std::string& family() const { return family_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }

private:
    std::string path_, fullName_, family_;
    bool bold_, italic_;
};
using CGFontRef = std::shared_ptr<const CGFont>;

// Reads the file's first face (FreeType through fontconfig); nil for a file
// that is no font, or one without a name.
CGFontRef CGFontCreateWithDataProvider(const CGDataProviderRef& provider);
// The face's full name (name id 4), or its family when it has none.
std::string CGFontCopyFullName(const CGFontRef& font);

bool CTFontManagerRegisterGraphicsFont(const CGFontRef& font, NSErrorPtr* error);
bool CTFontManagerUnregisterGraphicsFont(const CGFontRef& font, NSErrorPtr* error);

// A registered face by full name: what a font description needs to pick it.
struct CTRegisteredFace {
    std::string family;
    bool bold = false;
    bool italic = false;
    std::string path;
};
std::optional<CTRegisteredFace> CTFontManagerRegisteredFace(const std::string& fullName);

// Bumped by every change of the process's fonts; a thread that made its font
// map under an older generation makes a new one.
unsigned CTFontManagerGeneration();
void CTFontManagerFontsChanged();
