#pragma once
// The transition catalogue: the enciphered bundle resource "mordelquist.res"
// (DES-CBC, keyed by its own base name) holding a JSON array of records with
// "name", "glsl" and optional "uniforms", in the order the picker shows them.
//
// The array is read once and kept for the process (the same object on every
// later call); a read that fails (missing, undecipherable, not an array) gives
// nothing, is logged, and caches nothing, so the next call reads again.
// Safe from any thread.
//
// The effects' contract: the vertex stage passes the quad position only
// (kQNTransitionVertexShaderString), so a fragment shader takes its position
// from gl_FragCoord.xy / resolution and mixes the samplers `from` (unit 0) and
// `to` (unit 1) by the float `progress` (0 at the start, towards 1 at the end),
// then reads its own "uniforms".
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class QNTransInfo;

extern const char* const kQNTransitionVertexShaderString;

class QNTranstionUtils {
public:
    static std::shared_ptr<const nlohmann::json> getAllTranstionGLSL();
    // The catalogue at the path deciphered with the key; no cache.
    static std::shared_ptr<const nlohmann::json> readTransitions(const std::string& path, const std::string& key);
    // A new effect from a catalogue record (name, glsl, uniforms).
    static std::shared_ptr<QNTransInfo> transInfoOf(const nlohmann::json& record);
};
