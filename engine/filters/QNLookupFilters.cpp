/*
 * Builds colour looks from the source frame and one or more lookup images, with the shader text
 * assembled from shared pieces. The Hudson, Rise and Hefe looks bind their images themselves in
 * renderInner(), on units 2 upwards, and feed extra coordinate sets to a generated vertex shader.
 * The others hand their images to the two- or three-input parent in the constructor and differ in
 * the fragment shader or the image. In every look the lookup images are read at coordinates made
 * from colour values, the frame position or both.
 */
#include "engine/filters/QNLookupFilters.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "platform/gl/GLProgram.h"

namespace {

// The numbering starts at 2 because the first set is named without a number; a count of 4 adds the
// sets 2, 3 and 4. The attribute names must match those of coordinateAttributes() and
// bindCoordinates(), so one filter has to pass the same count to all three.
std::string coordinateVertexShader(int count) {
    std::string attributes = "attribute vec4 position;\nattribute vec4 inputTextureCoordinate;\n"
                             "varying vec2 textureCoordinate;\n";
    std::string body = "    gl_Position = position;\n    textureCoordinate = inputTextureCoordinate.xy;\n";
    for (int i = 2; i <= count; ++i) {
        const std::string n = std::to_string(i);
        attributes += "attribute vec4 inputTextureCoordinate" + n + ";\nvarying vec2 textureCoordinate" + n + ";\n";
        body += "    textureCoordinate" + n + " = inputTextureCoordinate" + n + ".xy;\n";
    }
    return attributes + "void main() {\n" + body + "}\n";
}

std::vector<std::string> coordinateAttributes(int count) {
    std::vector<std::string> names = {"position", "inputTextureCoordinate"};
    for (int i = 2; i <= count; ++i) names.push_back("inputTextureCoordinate" + std::to_string(i));
    return names;
}

// Each extra set gets the same quadTextureData(), so the added coordinates agree with one another
// across the quad. It has to run for each draw, as renderInner() does, because the arrays belong
// to the draw and not to the program.
void bindCoordinates(const QNGLBaseFilter& filter, int count) {
    for (int i = 2; i <= count; ++i) {
        PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate" + std::to_string(i),
                                                filter.quadTextureData(), *filter.getFilterProgram());
    }
}

// Each channel value is the x position in the strip and its row is fixed: red 0.25 reads (0.25,
// 0.16666) and keeps only the red found there. In a strip three rows high the y values are the row
// centres, so linear filtering mixes no neighbouring curve in. The sampler is a parameter because
// the curves sit on a different unit from look to look.
constexpr const char* kCurvesFunction = R"(
vec3 curves(sampler2D map, vec3 c) {
    return vec3(texture2D(map, vec2(c.r, 0.16666)).r,
                texture2D(map, vec2(c.g, 0.5)).g,
                texture2D(map, vec2(c.b, 0.83333)).b);
}
)";

// The blend map is read with the texture's channel as x and the frame's channel as y, so swapping
// the two changes the look. The curves come last, on the blended colour, and the output is opaque
// whatever the source's alpha.
std::string hudsonShader() {
    return std::string(QN_FRAGMENT_HEADER) + R"(
varying vec2 textureCoordinate2;
uniform sampler2D inputImageTexture2;
uniform sampler2D inputImageTexture3;
uniform sampler2D inputImageTexture4;
)" + kCurvesFunction + R"(
void main() {
    vec3 texel = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 bb = texture2D(inputImageTexture2, textureCoordinate2).rgb;
    texel = vec3(texture2D(inputImageTexture3, vec2(bb.r, texel.r)).r,
                 texture2D(inputImageTexture3, vec2(bb.g, texel.g)).g,
                 texture2D(inputImageTexture3, vec2(bb.b, texel.b)).b);
    gl_FragColor = vec4(curves(inputImageTexture4, texel), 1.0);
}
)";
}

