/*
 * Builds one-pass colour filters, with one exception from a shader snippet that colourShader wraps
 * into a whole fragment program. The table a constructor hands to QNUniformFilter ties a property
 * to a shader uniform and gives its initial value; a filter whose uniforms are not plain copies of
 * a property uploads them itself in renderInner. Levels and the vignette's centre and colour are
 * kept outside the properties, so a mutex guards them between the setters and the draw. The
 * single-channel filters override setValue to turn one property into a change of levels or of all
 * three channel factors.
 */
#include "engine/filters/QNColorFilters.h"

#include "platform/gl/GLProgram.h"

using filtersupport::uniform1f;

namespace {

// A fragment shader that maps the source colour `c` to `gl_FragColor`.
std::string colourShader(const char* declarations, const char* body) {
    // Declarations land at file scope and the body inside main, after `c` has been sampled. A body
    // may use `c`, the luminance weights W and the names the header declares, and has to write
    // gl_FragColor itself.
    return std::string(QN_FRAGMENT_HEADER) + "const vec3 W = vec3(0.2125, 0.7154, 0.0721);\n" + declarations +
           "\nvoid main() {\n    vec4 c = texture2D(inputImageTexture, textureCoordinate);\n" + body + "\n}\n";
}

}  // namespace

QNOriginalFilter::QNOriginalFilter() : QNUniformFilter(colourShader("", "gl_FragColor = c;"), {}) {}

QNBrightnessFilter::QNBrightnessFilter()
    : QNUniformFilter(colourShader("uniform float brightness;", "gl_FragColor = vec4(c.rgb + brightness, c.a);"),
                      {{"brightness", "brightness", 0.2}}) {}

// Exposure counts in stops, each doubling the light: the initial 2.0 multiplies by 4, 0 changes
// nothing and -1 halves.
QNExposureFilter::QNExposureFilter()
    : QNUniformFilter(
          colourShader("uniform float exposure;", "gl_FragColor = vec4(c.rgb * pow(2.0, exposure), c.a);"),
          {{"exposure", "exposure", 2.0}}) {}

QNContrastFilter::QNContrastFilter()
    : QNUniformFilter(
          colourShader("uniform float contrast;", "gl_FragColor = vec4((c.rgb - 0.5) * contrast + 0.5, c.a);"),
          {{"contrast", "contrast", 2.0}}) {}

// Mixes from the pixel's grey to its colour: 0 gives grey, 1 the source, and the initial 1.5 goes
// past the source, pushing each channel half as far again from the grey.
QNSaturationFilter::QNSaturationFilter()
    : QNUniformFilter(colourShader("uniform float saturation;",
                                   "gl_FragColor = vec4(mix(vec3(dot(c.rgb, W)), c.rgb, saturation), c.a);"),
                      {{"saturation", "saturation", 1.5}}) {}

// The property is the exponent itself, so values above 1 darken the midtones: 2.0 takes 0.5 to
// 0.25. Levels use the reciprocal of their middle value, so there a larger number brightens.
QNGammaFilter::QNGammaFilter()
    : QNUniformFilter(colourShader("uniform float gamma;", "gl_FragColor = vec4(pow(c.rgb, vec3(gamma)), c.a);"),
                      {{"gamma", "gamma", 1.0}}) {}

QNOpacityFilter::QNOpacityFilter()
    : QNUniformFilter(colourShader("uniform float opacity;", "gl_FragColor = vec4(c.rgb, c.a * opacity);"),
                      {{"opacity", "opacity", 1.0}}) {}

// Tint shifts the third component of the converted colour; temperature then blends towards an
// overlay with warmFilter. The overlay multiplies channels below 0.5 and screens the others: a red
// of 0.4 becomes 2 * 0.4 * 0.93 = 0.744, while a blue of 0.4 becomes 0. A negative temperature
// makes mix extrapolate away from the warm result, which cools the picture.
QNWhiteBalanceFilter::QNWhiteBalanceFilter()
    : QNUniformFilter(colourShader(R"(
uniform float temperature;
uniform float tint;
const vec3 warmFilter = vec3(0.93, 0.54, 0.0);
const mat3 RGBtoYIQ = mat3(0.299, 0.587, 0.114, 0.596, -0.274, -0.322, 0.212, -0.523, 0.311);
const mat3 YIQtoRGB = mat3(1.0, 0.956, 0.621, 1.0, -0.272, -0.647, 1.0, -1.105, 1.702);)",
                                   R"(
    vec3 yiq = RGBtoYIQ * c.rgb;
    yiq.b = clamp(yiq.b + tint * 0.5226 * 0.1, -0.5226, 0.5226);
    vec3 rgb = YIQtoRGB * yiq;
    vec3 low = 2.0 * rgb * warmFilter;
    vec3 high = 1.0 - 2.0 * (1.0 - rgb) * (1.0 - warmFilter);
    vec3 processed = mix(high, low, vec3(lessThan(rgb, vec3(0.5))));
    gl_FragColor = vec4(mix(rgb, processed, temperature), c.a);)"),
                      {}) {
    // Defined by hand rather than through the table, because the shader takes rescaled numbers and
    // not the property values.
    defineProperty("temperature", 5000.0);
    defineProperty("tint", 0.0);
}

void QNWhiteBalanceFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const GLProgram& program = *getFilterProgram();
    const double temperature = propertyValue("temperature") - 5000.0;
    // The two sides of 5000 have different slopes, since equal steps in kelvin change the look
    // more at the low end: 4000 gives -1000 * 0.0004 = -0.4, while 7500 gives 2500 * 0.00006 =
    // 0.15. Both slopes meet at 0, where the overlay has no effect.
    uniform1f(program, "temperature", temperature < 0 ? temperature * 0.0004 : temperature * 0.00006);
    // A tint of 100 reaches the shader as 1.0 and shifts the component by 0.05226, a tenth of the
    // limit it is clamped to.
    uniform1f(program, "tint", propertyValue("tint") / 100.0);
}

// Stretches levelMinimum..levelMaximum to 0..1, clamps, bends by the exponent 1 / levelMiddle and
// fits the result into the output range. Clamping before pow keeps its base from being negative,
// for which GLSL leaves pow undefined.
QNLevelsFilter::QNLevelsFilter()
    : QNUniformFilter(colourShader(R"(
uniform vec3 levelMinimum;
uniform vec3 levelMiddle;
uniform vec3 levelMaximum;
uniform vec3 minOutput;
uniform vec3 maxOutput;)",
                                   R"(
    vec3 level = min(max(c.rgb - levelMinimum, vec3(0.0)) / (levelMaximum - levelMinimum), vec3(1.0));
    gl_FragColor = vec4(mix(minOutput, maxOutput, pow(level, 1.0 / levelMiddle)), c.a);)"),
                      {}) {
    // The initial maximum of 0.5 already brightens: an input of 0.25 comes out as 0.5, and
    // anything from 0.5 up reaches full output.
    setMin(0.0, 1.0, 0.5, 0.0, 1.0);
}

// Writes one channel's column of levels_, whose rows are the five uniforms in the order
// renderInner names them. The maximum has to differ from the minimum and gamma from zero, because
// the shader divides by both.
void QNLevelsFilter::setChannel(int channel, double min, double gamma, double max, double minOut,
                                double maxOut) {
    std::lock_guard guard(levelsMutex_);
    const double values[5] = {min, gamma, max, minOut, maxOut};
    for (int i = 0; i < 5; ++i) levels_[i][channel] = static_cast<float>(values[i]);
    // Called with levelsMutex_ still held. That mutex is not recursive, so nothing reached from
    // here may call a levels setter on this object.
    parametersChanged();
}

// Goes through setChannel for each of r, g and b, which takes the lock itself; holding
// levelsMutex_ around this loop would deadlock.
void QNLevelsFilter::setMin(double min, double gamma, double max, double minOut, double maxOut) {
    for (int channel = 0; channel < 3; ++channel) setChannel(channel, min, gamma, max, minOut, maxOut);
}
// The short forms reset the output range to 0..1, so a range given earlier through the five-value
// form is lost.
void QNLevelsFilter::setMin(double min, double gamma, double max) { setMin(min, gamma, max, 0, 1); }
void QNLevelsFilter::setRedMin(double min, double gamma, double max, double minOut, double maxOut) {
    setChannel(0, min, gamma, max, minOut, maxOut);
}
void QNLevelsFilter::setRedMin(double min, double gamma, double max) { setRedMin(min, gamma, max, 0, 1); }
void QNLevelsFilter::setGreenMin(double min, double gamma, double max, double minOut, double maxOut) {
    setChannel(1, min, gamma, max, minOut, maxOut);
}
void QNLevelsFilter::setGreenMin(double min, double gamma, double max) { setGreenMin(min, gamma, max, 0, 1); }
void QNLevelsFilter::setBlueMin(double min, double gamma, double max, double minOut, double maxOut) {
    setChannel(2, min, gamma, max, minOut, maxOut);
}
void QNLevelsFilter::setBlueMin(double min, double gamma, double max) { setBlueMin(min, gamma, max, 0, 1); }

void QNLevelsFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const GLProgram& program = *getFilterProgram();
    std::lock_guard guard(levelsMutex_);
    // The order has to match the rows that setChannel fills; a swapped name would feed one level
    // into another's uniform.
    const char* names[5] = {"levelMinimum", "levelMiddle", "levelMaximum", "minOutput", "maxOutput"};
    // Each row is three adjacent floats, r, g, b, and so uploads as a single vec3.
    for (int i = 0; i < 5; ++i) glUniform3fv(program.uniformIndex(names[i]), 1, levels_[i].data());
}

QNRedLevelsFilter::QNRedLevelsFilter() {
    defineProperty("red", 0.0);
    // defineProperty alone leaves levels_ untouched; this call runs the override below and moves
    // the red maximum to 0.25, so a red of 0.125 comes out as 0.5. Green and blue keep the base
    // constructor's maximum of 0.5.
    setValue("red", 0.25);
}

bool QNRedLevelsFilter::setValue(const std::string& key, double value) {
    // Replaces all five red levels, not just the maximum, so a gamma or output range set through
    // setRedMin lasts only until "red" is set again. The value is then passed on to be stored as a
    // property as well.
    if (key == "red") setRedMin(0, 1, value);
    return QNLevelsFilter::setValue(key, value);
}

QNGreenLevelsFilter::QNGreenLevelsFilter() {
    defineProperty("green", 0.0);
    setValue("green", 0.25);
}

// Works as the red filter does, on channel 1: other keys skip the levels and go straight to the
// inherited setter.
bool QNGreenLevelsFilter::setValue(const std::string& key, double value) {
    if (key == "green") setGreenMin(0, 1, value);
    return QNLevelsFilter::setValue(key, value);
}

QNBlueLevelsFilter::QNBlueLevelsFilter() {
    defineProperty("blue", 0.0);
    setValue("blue", 0.25);
}

bool QNBlueLevelsFilter::setValue(const std::string& key, double value) {
    if (key == "blue") setBlueMin(0, 1, value);
    return QNLevelsFilter::setValue(key, value);
}

QNRGBFilter::QNRGBFilter()
    : QNUniformFilter(
          colourShader("uniform float redAdjustment;\nuniform float greenAdjustment;\nuniform float blueAdjustment;",
                       "gl_FragColor = vec4(c.r * redAdjustment, c.g * greenAdjustment, c.b * blueAdjustment, c.a);"),
          {{"red", "redAdjustment", 1.0}, {"green", "greenAdjustment", 1.0}, {"blue", "blueAdjustment", 1.0}}) {}

// Only setting soleKey clears the other channels. Setting another key stores it as it is, so that
// channel shows until soleKey is next set.
bool QNRGBFilter::setSoleChannel(const std::string& soleKey, const std::string& key, double value) {
    if (key == soleKey) {
        for (const char* other : {"red", "green", "blue"}) {
            // soleKey is a std::string, so this compares text and not pointers.
            if (soleKey != other) QNBaseFilter::setValue(other, 0.0);
        }
    }
    // The qualified call is needed: a plain setValue would dispatch to the override in QNRedFilter
    // and its siblings, which calls this method again without end.
    return QNBaseFilter::setValue(key, value);
}

// Besides halving red, this sets green and blue to 0 from the 1.0 given by QNRGBFilter, so only
// red remains visible.
QNRedFilter::QNRedFilter() { setValue("red", 0.5); }
bool QNRedFilter::setValue(const std::string& key, double value) {
    return setSoleChannel("red", key, value);
}

QNGreenFilter::QNGreenFilter() { setValue("green", 0.5); }
bool QNGreenFilter::setValue(const std::string& key, double value) {
    return setSoleChannel("green", key, value);
}

QNBlueFilter::QNBlueFilter() { setValue("blue", 0.5); }
bool QNBlueFilter::setValue(const std::string& key, double value) {
    return setSoleChannel("blue", key, value);
}

QNColorInvertFilter::QNColorInvertFilter()
    : QNUniformFilter(colourShader("", "gl_FragColor = vec4(1.0 - c.rgb, c.a);"), {}) {}

QNLuminanceFilter::QNLuminanceFilter()
    : QNUniformFilter(colourShader("", "gl_FragColor = vec4(vec3(dot(c.rgb, W)), c.a);"), {}) {}

