#pragma once
// One entry of the blend-mode catalogue: its id (an integer as text, the
// catalogue's order), the localisation key of its name and the fragment
// shaders of the plain and the masked blend. A plain value.
#include <nlohmann/json_fwd.hpp>

#include <string>

struct QNBlendMode {
    std::string id;
    std::string name;
    std::string glsl;
    std::string glslWithMask;

    // The four keys of a catalogue record; missing ones stay empty.
    static QNBlendMode fromDictionary(const nlohmann::json& record);
};
