#pragma once
// One chosen transition effect: the catalogue record's name, fragment shader
// and extra uniforms, and the window on the spliced time line in which it
// plays (written by the Splice+ composition builder). A plain value made and
// changed on the main thread; renderers read copies taken when a composition
// is built.
#include <nlohmann/json.hpp>

#include <string>

class QNTransInfo {
public:
    std::string name;
    std::string fragShaderStr;
    // Uniform name to a number or an array of 1 to 4 numbers; may be null.
    nlohmann::json otherUniforms;
    double transStartTime = 0;  // seconds
    double transDuration = 0;   // seconds
};