// step gives 1 when the luminance equals the threshold, so such a pixel turns white.
QNLuminanceThresholdFilter::QNLuminanceThresholdFilter()
    : QNUniformFilter(colourShader("uniform float threshold;",
                                   "gl_FragColor = vec4(vec3(step(threshold, dot(c.rgb, W))), c.a);"),
                      {{"threshold", "threshold", 0.5}}) {}

// The arguments of step are swapped compared with the threshold filter, so t is 1 for luminance up
// to and including the threshold. Those pixels become 1 - c, and for brighter ones abs(0 - c)
// returns the colour unchanged.
QNSolarizeFilter::QNSolarizeFilter()
    : QNUniformFilter(colourShader("uniform float threshold;",
                                   "float t = step(dot(c.rgb, W), threshold);\n"
                                   "    gl_FragColor = vec4(abs(vec3(t) - c.rgb), c.a);"),
                      {{"threshold", "threshold", 0.5}}) {}

QNSepiaFilter::QNSepiaFilter()
    : QNUniformFilter(colourShader(R"(
uniform float intensity;
const mat4 sepiaMatrix = mat4(0.3588, 0.7044, 0.1368, 0.0,
                              0.2990, 0.5870, 0.1140, 0.0,
                              0.2392, 0.4696, 0.0912, 0.0,
                              0.0, 0.0, 0.0, 1.0);)",
                                   "gl_FragColor = intensity * (c * sepiaMatrix) + (1.0 - intensity) * c;"),
                      {{"intensity", "intensity", 0.8}}) {}

// A frame drawn small ("smallFrame" 1) averages four points of each of its
// pixels, "quarterPixel" apart along each texture axis: its palette's blocks
// are a few pixels across, and the full-size frame scaled down averages the
// palette colours where blocks meet.
QNCGAColorspaceFilter::QNCGAColorspaceFilter()
    : QNUniformFilter(colourShader(R"(
uniform float smallFrame;
uniform vec2 quarterPixel;
vec4 cga(vec2 t) {
    vec2 uv = t - mod(t, vec2(1.0 / 200.0, 1.0 / 320.0));
    vec4 colour = texture2D(inputImageTexture, uv);
    vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
    vec4 white = vec4(1.0);
    vec4 cyan = vec4(85.0 / 255.0, 1.0, 1.0, 1.0);
    vec4 magenta = vec4(1.0, 85.0 / 255.0, 1.0, 1.0);
    vec4 best = black;
    float bestDistance = distance(colour, black);
    float d = distance(colour, white);
    if (d < bestDistance) { best = white; bestDistance = d; }
    d = distance(colour, cyan);
    if (d < bestDistance) { best = cyan; bestDistance = d; }
    d = distance(colour, magenta);
    if (d < bestDistance) { best = magenta; }
    return best;
})",
                                   R"(
    if (smallFrame > 0.5) {
        vec2 q = quarterPixel;
        gl_FragColor = 0.25 * (cga(textureCoordinate - q) + cga(textureCoordinate + vec2(q.x, -q.y))
                               + cga(textureCoordinate + vec2(-q.x, q.y)) + cga(textureCoordinate + q));
    } else {
        gl_FragColor = cga(textureCoordinate);
    })"),
                      {}) {}

void QNCGAColorspaceFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNUniformFilter::renderInner(destination, source);
    const GLProgram& program = *getFilterProgram();
    // Drawn at full size, one palette lookup per pixel is enough and keeps the block edges hard.
    const bool small = drawingScale() < 1;
    filtersupport::uniform1f(program, "smallFrame", small ? 1.0 : 0.0);
    // A turned quad runs the texture's first axis down the destination's rows.
    const GLfloat* quad = quadTextureData();
    // The first two vertices sharing their first texture coordinate means that moving between them
    // changes only the second one, so the texture lies sideways on the destination.
    const bool turned = quad[0] == quad[2];
    const double width = static_cast<double>(CVPixelBufferGetWidth(destination));
    const double height = static_cast<double>(CVPixelBufferGetHeight(destination));
    // The offset is in texture units, so each texture axis has to be divided by the destination
    // size it runs along. For 540 x 960 the first component is 0.25 / 540 upright and 0.25 / 960
    // turned.
    filtersupport::uniform2f(program, "quarterPixel", 0.25 / (turned ? height : width),
                             0.25 / (turned ? width : height));
}

