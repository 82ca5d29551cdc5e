#pragma once
// The blend-mode catalogue: the enciphered bundle resource "quirtSalve.res"
// (DES-CBC, keyed by its own base name) holding a JSON array of records with
// "id", "name", "glsl" and "glslWithMask".
//
// The list is read once and kept for the process; a read that fails
// (missing, undecipherable, not an array) gives nothing, is logged and
// caches nothing, so the next call tries again. Records are ordered by their
// id read as an integer (a stable sort: equal ids keep the file's order).
// Safe from any thread.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tools/effects/blend/QNBlendMode.h"

class QNBlendUtils {
public:
    // The bundle's catalogue, sorted; empty when it cannot be read.
    static std::shared_ptr<const nlohmann::json> getAllBlendModes();
    // The catalogue at the path, deciphered with the key, sorted; no cache.
    static std::shared_ptr<const nlohmann::json> readBlendModes(const std::string& path, const std::string& key);
    // The records as blend modes, in order.
    static std::vector<QNBlendMode> blendModesOf(const nlohmann::json& catalogue);
};
