#pragma once
// Every kind of resource the generator makes. Each reads its committed sources
// below `sources` and adds the files it makes to `bundle`; an error stops the
// run before anything is written. Add a kind here and in main.cpp's list.
#include "platform/foundation/NSError.h"

#include <filesystem>

class BundleOutput;

// en.lproj/Localizable.strings from strings/en.json.
NSErrorPtr addStringTables(const std::filesystem::path& sources, BundleOutput& bundle);
// Info.json and en.lproj/InfoPlist.strings from Info.json.
NSErrorPtr addBundleInfo(const std::filesystem::path& sources, BundleOutput& bundle);
// quirtSalve.res and mordelquist.res from catalogues/*.json, and the developer
// transition screen's mordelquist-test.txt.
NSErrorPtr addCatalogues(const std::filesystem::path& sources, BundleOutput& bundle);
// The 35 tool tiles "tools_*.png", @2x and @3x.
NSErrorPtr addToolIcons(const std::filesystem::path& sources, BundleOutput& bundle);
// The screens', top bars', result bar's and editing widgets' images, @2x and @3x.
NSErrorPtr addScreenIcons(const std::filesystem::path& sources, BundleOutput& bundle);
// The 27-point images of the tools' button bars, @2x and @3x.
NSErrorPtr addBarIcons(const std::filesystem::path& sources, BundleOutput& bundle);
// p_shapes.bundle: 16 white shape masks.
NSErrorPtr addShapeImages(const std::filesystem::path& sources, BundleOutput& bundle);
// bgResources.bundle: 12 gradients and 12 seamless textures.
NSErrorPtr addBackgroundImages(const std::filesystem::path& sources, BundleOutput& bundle);
// particles.bundle: 12 emitter templates in infos/ and 20 textures in imgs/.
NSErrorPtr addParticleTemplates(const std::filesystem::path& sources, BundleOutput& bundle);
// FontAliases.conf from fonts/FontAliases.json; fails naming the package of a
// family that is not installed.
NSErrorPtr addFontAliases(const std::filesystem::path& sources, BundleOutput& bundle);
// trans-a.jpg and trans-b.jpg (the transition previews) and the desktop app icon.
NSErrorPtr addScenePictures(const std::filesystem::path& sources, BundleOutput& bundle);
// b_images.bundle: 12 border images with transparent holes, at output size.
NSErrorPtr addBorderImages(const std::filesystem::path& sources, BundleOutput& bundle);
// qn_stickers.bundle: 36 still stickers, 512-pixel PNGs.
NSErrorPtr addStickerImages(const std::filesystem::path& sources, BundleOutput& bundle);
// qn_d_stickers.bundle: 16 animated stickers, 320-pixel GIFs of 12 frames.
NSErrorPtr addAnimatedStickers(const std::filesystem::path& sources, BundleOutput& bundle);
// sounds.bundle: the music loops and instrument clips (fluidsynth).
NSErrorPtr addMusic(const std::filesystem::path& sources, BundleOutput& bundle);
// sounds.bundle: the synthesised effects of the other categories.
NSErrorPtr addSoundEffects(const std::filesystem::path& sources, BundleOutput& bundle);
