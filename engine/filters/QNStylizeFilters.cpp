/*
 * Draws stylised versions of a frame, each filter pairing a fragment shader with the uniforms it
 * needs. Constructors give the base class the shader and a table of property key, uniform name and
 * default; renderInner then uploads what depends on the frame, such as texel size or aspect ratio.
 * Sketch, toon and emboss read the pixels around each one through the nine-coordinate vertex
 * shader. The two circle filters share uploadCircle, and state set from outside, such as the
 * centre and the emboss matrix, is read and written under mutex_.
 */
#include "engine/filters/QNStylizeFilters.h"

#include <algorithm>

#include "platform/gl/GLProgram.h"

using filtersupport::uniform1f;
using filtersupport::uniform2f;

namespace {

// The header, varyings and edge function come first, so both the declarations and the body can use
// them. The body becomes main() and has to write gl_FragColor itself.
std::string neighbourShader(const char* declarations, const char* body) {
    return std::string(QN_FRAGMENT_HEADER QN_NEIGHBOUR_VARYINGS QN_EDGE_MAGNITUDE_FUNCTION) + declarations +
           "\nvoid main() {\n" + body + "\n}\n";
}

// The width of one input pixel in texture units, about 0.00078 for 1280, or 1/2048 while the input
// size is unknown. It is above zero in both cases, which cellCentre needs because it takes a mod
// by the cell width.
double minimumPixelWidth(double inputWidth) { return inputWidth > 0 ? 1.0 / inputWidth : 1.0 / 2048.0; }

}  // namespace

QNSketchFilter::QNSketchFilter()
    : QNUniformFilter(kQNNineCoordinateVertexShaderString,
                      neighbourShader("uniform float edgeStrength;",
                                      "    gl_FragColor = vec4(vec3(1.0 - edgeMagnitude() * edgeStrength), 1.0);"),
                      {{"edgeStrength", "edgeStrength", 1.0}}) {}

void QNSketchFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNUniformFilter::renderInner(destination, source);
    filtersupport::uploadTexelSize(*getFilterProgram(), source);
}

// Each channel is rounded to the nearest of quantizationLevels steps: at 10, 0.47 becomes
// floor(4.7 + 0.5) / 10 = 0.5. Where the edge magnitude reaches the threshold, step gives 1 and
// the colour turns black, with alpha kept.
QNToonFilter::QNToonFilter()
    : QNUniformFilter(kQNNineCoordinateVertexShaderString,
                      neighbourShader("uniform float threshold;\nuniform float quantizationLevels;", R"(
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    vec3 posterised = floor(c.rgb * quantizationLevels + 0.5) / quantizationLevels;
    gl_FragColor = vec4(posterised * (1.0 - step(threshold, edgeMagnitude())), c.a);)"),
                      {{"threshold", "threshold", 0.2}, {"quantizationLevels", "quantizationLevels", 10.0}}) {}

void QNToonFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNUniformFilter::renderInner(destination, source);
    filtersupport::uploadTexelSize(*getFilterProgram(), source);
}

QNEmbossFilter::QNEmbossFilter()
    : QNUniformFilter(kQNNineCoordinateVertexShaderString,
                      neighbourShader("uniform mat3 convolutionMatrix;", R"(
    vec4 c = texture2D(inputImageTexture, textureCoordinate);
    mat3 m = convolutionMatrix;
    vec3 result = texture2D(inputImageTexture, topLeftTextureCoordinate).rgb * m[0][0]
                + texture2D(inputImageTexture, topTextureCoordinate).rgb * m[0][1]
                + texture2D(inputImageTexture, topRightTextureCoordinate).rgb * m[0][2]
                + texture2D(inputImageTexture, leftTextureCoordinate).rgb * m[1][0]
                + c.rgb * m[1][1]
                + texture2D(inputImageTexture, rightTextureCoordinate).rgb * m[1][2]
                + texture2D(inputImageTexture, bottomLeftTextureCoordinate).rgb * m[2][0]
                + texture2D(inputImageTexture, bottomTextureCoordinate).rgb * m[2][1]
                + texture2D(inputImageTexture, bottomRightTextureCoordinate).rgb * m[2][2];
    gl_FragColor = vec4(result, c.a);)"),
                      {}) {
    defineProperty("intensity", 0.0);
    // Goes through this class's setValue, which is what fills convolutionMatrix_; intensity has no
    // uniform of its own, so the binding table is empty.
    setValue("intensity", 1.0);
}

bool QNEmbossFilter::setValue(const std::string& key, double value) {
    if (key == "intensity") {
        const float i = static_cast<float>(value);
        // The nine weights add up to 1 at any intensity, so flat areas keep their colour, and
        // intensity 0 leaves the image unchanged. At 1 they are -2 -1 0, -1 1 1, 0 1 2.
        setConvolutionMatrix({-2 * i, -i, 0, -i, 1, i, 0, i, 2 * i});
    }
    return QNUniformFilter::setValue(key, value);
}

