/*
 * Feeds the inherited transition player with one effect read from a bundled JSON text file. The
 * constructor swaps in its own vertex stage; startPlay reads the file afresh, puts the shader
 * source and the uniforms into the inherited fields and only then lets the base start.
 */
#include "tools/timeline/devtransition/QNTestTransGLView.h"

#include "platform/foundation/NSBundle.h"

#include <fstream>
#include <sstream>

const char* const kQNTestTransVertexShaderString =
    "attribute vec4 position; attribute vec4 inputFromTexCoord; attribute vec4 inputToTexCoord; "
    "varying vec2 fromTexCoord; varying vec2 toTexCoord; "
    "void main() { gl_Position = position; fromTexCoord = inputFromTexCoord.xy; toTexCoord = inputToTexCoord.xy; }";

QNTestTransGLView::QNTestTransGLView(CGRect frame) : QNTransGLView(frame) {
    vertexShaderStr = kQNTestTransVertexShaderString;
    // Must name the attributes declared in the vertex source above.
    attributeNames_ = {"position", "inputFromTexCoord", "inputToTexCoord"};
    flipsPictures_ = false;
    framesPerTick_ = 3;
}

std::optional<nlohmann::json> QNTestTransGLView::getTranstioninfo() const {
    const std::string path = (bundle ? *bundle : NSBundle::mainBundle()).pathForResource("mordelquist-test", "txt");
    if (path.empty()) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // Exceptions are off, so malformed text comes back discarded and ends as none, like a missing
    // file.
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void QNTestTransGLView::startPlay() {
    const auto info = getTranstioninfo();
    // Falls back to JSON null, which then turns the shader into an empty string.
    const auto field = [&](const char* key) {
        return info && info->is_object() && info->contains(key) ? (*info)[key] : nlohmann::json();
    };
    const auto glsl = field("glsl");
    fragmentShaderStr = glsl.is_string() ? glsl.get<std::string>() : "";
    otherUniforms = field("uniforms");
    QNTransGLView::startPlay();
}