// Up to vignetteStart the colour is untouched, and from vignetteEnd on it is vignetteColor alone.
// With the initial 0.3 and 0.75, a distance of 0.525 lies halfway and mixes equal parts. Distance
// is in texture units, so the circle becomes an ellipse on a frame that is not square.
QNVignetteFilter::QNVignetteFilter()
    : QNUniformFilter(colourShader(R"(
uniform vec2 vignetteCenter;
uniform vec3 vignetteColor;
uniform float vignetteStart;
uniform float vignetteEnd;)",
                                   R"(
    float d = distance(textureCoordinate, vignetteCenter);
    gl_FragColor = vec4(mix(c.rgb, vignetteColor, smoothstep(vignetteStart, vignetteEnd, d)), c.a);)"),
                      {{"vignetteStart", "vignetteStart", 0.3}, {"vignetteEnd", "vignetteEnd", 0.75}}) {}

void QNVignetteFilter::setVignetteCenter(CGPoint center) {
    std::lock_guard guard(mutex_);
    center_ = center;
}

CGPoint QNVignetteFilter::vignetteCenter() const {
    std::lock_guard guard(mutex_);
    return center_;
}

void QNVignetteFilter::setVignetteColor(double red, double green, double blue) {
    std::lock_guard guard(mutex_);
    color_ = {red, green, blue};
}

void QNVignetteFilter::renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    QNUniformFilter::renderInner(destination, source);
    const GLProgram& program = *getFilterProgram();
    // Centre and colour are read under the lock the setters take, so neither is seen half written.
    std::lock_guard guard(mutex_);
    filtersupport::uniform2f(program, "vignetteCenter", center_.x, center_.y);
    filtersupport::uniform3f(program, "vignetteColor", color_[0], color_[1], color_[2]);
}

// Adds white in proportion to the squared distance from the centre, on a grid 512 units wide. At
// size 0.5 the divisor is 131072 - 65536 = 65536, so 128 units out adds 0.25 and 256 units out
// gives full white. Size has to stay above 0 or the divisor vanishes. Alpha comes out as 1
// whatever the source had.
QNFeatherFilter::QNFeatherFilter()
    : QNUniformFilter(colourShader("uniform float size;", R"(
    vec2 xy = textureCoordinate * 512.0;
    xy.y *= 1080.0 / 1920.0;
    vec2 centre = vec2(256.0);
    float maxV = 256.0 * 256.0 + 256.0 * 256.0;
    float minV = floor(maxV * (1.0 - size));
    vec2 d = centre - xy;
    vec3 rgb = texture2D(inputImageTexture, xy / 512.0).rgb + dot(d, d) / (maxV - minV);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);)"),
                      {{"size", "size", 0.5}}) {}

// Packs the red of the four diagonal neighbours into one pixel: upper left in r, upper right in g,
// lower left in b, lower right in a. It brings its own vertex shader, which works out the four
// coordinates, so it does not use colourShader.
QNColorPackingFilter::QNColorPackingFilter()
    : QNUniformFilter(R"(
attribute vec4 position;
attribute vec4 inputTextureCoordinate;
uniform float texelWidth;
uniform float texelHeight;
varying vec2 upperLeftInputTextureCoordinate;
varying vec2 upperRightInputTextureCoordinate;
varying vec2 lowerLeftInputTextureCoordinate;
varying vec2 lowerRightInputTextureCoordinate;
void main() {
    gl_Position = position;
    upperLeftInputTextureCoordinate = inputTextureCoordinate.xy + vec2(-texelWidth, -texelHeight);
    upperRightInputTextureCoordinate = inputTextureCoordinate.xy + vec2(texelWidth, -texelHeight);
    lowerLeftInputTextureCoordinate = inputTextureCoordinate.xy + vec2(-texelWidth, texelHeight);
    lowerRightInputTextureCoordinate = inputTextureCoordinate.xy + vec2(texelWidth, texelHeight);
}
)",
                      R"(
precision highp float;
uniform sampler2D inputImageTexture;
varying vec2 upperLeftInputTextureCoordinate;
varying vec2 upperRightInputTextureCoordinate;
varying vec2 lowerLeftInputTextureCoordinate;
varying vec2 lowerRightInputTextureCoordinate;
void main() {
    gl_FragColor = vec4(texture2D(inputImageTexture, upperLeftInputTextureCoordinate).r,
                        texture2D(inputImageTexture, upperRightInputTextureCoordinate).r,
                        texture2D(inputImageTexture, lowerLeftInputTextureCoordinate).r,
                        texture2D(inputImageTexture, lowerRightInputTextureCoordinate).r);
}
)",
                      {}) {}

void QNColorPackingFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef& source) {
    // The offsets step through the source texture, so the texel size comes from the source and not
    // from the destination.
    filtersupport::uploadTexelSize(*getFilterProgram(), source);
}