std::array<float, 9> QNEmbossFilter::convolutionMatrix() const {
    std::lock_guard guard(mutex_);
    return convolutionMatrix_;
}

void QNEmbossFilter::setConvolutionMatrix(const std::array<float, 9>& matrix) {
    std::lock_guard guard(mutex_);
    convolutionMatrix_ = matrix;
}

void QNEmbossFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    const GLProgram& program = *getFilterProgram();
    filtersupport::uploadTexelSize(program, source);
    const std::array<float, 9> matrix = convolutionMatrix();
    // GLSL's m[0] is the first column, and without transposing it receives the first three floats.
    // The shader uses m[0] for the top three neighbours, so the array reads row by row as the
    // kernel looks.
    glUniformMatrix3fv(program.uniformIndex("convolutionMatrix"), 1, GL_FALSE, matrix.data());
}

// Subtracts the pixel 0.005 texture units back on both axes, 6.4 by 3.6 pixels at 1280x720, and
// takes the luma of the difference. Adding 0.5 makes flat areas mid grey.
QNGLEmbossGreyFilter::QNGLEmbossGreyFilter()
    : QNUniformFilter(std::string(QN_FRAGMENT_HEADER) + R"(
void main() {
    vec4 d = texture2D(inputImageTexture, textureCoordinate)
           - texture2D(inputImageTexture, textureCoordinate - vec2(1.0 / 200.0));
    gl_FragColor = vec4(vec3(dot(d.rgb, vec3(0.2125, 0.7154, 0.0721)) + 0.5), 1.0);
}
)",
                      {}) {}

// Moves a coordinate to the middle of its cell: with width 0.05, x = 0.12 becomes 0.12 - 0.02 +
// 0.025 = 0.125. aspectRatio is height over width, so dividing by it makes cells square in pixels,
// 64 by 64 at 1280x720.
constexpr const char* kPixellateFunction = R"(
uniform float fractionalWidthOfPixel;
uniform float aspectRatio;
vec2 cellCentre(vec2 uv) {
    vec2 divisor = vec2(fractionalWidthOfPixel, fractionalWidthOfPixel / aspectRatio);
    return uv - mod(uv, divisor) + 0.5 * divisor;
}
)";

QNPixellateFilter::QNPixellateFilter()
    : QNUniformFilter(std::string(QN_FRAGMENT_HEADER) + kPixellateFunction + R"(
void main() { gl_FragColor = texture2D(inputImageTexture, cellCentre(textureCoordinate)); }
)",
                      {{"fractionalWidthOfAPixel", "fractionalWidthOfPixel", 0.05}}) {}

bool QNPixellateFilter::setValue(const std::string& key, double value) {
    // Keeps a cell at least one pixel wide, by the input size known at the time of this call.
    if (key == "fractionalWidthOfAPixel") value = std::max(value, minimumPixelWidth(inputTextureSize().width));
    return QNUniformFilter::setValue(key, value);
}

void QNPixellateFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNUniformFilter::renderInner(destination, source);
    uniform1f(*getFilterProgram(), "aspectRatio",
              static_cast<double>(CVPixelBufferGetHeight(source)) / static_cast<double>(CVPixelBufferGetWidth(source)));
}

QNCircleFilter::QNCircleFilter(const std::string& fragmentShaderString, std::vector<QNUniformBinding> bindings)
    : QNUniformFilter(fragmentShaderString, std::move(bindings)) {}

void QNCircleFilter::setCenter(CGPoint uprightCenter) {
    // The point is rotated by the mode in force now, so center() returns the rotated point, and a
    // later change of mode does not move it.
    const CGPoint stored = rotatedPoint(uprightCenter, rotaionMode());
    std::lock_guard guard(mutex_);
    center_ = stored;
}

CGPoint QNCircleFilter::center() const {
    std::lock_guard guard(mutex_);
    return center_;
}

void QNCircleFilter::uploadCircle(const CVPixelBufferRef& source, const char* centerUniform) {
    QNUniformFilter::renderInner(source, source);
    const GLProgram& program = *getFilterProgram();
    std::lock_guard guard(mutex_);
    // Zero means not worked out yet; the ratio found here is kept for later frames.
    if (aspectRatio_ == 0) {
        CGSize size = inputTextureSize();
        if (size.width <= 0 || size.height <= 0) {
            size = CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                              static_cast<double>(CVPixelBufferGetHeight(source)));
        }
        // Modes 1, 2, 5 and 6 take the ratio with the sides swapped: 1280x720 gives 1.78 there and
        // 0.5625 otherwise.
        switch (rotaionMode()) {
            case 1: case 2: case 5: case 6: aspectRatio_ = size.width / size.height; break;
            default: aspectRatio_ = size.height / size.width; break;
        }
    }
    uniform2f(program, centerUniform, center_.x, center_.y);
    uniform1f(program, "aspectRatio", aspectRatio_);
}