std::string curvesShader() {
    return std::string(QN_FRAGMENT_HEADER) + "uniform sampler2D inputImageTexture2;\n" + kCurvesFunction + R"(
void main() {
    gl_FragColor = vec4(curves(inputImageTexture2, texture2D(inputImageTexture, textureCoordinate).rgb), 1.0);
}
)";
}

}  // namespace

QNHudsonFilter::QNHudsonFilter() : QNHudsonFilter("hudsonMap") {}

// Only the pointer is kept, so the name must outlive the filter; the string literals passed here
// do.
QNHudsonFilter::QNHudsonFilter(const char* curvesImageName)
    : QNGLBaseFilter(coordinateVertexShader(4), hudsonShader(), coordinateAttributes(4)),
      curvesImageName_(curvesImageName) {}

void QNHudsonFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const char* images[3] = {"blackboard1024", "overlayMap", curvesImageName_};
    const char* samplers[3] = {"inputImageTexture2", "inputImageTexture3", "inputImageTexture4"};
    // textures_[i] is made from images[i] on first use and reused after that, so the three lists
    // must keep the same order.
    for (int i = 0; i < 3; ++i) {
        filtersupport::bindBundleImage(*this, images[i], textures_[i], static_cast<GLuint>(i + 2), samplers[i]);
    }
    bindCoordinates(*this, 4);
}

QNRiseFilter::QNRiseFilter() : QNHudsonFilter("riseMap") {}

// The source is multiplied by the image on unit 2, sent through the curves on unit 3, then looked
// up in the blend map on unit 5 with the texture on unit 6 as x.
QNHefeFilter::QNHefeFilter()
    : QNGLBaseFilter(coordinateVertexShader(6), std::string(QN_FRAGMENT_HEADER) + R"(
varying vec2 textureCoordinate2;
varying vec2 textureCoordinate6;
uniform sampler2D inputImageTexture2;
uniform sampler2D inputImageTexture3;
uniform sampler2D inputImageTexture4;
uniform sampler2D inputImageTexture5;
uniform sampler2D inputImageTexture6;
)" + kCurvesFunction + R"(
void main() {
    vec3 texel = texture2D(inputImageTexture, textureCoordinate).rgb;
    texel *= texture2D(inputImageTexture2, textureCoordinate2).rgb;
    texel = curves(inputImageTexture3, texel);
    vec3 metal = texture2D(inputImageTexture6, textureCoordinate6).rgb;
    gl_FragColor = vec4(texture2D(inputImageTexture5, vec2(metal.r, texel.r)).r,
                        texture2D(inputImageTexture5, vec2(metal.g, texel.g)).g,
                        texture2D(inputImageTexture5, vec2(metal.b, texel.b)).b, 1.0);
}
)",
                     coordinateAttributes(6)) {}

void QNHefeFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const char* images[5] = {"edgeBurn", "hefeMap", "hefeGradientMap", "softLight", "hefeMetal"};
    // The position in the list picks both unit and sampler: "softLight" at index 3 goes to unit 5
    // as inputImageTexture5. Reordering the names would feed the shader the wrong images.
    for (int i = 0; i < 5; ++i) {
        const std::string sampler = "inputImageTexture" + std::to_string(i + 2);
        filtersupport::bindBundleImage(*this, images[i], textures_[i], static_cast<GLuint>(i + 2), sampler.c_str());
    }
    bindCoordinates(*this, 6);
}

QN1977Filter::QN1977Filter() : QNThreeInputFilter(curvesShader()) {
    setImage2Buffer(filtersupport::bundleImageBuffer("1977map"));
    setImage3Buffer(filtersupport::bundleImageBuffer("softLight"));
}

QNNashvilleFilter::QNNashvilleFilter() : QNTwoInputFilter(curvesShader()) {
    setImage2Buffer(filtersupport::bundleImageBuffer("nashvilleMap.png"));
}

// d is the squared distance from the frame's centre: 0 in the middle, 1 at the middle of a side
// and 2 in a corner. It is the x position in the blend map, so equal colours come out differently
// by place. Past 1 the result rests on the texture's wrap mode.
QNXproIIFilter::QNXproIIFilter()
    : QNThreeInputFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform sampler2D inputImageTexture2;
