#pragma once
// The small interface images the views ask for by name (play and pause, close,
// done, the disclosure chevron, the colour and picture buttons, the animation
// type tiles), drawn as vector icons at @2x and @3x so every run makes the same bytes.
#include "platform/foundation/NSError.h"

#include <filesystem>

class BundleOutput;

NSErrorPtr addInterfaceImages(const std::filesystem::path& sources, BundleOutput& bundle);
