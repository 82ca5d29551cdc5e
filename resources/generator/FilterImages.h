#pragma once
// The images the frame filters sample, drawn by formula so every run makes
// the same bytes: the colour cubes, curve strips, blend maps and textures of
// the lookup looks, the noise texture and the preview source "f_sample".
#include "platform/foundation/NSError.h"

#include <filesystem>

class BundleOutput;

NSErrorPtr addFilterImages(const std::filesystem::path& sources, BundleOutput& bundle);