uniform sampler2D inputImageTexture3;
)" + kCurvesFunction + R"(
void main() {
    vec3 texel = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec2 tc = 2.0 * textureCoordinate - 1.0;
    float d = dot(tc, tc);
    texel = vec3(texture2D(inputImageTexture3, vec2(d, texel.r)).r,
                 texture2D(inputImageTexture3, vec2(d, texel.g)).g,
                 texture2D(inputImageTexture3, vec2(d, texel.b)).b);
    gl_FragColor = vec4(curves(inputImageTexture2, texel), 1.0);
}
)") {
    setImage2Buffer(filtersupport::bundleImageBuffer("xproMap"));
    setImage3Buffer(filtersupport::bundleImageBuffer("softLight"));
}

// The weights add up to 1, so white stays at 1 and pure green becomes 0.6 before the curve. One
// curve value fills all three channels, which is why the look is pointwise but not channelwise.
QNInkwellFilter::QNInkwellFilter()
    : QNTwoInputFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform sampler2D inputImageTexture2;
void main() {
    vec3 texel = texture2D(inputImageTexture, textureCoordinate).rgb;
    float grey = dot(vec3(0.3, 0.6, 0.1), texel);
    gl_FragColor = vec4(vec3(texture2D(inputImageTexture2, vec2(grey, 0.16666)).r), 1.0);
}
)") {
    setImage2Buffer(filtersupport::bundleImageBuffer("inkwellMap"));
}

// All channels read the row at 0.5, each from its own colour channel. With threshold 0.5, a value
// of 0.4 mapped to 0.6 gives 0.5.
QNLordKelvinFilter::QNLordKelvinFilter()
    : QNTwoInputFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform sampler2D inputImageTexture2;
uniform float threshold;
void main() {
    vec3 texel = texture2D(inputImageTexture, textureCoordinate).rgb;
    vec3 mapped = vec3(texture2D(inputImageTexture2, vec2(texel.r, 0.5)).r,
                       texture2D(inputImageTexture2, vec2(texel.g, 0.5)).g,
                       texture2D(inputImageTexture2, vec2(texel.b, 0.5)).b);
    gl_FragColor = vec4(texel * (1.0 - threshold) + mapped * threshold, 1.0);
}
)") {
    defineProperty("threshold", 0.5);
    setImage2Buffer(filtersupport::bundleImageBuffer("kelvinMap.png"));
}

void QNLordKelvinFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNTwoInputFilter::renderInner(destination, source);
    // Read from the property for each frame, so a changed threshold shows at the next draw.
    filtersupport::uniform1f(*getFilterProgram(), "threshold", propertyValue("threshold"));
}

QNAmatorkaFilter::QNAmatorkaFilter() : QNAmatorkaFilter("lookup_amatorka.png") {}

QNAmatorkaFilter::QNAmatorkaFilter(const char* cubeImageName)
    : QNTwoInputFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform sampler2D inputImageTexture2;
void main() {
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    float b = c.b * 63.0;
    vec2 tile1 = vec2(mod(floor(b), 8.0), floor(floor(b) / 8.0));
    vec2 tile2 = vec2(mod(ceil(b), 8.0), floor(ceil(b) / 8.0));
    vec2 inTile = 0.5 / 512.0 + (0.125 - 1.0 / 512.0) * c.rg;
    vec4 first = texture2D(inputImageTexture2, tile1 * 0.125 + inTile);
    vec4 second = texture2D(inputImageTexture2, tile2 * 0.125 + inTile);
    gl_FragColor = vec4(mix(first, second, fract(b)).rgb, c.a);
}
)") {
    setImage2Buffer(filtersupport::bundleImageBuffer(cubeImageName));
}

// Only the cube image differs, so it must have the tile layout the inherited shader reads.
QNMissEtikateFilter::QNMissEtikateFilter() : QNAmatorkaFilter("lookup_miss_etikate.png") {}
