#pragma once
// A font by name and size in points, set with Pango through fontconfig. The
// system font is fontconfig's "Sans"; a name fontconfig does not know falls
// back to it, as text still has to show. A font registered with the font
// manager (CGFont.h) is found by its full name first. Immutable, shared.
#include "platform/animation/CATextDrawing.h"

#include <memory>
#include <string>

class UIFont;
using UIFontPtr = std::shared_ptr<const UIFont>;

class UIFont {
public:
    static UIFontPtr systemFontOfSize(double size);
    static UIFontPtr boldSystemFontOfSize(double size);
    static UIFontPtr italicSystemFontOfSize(double size);
    // Nil for an empty name.
    static UIFontPtr fontWithName(const std::string& name, double size);

    UIFont(std::string fontName, std::string family, double pointSize, bool bold, bool italic)
        : fontName_(std::move(fontName)), family_(std::move(family)), pointSize_(pointSize), bold_(bold), italic_(italic) {}

    const std::string& fontName() const { return fontName_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    UIFontPtr fontWithSize(double size) const;
    // The file of a font the user registered, or empty.
    const std::string& registeredPath() const { return registeredPath_; }
    void setRegisteredPath(std::string path) { registeredPath_ = std::move(path); }
    // Text style for drawing in this font; the system font's once the file
    // of a registered font is gone (nothing could be drawn from it).
    CATextStyle textStyle() const;

private:
    std::string fontName_;
    std::string family_;
    double pointSize_;
    bool bold_;
    bool italic_;
    std::string registeredPath_;
};
