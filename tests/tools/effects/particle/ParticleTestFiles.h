#pragma once
// Emitter files written by the particle tests: a template of the parameters
// they set, and textures of known pixels.
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/kit/Base64.h"
#include "platform/kit/Gzip.h"

#include <zlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::test {

// A square PNG of one colour; with alpha unless told.
inline std::string solidPNG(int side, uint8_t red, uint8_t green, uint8_t blue, bool withAlpha = true) {
    std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
        pixels[i + 3] = 255;
    }
    auto image = CGImage::createWithBGRAPixels(size_t(side), size_t(side), std::move(pixels),
                                               withAlpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst);
    return UIImagePNGRepresentation(UIImage::imageWithCGImage(image));
}

inline std::string gzipBase64(const std::string& bytes) {
    auto packed = gzipCompress(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return base64Encode(std::span<const uint8_t>(*packed));
}

inline std::string zlibBase64(const std::string& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()));
    packed.resize(size);
    return base64Encode(std::span<const uint8_t>(packed));
}

// An emitter file: every element given in `values` as <name value="..."/>,
// vectors and the texture given as whole elements in `extra`.
struct PexFile {
    std::map<std::string, std::string> values = {
        {"maxParticles", "100"},  {"particleLifeSpan", "2"}, {"duration", "-1"},
        {"startParticleSize", "10"}, {"finishParticleSize", "10"},
        {"blendFuncSource", "770"}, {"blendFuncDestination", "771"},
    };
    std::string extra = R"(<startColor red="1" green="1" blue="1" alpha="1"/><finishColor red="1" green="1" blue="1" alpha="1"/>)";

    std::string text() const {
        std::ostringstream out;
        out << "<particleEmitterConfig>";
        for (const auto& [name, value] : values) out << "<" << name << " value=\"" << value << "\"/>";
        out << extra << "</particleEmitterConfig>";
        return out.str();
    }
};

}  // namespace quillon::test