// y is scaled about 0.5 by the aspect ratio, so distances are in frame widths and the area is
// round in pixels: radius 0.25 is 320 pixels at width 1280. Pixels outside it sample their own
// coordinate.
QNPixellatePositionFilter::QNPixellatePositionFilter()
    : QNCircleFilter(std::string(QN_FRAGMENT_HEADER) + kPixellateFunction + R"(
uniform float pixelateRadius;
uniform vec2 pixelateCenter;
void main() {
    vec2 p = vec2(textureCoordinate.x, textureCoordinate.y * aspectRatio + 0.5 - 0.5 * aspectRatio);
    vec2 uv = distance(pixelateCenter, p) < pixelateRadius ? cellCentre(textureCoordinate) : textureCoordinate;
    gl_FragColor = texture2D(inputImageTexture, uv);
}
)",
                     {{"radius", "pixelateRadius", 0.25}, {"fractionalWidthOfAPixel", "fractionalWidthOfPixel", 0.0}}) {}

bool QNPixellatePositionFilter::setValue(const std::string& key, double value) {
    if (key == "fractionalWidthOfAPixel") value = std::max(value, minimumPixelWidth(inputTextureSize().width));
    return QNCircleFilter::setValue(key, value);
}

void QNPixellatePositionFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    // Zero can only be the constructor's default, since setValue raises any value to at least one
    // pixel. This has to run before uploadCircle, whose base call handles the bound properties.
    if (valueForKey("fractionalWidthOfAPixel").value_or(0) == 0) setValue("fractionalWidthOfAPixel", 0.02);
    uploadCircle(source, "pixelateCenter");
}

// Treats the circle as a glass ball: depth is the ball's height at the pixel, n its normal, and
// the bent view ray picks the texel. The middle of the ball shows the middle of the image, and its
// right rim samples x near 0.85. Outside, the result is multiplied by 0, alpha included; max keeps
// the square root from going negative there.
QNSphereRefractionFilter::QNSphereRefractionFilter()
    : QNCircleFilter(std::string(QN_FRAGMENT_HEADER) + R"(
uniform vec2 center;
uniform float radius;
uniform float aspectRatio;
uniform float refractiveIndex;
void main() {
    vec2 p = vec2(textureCoordinate.x, textureCoordinate.y * aspectRatio + 0.5 - 0.5 * aspectRatio);
    float d = distance(center, p);
    float inside = step(d, radius);
    float depth = radius * sqrt(max(1.0 - (d / radius) * (d / radius), 0.0));
    vec3 n = normalize(vec3(p - center, depth));
    vec3 r = refract(vec3(0.0, 0.0, -1.0), n, refractiveIndex);
    gl_FragColor = texture2D(inputImageTexture, (-r.xy + 1.0) * 0.5) * inside;
}
)",
                     {{"radius", "radius", 0.25}, {"refractiveIndex", "refractiveIndex", 0.71}}) {}

void QNSphereRefractionFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    uploadCircle(source, "center");
}

// Noise shifts each sample by up to uWaterPower pixels, then colours are floored to steps of 255 /
// 2^uQuantLevel. At level 3 a step is 31.875, so 200 becomes 6 x 31.875 = 191.25.
QNWatercolorFilter::QNWatercolorFilter()
    : QNTwoInputFilter(std::string(QN_FRAGMENT_HEADER) + R"(
varying vec2 textureCoordinate2;
uniform sampler2D inputImageTexture2;
uniform vec2 resolution;
uniform float uQuantLevel;
uniform float uWaterPower;
void main() {
    vec4 noise = uWaterPower * texture2D(inputImageTexture2, textureCoordinate2);
    vec4 c = texture2D(inputImageTexture, textureCoordinate + noise.xy / resolution);
    float n = 255.0 / pow(2.0, uQuantLevel);
    gl_FragColor = vec4(floor(c.rgb * 255.0 / n) * n / 255.0, c.a);
}
)") {
    setImage2Buffer(filtersupport::bundleImageBuffer("noise.png"));
}

void QNWatercolorFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNTwoInputFilter::renderInner(destination, source);
    const GLProgram& program = *getFilterProgram();
    CGSize size = inputTextureSize();
    // The shader divides by resolution, so an unset input size falls back to the buffer's own.
    if (size.width <= 0 || size.height <= 0) {
        size = CGSizeMake(static_cast<double>(CVPixelBufferGetWidth(source)),
                          static_cast<double>(CVPixelBufferGetHeight(source)));
    }
    uniform2f(program, "resolution", size.width, size.height);
    uniform1f(program, "uQuantLevel", 3.0);
    uniform1f(program, "uWaterPower", 10.0);
}
