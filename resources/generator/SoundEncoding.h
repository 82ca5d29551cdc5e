#pragma once
// Writes a generated sound as the library ships it: M4A, AAC-LC at 44.1 kHz
// stereo and 128 kbit/s, through the platform's asset writer.
#include "platform/foundation/NSError.h"
#include "resources/generator/SoundKit.h"

#include <string>

NSErrorPtr encodeM4A(const sound::Stereo& mix, const std::string& path);
