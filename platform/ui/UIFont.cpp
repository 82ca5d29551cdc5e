#include "platform/ui/UIFont.h"

#include "platform/graphics/CGFont.h"
#include "platform/graphics/FontAliases.h"

#include <filesystem>

UIFontPtr UIFont::systemFontOfSize(double size) {
    return std::make_shared<UIFont>(".SFUI-Regular", "Sans", size, false, false);
}
UIFontPtr UIFont::boldSystemFontOfSize(double size) {
    return std::make_shared<UIFont>(".SFUI-Semibold", "Sans", size, true, false);
}
UIFontPtr UIFont::italicSystemFontOfSize(double size) {
    return std::make_shared<UIFont>(".SFUI-Italic", "Sans", size, false, true);
}
UIFontPtr UIFont::fontWithName(const std::string& name, double size) {
    if (name.empty()) return nullptr;
    loadBundleFontAliases();
    // A font the user registered, while its file is there; a deleted one
    // falls through to the aliases and Sans.
    if (auto face = CTFontManagerRegisteredFace(name)) {
        std::error_code error;
        if (std::filesystem::exists(face->path, error)) {
            auto font = std::make_shared<UIFont>(name, face->family + ",Sans", size, face->bold, face->italic);
            font->setRegisteredPath(face->path);
            return font;
        }
    }
    // The whole name goes first: the bundle's aliases map full face names
    // ("AvenirNext-HeavyItalic") to a family, weight and slant. Then the part
    // before the dash as a family, then Sans.
    std::string families = name;
    bool bold = false, italic = false;
    if (auto dash = name.find('-'); dash != std::string::npos) {
        families += "," + name.substr(0, dash);
        const std::string face = name.substr(dash + 1);
        bold = face.find("Bold") != std::string::npos;
        italic = face.find("Italic") != std::string::npos;
    }
    return std::make_shared<UIFont>(name, families + ",Sans", size, bold, italic);
}
UIFontPtr UIFont::fontWithSize(double size) const {
    auto font = std::make_shared<UIFont>(fontName_, family_, size, bold_, italic_);
    font->setRegisteredPath(registeredPath_);
    return font;
}
CATextStyle UIFont::textStyle() const {
    CATextStyle style;
    std::error_code error;
    style.fontFamily = registeredPath_.empty() || std::filesystem::exists(registeredPath_, error) ? family_ : "Sans";
    style.fontSize = pointSize_;
    style.bold = bold_;
    style.italic = italic_;
    return style;
}
