/*
 * Assembles GLSL fragment programs as strings from shared uniforms, noise functions and a body for
 * main. Effects drawn straight onto the frame mostly go through one wrapper, which hands the body
 * the source colour; those drawn at reduced size go through another, which writes only the light,
 * and a small separate program later adds that layer to the frame. Sums over uniform arrays are
 * written out by C++ loops, whose counts must agree with the array sizes declared in the text. The
 * nebula program also needs polynomial coefficients computed here on the CPU, and both sides share
 * the same degree and range constants. Nothing is kept between calls.
 */
#include "engine/filters/QNAnimatedShaders.h"

#include <cmath>

#include "engine/filters/QNFilterSupport.h"

// Notation of the formulas: fc the window position in pixels, res the frame
// size, t the time uniform, src the source colour. Most effects add a layer to
// the source; the sum saturates on write.
namespace animatedshaders {

namespace {

// Light bodies compute fc / resolution with fc already scaled to frame pixels, so "resolution"
// must be the frame's size there too, not the layer's. A program that adds its own declarations
// must not declare these two names again.
constexpr const char* kTimeUniforms = "uniform float time;\nuniform vec2 resolution;\n";

// smoothstep that also accepts falling edges (edge0 > edge1).
constexpr const char* kSmoothFunction = R"(
float sstep(float a, float b, float x) {
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}
)";

// The body runs in main's scope next to `src` and `fc` and must write gl_FragColor itself. The
// declarations come before sstep, and GLSL needs a function declared before its use, so only the
// body can call sstep, not a helper function in the declarations.
std::string shader(const std::string& declarations, const std::string& body) {
    return std::string(QN_FRAGMENT_HEADER) + declarations + kSmoothFunction + "\nvoid main() {\n" +
           "    vec4 src = texture2D(inputImageTexture, textureCoordinate);\n    vec2 fc = gl_FragCoord.xy;\n" +
           body + "\n}\n";
}

// The light of an effect drawn into a QNAnimatedLightLayer: the body sets
// `light`, the colour to add to the source, from fc, the frame position.
std::string lightShader(const std::string& declarations, const std::string& body) {
    // gl_FragCoord lies at pixel centres, so fc lands in the middle of the block a layer pixel
    // stands for: with a layerScale of 4, layer pixel 0 is at 0.5 and fc is 2, the centre of frame
    // pixels 0 to 3. There is no `src` here, and a body that leaves `light` alone draws black.
    return std::string(QN_FRAGMENT_HEADER) + "uniform vec2 layerScale;\n" + declarations + kSmoothFunction +
           "\nvoid main() {\n    vec2 fc = gl_FragCoord.xy * layerScale;\n    vec3 light = vec3(0.0);\n" + body +
           "\n    gl_FragColor = vec4(clamp(light, 0.0, 1.0), 1.0);\n}\n";
}

// Value noise V over rand(n) = fract(cos(dot(n, (12.9898, 4.1414))) x 43758.5453).
constexpr const char* kValueNoise = R"(
float rand(vec2 n) { return fract(cos(dot(n, vec2(12.9898, 4.1414))) * 43758.5453); }
float V(vec2 n) {
    vec2 b = floor(n);
    vec2 f = smoothstep(vec2(0.0), vec2(1.0), fract(n));
    return mix(mix(rand(b), rand(b + vec2(1.0, 0.0)), f.x), mix(rand(b + vec2(0.0, 1.0)), rand(b + vec2(1.0)), f.x), f.y);
}
)";

// Fire noise F in -1..1.
constexpr const char* kFireNoise = R"(
float fireHash(float n) { return fract(sin(n) * 753.5453123); }
float F(vec2 x) {
    vec2 p = floor(x);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    float n = p.x + p.y * 157.0;
    return mix(mix(fireHash(n), fireHash(n + 1.0), f.x), mix(fireHash(n + 157.0), fireHash(n + 158.0), f.x), f.y) * 2.0 - 1.0;
}
)";

// The order of x0's components picks the two middle corners (i1, i2) of the tetrahedron around v.
// Each of the four corners adds its gradient's dot product, weighted by max(0.6 - squared
// distance, 0) to the fourth power, so a far corner fades out without a seam. mod289 keeps the
// hash arguments small enough for float precision. The result is about -1..1.
constexpr const char* kSimplexNoise = R"(
vec3 mod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 mod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 permute(vec4 x) { return mod289(((x * 34.0) + 1.0) * x); }
vec4 taylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }
float simplex(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;
    i = mod289(i);
    vec4 p = permute(permute(permute(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                     + i.x + vec4(0.0, i1.x, i2.x, 1.0));
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);
    vec4 norm = taylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}
)";

}  // namespace

// Multiplying the position by time reseeds the hash for each frame, so the grain has no motion to
// follow. At time 0 the hash argument is 0 for each pixel, r is 0 and the source colour shows
// unchanged.
std::string snowdot() {
    return shader(kTimeUniforms, R"(
    float r = fract(sin(dot(fc * time, vec2(12.9898, 78.233))) * 43758.5453);
    gl_FragColor = src + vec4(r, r, r, 1.0);)");
}

// Has its own main because layer() calls sstep, which shader() would place after the declarations.
// In layer(), s is the number of cells across the frame: a larger s gives smaller flakes that
// drift more slowly (time / s), which reads as depth. Each cell hashes its own flake centre, and
// brightness falls with the distance from it. The base term's argument is clamped to 0.75, so c
// starts at about 0.29 even where no flake is.
std::string snowflake() {
    return std::string(QN_FRAGMENT_HEADER) + kTimeUniforms + kSmoothFunction + R"(
float layer(vec2 uv, float s) {
    float w = sstep(1.0, 0.0, -uv.y * s / 10.0);
    if (w < 0.1) return 0.0;
    vec2 u = uv - time / s;
    u.y -= 2.0 * time / s;
    u.x += sin(u.y - 0.5 * time) / s;
    u *= s;
    vec2 cell = floor(u);
    vec2 f = fract(u);
    vec2 p = 0.75 + 0.85 * sin(11.0 * fract(sin((cell + s) * mat2(7.0, 3.0, 6.0, 5.0)) * 5.0)) - f;
    float k = smoothstep(0.0, min(length(p), 3.0), sin(f.x + f.y) * 0.01);
    return k * w;
}
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    vec2 uv = gl_FragCoord.xy / resolution;
    float c = sstep(1.0, 0.3, clamp(uv.y * 0.3 + 0.8, 0.0, 0.75));
    c += layer(uv, 10.0) + layer(uv, 8.0) + layer(uv, 6.0) + layer(uv, 5.0);
    gl_FragColor = src + vec4(c, c, c, 1.0);
}
)";
}

// The frame's height spans -0.75..0.75 in p. cos(9a) makes nine arms, and the sine added to the
// angle sways them by up to one radian each way instead of turning them round. The last factor r
// takes the light to 0 at the centre.
std::string spiralLight() {
    return shader(kTimeUniforms, R"(
    vec2 p = 0.75 * (2.0 * fc - resolution) / resolution.y;
    float r = length(p);
    float a = atan(p.y, p.x) + sin(0.5 * r - 0.5 * time);
    float h = 0.5 + 0.5 * cos(9.0 * a);
    vec3 col = vec3(h * r, h, h);
    float ao = smoothstep(0.0, 0.3, h) - smoothstep(0.5, 1.0, h);
    col *= (1.0 - 0.6 * ao * r) * r;
    gl_FragColor = src + vec4(col, 1.0);)");
}

namespace {

// The flame's declarations and the body that sets `col`, its colour.
struct Fire {
    // The two belong together: the body calls the noise and reads the uniforms in the
    // declarations, and expects `fc` from the wrapper. It ends with `col` in 0..1 still in scope,
    // for the caller's last statement to use.
    std::string declarations, body;
};

// The text arguments are pasted in as GLSL float expressions, so plain numbers need a decimal
// point. `step` may use the loop's i, f and ii, time, and whatever extraDeclarations declares.
Fire fire(int octaves, const char* amplitude, const char* yFactor, const char* offset, const char* exponent,
          const char* step, const char* extraDeclarations) {
    // This GLSL converts no int to float implicitly: the loop bound needs "7" while the division
    // needs "7.0".
    const std::string n = std::to_string(octaves) + ".0";
    // Octave i samples the noise at frequency i * i with a weight that falls to 0 at the last one
    // (f = 1). The flame is strongest in the middle column where the flipped u.y is near 0. The
    // power and the weights 50, 5, 1 then give the colour: with exponent 100, a flame of 0.97
    // gives about 2.4, 0.24, 0.05, and col / (1 + col) makes that 0.70, 0.19, 0.05, so red
    // saturates first and the hotter core turns yellow.
    return {std::string(kTimeUniforms) + extraDeclarations + kFireNoise, std::string(R"(
    vec2 u = fc / resolution;
    u.y = 1.0 - u.y;
    float nx = 0.0;
    float ny = 0.0;
    for (int i = 1; i <= )") + std::to_string(octaves) + R"(; ++i) {
        float f = float(i) / )" + n + R"(;
        float ii = float(i * i);
        float d = (1.0 - f) * )" + amplitude + R"(;
        float s = )" + step + R"(;
        nx += F(vec2(u.x * ii - time * f, )" + yFactor + R"( * u.y * ii - s)) * 2.0 * d;
        ny += F(vec2(u.x * ii + time * f, )" + yFactor + R"( * u.y * ii - s)) * d;
    }
    float flame = clamp(sin(3.1416 * (u.x + nx)) - (u.y + ny) + )" + offset + R"(, 0.0, 1.0);
    vec3 col = pow(flame, )" + exponent + R"() * vec3(50.0, 5.0, 1.0);
    col = col / (1.0 + col);
    col = clamp(pow(col, vec3(1.0 / 2.2)), 0.0, 1.0);)"};
}

}  // namespace

// The exponent of 100 keeps the fire narrow: a flame value of 0.9 is already down to a red of
// about 0.05 after the gamma step. `col` is clamped to 0..1, so storing it in the layer cuts
// nothing off.
std::string bottomFire() {
    const Fire flame = fire(7, "0.19", "0.27", "0.27", "100.0", "7.0 * f * time", "");
    return lightShader(flame.declarations, flame.body + "\n    light = col;");
}

// The shader's "speed" uniform is never set, so the rise term stays 0.
std::string bigFire() {
    // "speed" has to be declared through the last argument because the step text names it. The
    // sideways shifts by time * f still move the flames. With exponent 10 the glow reaches much
    // further than the bottom fire's: a flame value of 0.5 still gives a red of about 0.25.
    const Fire flame = fire(10, "0.05", "0.25", "0.1", "10.0", "f * time * speed", "uniform float speed;\n");
    return shader(flame.declarations, flame.body + "\n    gl_FragColor = src + vec4(col, 1.0);");
}

// circles() runs twice with a different `second` colour, so the other six circles count double. A
// circle gives half its colour inside its radius; outside, the factor falls with distance to -0.2,
// so distant circles darken the frame slightly. Positions are in units of the frame's height,
// hence the aspect factor on x.
std::string colorCircle() {
    // The centre bounces between the borders without stored state: mod runs over a there-and-back
    // path of length 2 - 4 * border, and the branches fold it into border..1 - border. With a
    // border of 0.1 the period is 1.6; 0.95 folds to 0.85 and 0.05 to 0.15, so the path has no
    // jump at either end.
    return std::string(QN_FRAGMENT_HEADER) + kTimeUniforms + R"(
vec3 circle(vec2 pos, float r, vec3 col, float offset, vec2 vel) {
    vel /= 2.0;
    float aspect = resolution.x / resolution.y;
    vec2 border = vec2(r / aspect, r);
    vec2 c = mod(vec2(offset) + vel * time, 2.0 - 4.0 * border);
    if (c.x > 1.0 - border.x) c.x = 2.0 - c.x - 2.0 * border.x;
    else if (c.x < border.x) c.x = 2.0 * border.x - c.x;
    if (c.y > 1.0 - border.y) c.y = 2.0 - c.y - 2.0 * border.y;
    else if (c.y < border.y) c.y = 2.0 * border.y - c.y;
    c.x *= aspect;
    float d = distance(pos, c);
    float k = d < r ? 0.5 : max(0.6 - min(pow(d - r, 0.6), 0.9), -0.2);
    return col * k;
}
vec3 circles(vec2 pos, vec3 second) {
    float t = time;
    vec2 vel = vec2(0.3, 0.2);
    vec3 colour = circle(pos, 0.03, vec3(0.7, 0.2 * sin(t), 0.8), 0.1, vel);
    colour += circle(pos, 0.05, second, 0.6, vel);
    colour += circle(pos, 0.07, vec3(0.3 * sin(t), 0.4, 0.1), 0.6, vel);
    colour += circle(pos, 0.10, vec3(0.2, 0.5, cos(t + 0.2)), 0.6, vel);
    colour += circle(pos, 0.20, vec3(0.1, 0.3, sin(t + 10.0) - cos(t + 20.0)), 0.6, vel);
    colour += circle(pos, 0.30, vec3(0.9, cos(t), 0.2), 0.6, vel);
    colour += circle(pos, 0.15, abs(vec3(sin(t), 0.4, 0.2)), 0.3, vel);
    return colour;
}
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    float t = time;
    vec2 pos = gl_FragCoord.xy / resolution.y;
    vec3 bkgd = vec3(0.2 * abs(0.01 * tan(0.71 * t)), 0.4 * abs(0.001 * tan(0.51 * t)),
                     0.8 * abs(sin(tan(0.51 * t)) + 0.4));
    vec3 colour = circles(pos, vec3(0.7, 0.5, 0.6 * cos(t)));
    colour += bkgd * (abs(sin(t / 5.0)) + 0.3);
    colour += circles(pos, vec3(0.7, 0.9, 0.2 * cos(t)));
    colour += bkgd * (abs(sin(t / 5.0)) + 0.3);
    gl_FragColor = src + vec4(colour, 1.0);
}
)";
}

// `fuel` is 1 in the middle column and 0 at the sides, and `fall` takes the fire from full at half
// height to nothing at u.y = 1. The colour uses powers of f: f = 0.8 gives 1.2, 0.77, 0.39, an
// orange, while lower values turn red. Fire and sparks combine by max, so a spark inside a flame
// does not add up; the smoke is added on top.
std::string bonfire() {
    // N breaks out of a loop with a constant bound because this GLSL does not allow a variable
    // one. Each octave is blended in by w, not added, so the result keeps simplex's range before
    // it is mapped to 0..1. Sparks live in cells of 30 units, with alternate rows shifted by half
    // a cell. A spark circles at (0.5 - size) * 30 with radius 30 * size: at size 0.08 that is
    // 12.6 + 2.4 = 15, half a cell, so it is not cut at the cell's edge.
    return lightShader(std::string(kTimeUniforms) + kSimplexNoise + R"(
float N(vec3 p, int octaves) {
    float n = simplex(p);
    float w = 1.0;
    for (int i = 1; i < 4; ++i) {
        if (i >= octaves) break;
        p *= 2.0;
        w *= 0.4;
        n = (1.0 - w) * n + w * simplex(p);
    }
    return (1.0 + n) / 2.0;
}
vec2 N2(vec3 p, int octaves) {
    return vec2(N(p, octaves), N(p + vec3(3984.293, 423.21, 5235.19), octaves));
}
float prng(vec2 s) {
    s = fract(s * vec2(5.3983, 5.4427));
    s += dot(s.yx, s.xy + vec2(21.5351, 14.3137));
    return fract(s.x * s.y * 95.4337);
}
)",
                       R"(
    vec2 u = fc / resolution;
    u.y = 1.0 - u.y;
    vec2 offset = vec2(0.5, 0.5);
    float rt = 0.5 * time;
    float yc = u.y / 0.5;
    float fall = clamp(2.0 - yc, 0.0, 1.0);
    float ycl = min(yc, 1.0);
    float yn = 1.0 - ycl;
    float fuel = 1.0 - abs(2.0 * u.x - 1.0);
    vec3 pos = vec3(0.01 * u - 0.02 * vec2(offset.x, 0.0), 0.0) + vec3(1223.0, 6434.0, 8425.0);
    vec3 flow = vec3(4.1 * (0.5 - u.x) * pow(yn, 4.0), -2.0 * fuel * pow(yn, 64.0), 0.0);
    vec3 timing = rt * vec3(0.0, -1.7, 1.1) + flow;
    vec3 disp = vec3(N2(2.4 * vec3(1.0, 0.5, 1.0) * pos + rt * vec3(0.01, -0.7, 1.3), 2), 0.0);
    float noise = N(vec3(2.0, 1.0, 1.0) * pos + timing + 0.4 * disp, 3);
    float flames = pow(ycl, 0.3 * fuel) * pow(noise, 0.3 * fuel);
    float f = fall * pow(1.0 - flames * flames * flames, 8.0);
    vec3 fire = 1.5 * vec3(f, f * f * f, pow(f, 6.0));
    float smoke = 0.3 * pow(fuel, 3.0) * u.y * u.y
                * (0.5 + simplex(0.4 * pos + timing * vec3(1.0, 1.0, 0.2)) / 2.0 + 0.4 * (1.0 - noise));
    vec2 sc = u - vec2(2.0 * offset.x, 190.0 * rt);
    sc = sc - 30.0 * N2(0.01 * vec3(sc, 30.0 * time), 1) + 100.0 * flow.xy;
    if (mod(sc.y / 30.0, 2.0) < 1.0) sc.x += 15.0;
    vec2 cell = floor(sc / 30.0);
    float k = prng(cell);
    float life = min(10.0 * (1.0 - min((cell.y + 190.0 * rt / 30.0) / (24.0 - 20.0 * k), 1.0)), 1.0);
    vec3 sparks = vec3(0.0);
    if (life > 0.0) {
        float size = fuel * fuel * k * 0.08;
        float angle = 999.0 * k * 6.2831853 + 2.0 * time;
        vec2 m = mod(sc + (0.5 - size) * 30.0 * vec2(sin(angle), cos(angle)), 30.0) - 15.0;
        sparks = life * max(0.0, 1.0 - length(m) / (30.0 * size)) * vec3(1.0, 0.3, 0.0);
    }
    light = max(fire, sparks) + vec3(smoke);)");
}

// Each light's direction scale, offset and strength change only with time:
// "lights" carries them per frame. Written out like the neon light's sum.
std::string pointLight() {
    // A light's q is the pixel position scaled by xy and shifted by z, and it adds w / |q|: with w
    // = 0.01, a pixel at |q| = 0.5 gains 0.02. The count of 30 has to match the array declared
    // below and the values set per frame.
    std::string sum;
    for (int j = 0; j < 30; ++j) {
        sum += "    lamp = lights[" + std::to_string(j) +
               "];\n    q = p * lamp.xy + lamp.z;\n    c += lamp.w * inversesqrt(dot(q, q));\n";
    }
    // p runs from -1 to 1 along the frame's shorter side, so the lights keep their shape at any
    // aspect ratio; the lights' scales and offsets are in these units. The sum is one grey,
    // clamped to white close to a light.
    return lightShader("uniform vec2 resolution;\nuniform vec4 lights[30];\n",
                       "    vec2 p = (2.0 * fc - resolution) / min(resolution.x, resolution.y);\n"
                       "    float c = 0.0;\n    vec4 lamp;\n    vec2 q;\n" +
                           sum + "    light = vec3(c);");
}

namespace {

// The starry sky's ray of the pixel at fc and its five samples along it, in
// space folded into cells of 1.7; sample r at 0.24 + 0.29 r + offset.
constexpr const char* kStarryRayUniforms = "uniform mat3 view;\nuniform vec2 viewStep;\nuniform vec3 origin;\n";
// Both starry layers start from this text and the same uniforms. As fc is in frame pixels in
// either, they follow the same ray at a given frame position although their layers differ in size.
// p and d are declared once here and reused by each sample's text.
constexpr const char* kStarryRay = "    vec3 dir = view * vec3(fc * viewStep - 0.9, 1.0);\n    vec3 p;\n    float d;\n";

std::string starrySample(int r, double offset) {
    return "    p = abs(vec3(0.85) - mod(origin + " + std::to_string(0.24 + 0.29 * r + offset) +
           " * dir, vec3(1.7)));\n";
}

}  // namespace

// At each sample the orbit of a fold repeated ten times lights the stars;
// the nebula's layer ("nebula", of its own size, see starryNebula) is added.
// Written out: a uniform array read at a constant index is one load for all
// pixels. Each sample's tint and the sum of their fades change only with
// time: they come per frame (QNGLStarryskyFilter), as the ray does.
std::string starrysky() {
    std::string samples;
    for (int r = 0; r < 5; ++r) {
        // The first fold divides by d, so d must hold the folded point's squared length before the
        // repeats begin.
        samples += starrySample(r, 0.0) + "    d = dot(p, p);\n";
        for (int i = 0; i < 10; ++i) {
            // One repeat inverts the point through the unit sphere and shifts it: (0.5, 0, 0) has
            // d = 0.25 and becomes (1.21, -0.79, -0.79). The new d serves both this repeat's size
            // and the next repeat's division.
            samples += "    p = abs(p) * (1.0 / d) - 0.79;\n    d = dot(p, p);\n    size = sqrt(d);\n";
            // The first repeat has no earlier size to compare with. Assigning here, not adding,
            // also clears the total left by the sample before.
            if (i == 0) {
                samples += "    a = size;\n";
            } else {
                // A point near the origin makes the next one very large. The cap on the last two
                // repeats keeps such a jump from swamping the total, which is cubed below.
                samples += i > 7 ? "    a += min(12.0, abs(size - previous));\n" : "    a += abs(size - previous);\n";
            }
            samples += "    previous = size;\n";
        }
        // The cube sets the contrast: doubling a from 10 to 20 raises the star's light eightfold.
        // Each sample has its own tint, so the sum cannot be cubed once at the end.
        samples += "    v += starTints[" + std::to_string(r) + "] * (a * a * a);\n";
    }
    // The nebula must be drawn before this program runs. Dividing by this layer's own size gives
    // coordinates of 0..1, which fit the nebula's texture whatever its size. Squaring the sample
    // undoes the square root it was stored with. The mix with length(v) takes 30 percent of the
    // colour towards grey.
    return lightShader(std::string(kStarryRayUniforms) +
                           "uniform vec3 starTints[5];\nuniform float fadeSum;\nuniform sampler2D nebula;\n"
                           "uniform vec2 layerSize;\n",
                       std::string(kStarryRay) + "    vec3 v = vec3(fadeSum);\n    float size;\n    float previous;\n"
                           "    float a;\n" + samples +
                           "    v = mix(vec3(length(v)), v, 0.7);\n"
                           "    vec3 glow = texture2D(nebula, gl_FragCoord.xy / layerSize).rgb;\n"
                           "    light = 0.01 * v + glow * glow;");
}

// The nebula changes over several pixels of the stars' layer: it has a layer
// of its own, of fewer pixels. At each sample, halfway to the next, a second
// fold repeated six times weighs each repeat by how little its size changed
// (the closeness curve, see kStarryskyCurveDegree). Its layer holds the
// square root of its part above 0 (below, it would darken the stars by less
// than a 255th): the layer's steps are finest where the nebula is dim.
std::string starryNebula() {
    // Each repeat's weight exp(-i / 7), over their sum, times 5.
    double totalWeight = 0;
    // The six weights sum to about 4.32, so the factors written below run from about 1.16 down to
    // 0.57. If each repeat were fully close, a would reach 5.
    for (int i = 0; i < 6; ++i) totalWeight += std::exp(-i / 7.0);
    std::string samples;
    for (int r = 0; r < 5; ++r) {
        // Both are reset for each sample; with previous at 0, the first repeat is weighed by its
        // own size.
        samples += starrySample(r, 0.145) + "    previous = 0.0;\n    a = 0.0;\n";
        for (int i = 0; i < 6; ++i) {
            // d is the squared size here, with no square root as in the stars' program, and it is
            // read before the fold moves p. foldOffset takes the place of the stars' fixed -0.79.
            samples += "    d = dot(p, p);\n    p = abs(p) * (1.0 / d) + foldOffset;\n    a += " +
                       std::to_string(5.0 * std::exp(-i / 7.0) / totalWeight) + " * closeness(abs(d - previous));\n";
            // The last repeat has no successor to compare with, so it need not store its size.
            if (i < 5) samples += "    previous = d;\n";
        }
        // Totals up to 0.7 add nothing. Above that the channels grow at different rates: f = 0.1
        // gives about 0.002, 0.014, 0.1 and f = 2 gives 14.4, 5.6, 2, so weak parts lean to blue
        // before the grading at the end of the program.
        samples += "    f = max(0.0, a - 0.7);\n    back += vec3(1.8 * f * f * f, 1.4 * f * f, f) * fades[" +
                   std::to_string(r) + "];\n";
    }
    // Nests the polynomial from its highest coefficient outwards (Horner's scheme): degree 2 would
    // read c0 + t * (c1 + t * (c2)). That takes one multiplication and one addition per degree,
    // with no pow and no loop.
    std::string curve = "closenessCurve[" + std::to_string(kStarryskyCurveDegree) + "]";
    for (int k = kStarryskyCurveDegree - 1; k >= 0; --k) {
        curve = "closenessCurve[" + std::to_string(k) + "] + t * (" + curve + ")";
    }
    // closeness maps a change of 0 to t = -1, 0.6 to 0, and 1.2 or more to 1. The min matters, as
    // the polynomial fits only within -1..1 and runs away outside it. In the body, the grading can
    // turn blue negative, so the max has to come before the square root.
    return lightShader(std::string(kStarryRayUniforms) + "uniform float fades[5];\nuniform vec3 foldOffset;\n"
                           "uniform float closenessCurve[" + std::to_string(kStarryskyCurveDegree + 1) + "];\n"
                           "float closeness(float x) {\n    float t = min(x, " + std::to_string(kStarryskyCurveEnd) +
                           ") * " + std::to_string(2.0 / kStarryskyCurveEnd) + " - 1.0;\n    return " + curve + ";\n}\n",
                       std::string(kStarryRay) + "    vec3 back = vec3(0.0);\n    float previous;\n    float a;\n"
                           "    float f;\n" + samples + R"(    back *= 0.01;
    back.b *= -3.8;
    back.r *= 0.05;
    back.b = 1.5 * mix(back.g, back.b, 0.1);
    back.g = 0.0;
    back.bg = mix(back.gb, back.bg, 0.39 * (cos(1.0) + 1.0));
    light = sqrt(max(back, 0.0));)");
}

// Interpolated at Chebyshev nodes, then written out by powers of t.
std::array<float, kStarryskyCurveDegree + 1> starryskyClosenessCurve(float strength) {
    constexpr int kDegree = kStarryskyCurveDegree;
    // More nodes than the 11 coefficients, so each coefficient is an average over 32 samples of
    // the curve. The count must stay above the degree for the sums below to separate the terms.
    constexpr int kNodes = 32;
    const double pi = std::acos(-1.0);
    std::array<double, kDegree + 1> chebyshev{};
    for (int j = 0; j < kNodes; ++j) {
        const double angle = pi * (j + 0.5) / kNodes;
        // The inverse of the shader's mapping: cos(angle) plays the part of t, so -1..1 becomes a
        // change of 0..kStarryskyCurveEnd. Changing one mapping without the other would shift the
        // curve.
        const double change = (std::cos(angle) + 1) / 2 * kStarryskyCurveEnd;
        const double value = std::exp(-strength * std::pow(change, 2.3));
        // cos(k * angle) is the Chebyshev polynomial T(k) at this node, so the sum projects the
        // curve onto T(k).
        for (int k = 0; k <= kDegree; ++k) chebyshev[k] += 2.0 / kNodes * value * std::cos(k * angle);
    }
    // The constant term averages to 1 over the nodes where the others average to a half, so it
    // needs half the factor of 2 / kNodes.
    chebyshev[0] /= 2;
    // T(k+1) = 2t T(k) - T(k-1), each as its coefficients by powers of t.
    std::array<double, kDegree + 1> powers{}, previous{}, current{};
    // The recurrence starts from T(0) = 1 and T(1) = t. The loop adds its terms from k = 1, so
    // T(0)'s share goes into powers separately.
    previous[0] = 1;
    current[1] = 1;
    powers[0] = chebyshev[0];
    for (int k = 1; k <= kDegree; ++k) {
        for (int i = 0; i <= kDegree; ++i) powers[i] += chebyshev[k] * current[i];
        std::array<double, kDegree + 1> next{};
        // Multiplying by t moves each coefficient up one place. From 1 and t this gives -1, 0, 2,
        // which is 2t^2 - 1. In the last pass the term beyond the array is dropped, which does no
        // harm as that `next` is not used.
        for (int i = 0; i <= kDegree; ++i) next[i] = (i > 0 ? 2 * current[i - 1] : 0) - previous[i];
        previous = current;
        current = next;
    }
    std::array<float, kDegree + 1> curve{};
    // The coefficients of T(10) reach 1280 with alternating signs and largely cancel, so the sums
    // are kept in double and rounded to float only here.
    for (int i = 0; i <= kDegree; ++i) curve[i] = static_cast<float>(powers[i]);
    return curve;
}

// The four octave weights sum to 0.94 and V stays in 0..1, so the light fits the layer without
// clipping. The inner B(p) bends the outer lookup's y, which gives the wisps, and time scrolls it.
// Both axes are divided by the width, so the noise is not stretched.
std::string fog() {
    return lightShader(std::string(kTimeUniforms) + kValueNoise + R"(
float B(vec2 n) { return 0.5 * V(n) + 0.25 * V(2.0 * n) + 0.125 * V(4.0 * n) + 0.065 * V(8.0 * n); }
)",
                       R"(
    vec2 p = fc * 10.0 / resolution.x;
    float r = B(p - vec2(0.0, B(p) + 0.5 * time));
    light = vec3(r);)");
}

// A grey from about -0.7 to 1.3, split into the layer's channels (see addedGreyLight).
std::string lowFog() {
    // fbm4's weights sum to 1.875 and are not normalised, which is how the grey can leave 0..1.
    // The wrapper's clamp does the splitting: c = 1.2 is stored as 1, 0, 0.2 and c = -0.3 as 0,
    // 0.3, 0. Any c in -1..2 comes back whole, also after bilinear sampling, since the
    // recombination is linear.
    return lightShader(std::string(kTimeUniforms) + kValueNoise + R"(
float fbm4(vec2 n) {
    float total = 0.0;
    float amplitude = 1.0;
    for (int i = 0; i < 4; ++i) {
        total += V(n) * amplitude;
        n *= 2.0;
        amplitude *= 0.5;
    }
    return total;
}
)",
                  R"(
    vec2 p = fc * 3.0 / resolution.x;
    float q = fbm4(p - 0.2 * time);
    vec2 r = vec2(fbm4(p + q + 0.5 * time - p.x - p.y), fbm4(p + q - time));
    float c = mix(16.0 / 255.0, 173.0 / 255.0, fbm4(p + r)) + mix(0.2, 164.0 / 255.0, r.x) - mix(0.1, 0.9, r.y);
    light = vec3(c, -c, c - 1.0);)");
}

// Its columns of streaks are a few pixels wide in a full-size frame: a frame
// drawn small ("smallFrame" 1) averages four points of each of its pixels, as
// the full-size frame scaled down averages its own pixels.
std::string rain() {
    // The hash of a column gives its speed v in 0..1, which also scales its brightness. Only the
    // top of |sin| shows: 0.97 gives b = 0.4, and anything up to 0.95 gives 0. For a small frame
    // each of the four points is clamped with the source before averaging, as full-size pixels
    // saturate singly: a source of 0.8 with a streak of 0.6 on one point gives 0.85, not 0.95.
    return shader(std::string(kTimeUniforms) + R"(
uniform float smallFrame;
float h(float x) { return fract(sin(133.3 * x) * 13.13); }
vec3 rain(vec2 fc) {
    vec2 u = (2.0 * fc - resolution) / min(resolution.x, resolution.y);
    float c = cos(0.4);
    float s = sin(0.4);
    u = u * mat2(c, -s, s, c);
    u *= 0.3 * length(u + vec2(0.0, 4.9)) + 1.0;
    float v = 1.0 - sin(2.0 * h(floor(100.0 * u.x)));
    float b = 20.0 * clamp(abs(sin(20.0 * time * v + u.y * 5.0 / (2.0 + v))) - 0.95, 0.0, 1.0);
    return vec3(0.6, 0.7, 0.8) * v * b;
}
)",
                  R"(
    if (smallFrame > 0.5) {
        vec3 sum = clamp(src.rgb + rain(fc + vec2(-0.25, -0.25)), 0.0, 1.0)
                 + clamp(src.rgb + rain(fc + vec2(0.25, -0.25)), 0.0, 1.0)
                 + clamp(src.rgb + rain(fc + vec2(-0.25, 0.25)), 0.0, 1.0)
                 + clamp(src.rgb + rain(fc + vec2(0.25, 0.25)), 0.0, 1.0);
        gl_FragColor = vec4(0.25 * sum, 1.0);
    } else {
        gl_FragColor = src + vec4(rain(fc), 1.0);
    })");
}

namespace {

// Each of the six octaves pushes p by 0.2 in a direction that turns with place and time, then adds
// a banded noise value divided by z. Mixing p halfway back to bp, the path without pushes, keeps
// the distortion from piling up. The result lies between 0 and about 1.16.
constexpr const char* kSpiralFireFlow = R"(
float hash(vec2 x) {
    vec2 q = 50.0 * fract(0.3183099 * x + vec2(0.71, 0.113));
    return -1.0 + 2.0 * fract(q.x * q.y * (q.x + q.y));
}
float n(vec2 x) {
    vec2 i = floor(x);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), f.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0)), f.x), f.y);
}
float grid(vec2 x) { return sin(x.x) * cos(x.y); }
float flow(vec2 p, float t1) {
    float z = 2.0;
    float rz = 0.0;
    vec2 bp = p;
    mat2 m2 = mat2(0.8, 0.6, -0.6, 0.8);
    for (int i = 0; i < 6; ++i) {
        bp += 11.5 * t1;
        vec2 g = 0.4 * normalize(vec2(grid(3.0 * p - 2.0 * t1), grid(3.0 * p + 4.0 - 2.0 * t1)));
        float a = (p.x + p.y) * 0.3 + 10.0 * t1;
        g = mat2(cos(a), sin(a), -sin(a), cos(a)) * g;
        p += 0.5 * g;
        rz += (0.5 * sin(8.0 * n(p)) + 0.5) / z;
        p = mix(bp, p, 0.5);
        z *= 1.7;
        p = 2.5 * (m2 * p);
        bp = 2.5 * (m2 * bp);
    }
    return rz;
}
)";

}  // namespace

// "spiralScale" is exp(mod(0.3 x time, 2.1)), the spiral's zoom of the frame.
std::string spiralFire() {
    // Only the spiral is zoomed by spiralScale; the flow is computed first, from the unscaled p.
    // The angle counts twice, so atan's jump of a full turn is a multiple of the mod's period and
    // leaves no seam. The factor 6 - spiral passes through 0 and below, hence the abs before the
    // logarithm; the light is strongest where rz is near 0 and is clamped there.
    return lightShader(std::string(kTimeUniforms) + kSpiralFireFlow + R"(
uniform float spiralScale;
float spiral(vec2 p, float s) {
    return 2.0 * abs(mod(s * (3.1415927 * 0.5 * log(dot(p, p)) - 2.0 * atan(p.y, p.x) / s), 6.2831853) - 1.0);
}
)",
                       R"(
    vec2 p = fc / resolution - 0.5;
    p.x *= resolution.x / resolution.y;
    p *= 5.0;
    float rz = flow(p, 0.1 * time);
    p /= spiralScale;
    rz *= 0.9 * (6.0 - spiral(p, 3.0));
    // pow(abs(vec3(0.2, 0.07, 0.01) / rz), vec3(1.01)), as k^1.01 x |rz|^-1.01.
    light = vec3(0.19680689, 0.068163051, 0.0095499259) * exp2(-1.01 * log2(abs(rz)));)");
}

namespace {

// The frame with its light layer, read through `light` (a GLSL expression of
// the layer's texel `layer`), added.
std::string withLightLayer(const char* light) {
    // The parentheses around the pasted expression keep a sum such as the grey one together. It
    // may be a vec3 or a float, as GLSL adds a float to each channel. Dividing by the frame's size
    // gives 0..1 across the frame, so the layer's own size is not needed. Alpha is written as 1.
    return std::string(QN_FRAGMENT_HEADER) + R"(
uniform sampler2D lightLayer;
uniform vec2 frameSize;
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    vec3 layer = texture2D(lightLayer, gl_FragCoord.xy / frameSize).rgb;
    gl_FragColor = vec4(src.rgb + ()" + light + R"(), 1.0);
}
)";
}

}  // namespace

// Fits layers whose RGB is the light itself; a split grey would come out in false colours here.
std::string addedLight() { return withLightLayer("layer"); }

// The expression is a single float, so the three channels of the source move by the same amount,
// and a negative grey darkens them.
std::string addedGreyLight() { return withLightLayer("layer.r + layer.b - layer.g"); }

// Moves the lookup instead of adding light. The shift runs along the line from the centre and is
// at most 0.004 / d: 0.04 at d = 0.1 and 0.008 at d = 0.5. The phase follows d * d, so the rings
// crowd together outwards, and they travel inwards as time grows, one cycle per unit of time.
std::string wave() {
    return shader("uniform float time;\nuniform float texelWidth;\nuniform float texelHeight;\n", R"(
    vec2 uv = textureCoordinate;
    float x = uv.x - 0.5;
    float y = uv.y - 0.5;
    float d = sqrt(x * x + y * y);
    float delta = 0.004 / d * sin(d * d * 3.1415927 / 0.06 + 6.2831853 * time);
    gl_FragColor = texture2D(inputImageTexture, uv + vec2(x / d, y / d) * delta);)");
}

// The 50 light positions and the colour change only with time: "lightPoints"
// and "lightColour" carry them per frame.
std::string neonLight() {
    // Written out: a uniform array read at a constant index is one load for
    // all pixels, where a loop's index costs a load per pixel.
    std::string sum;
    // Each point adds the inverse of its distance, so fifty points at a distance of 0.5 sum to
    // 100; lightColour has to be small to match. The count must equal the array's size below.
    for (int i = 0; i < 50; ++i) {
        sum += "    d = p - lightPoints[" + std::to_string(i) + "];\n    sum += inversesqrt(dot(d, d));\n";
    }
    // p runs from -0.5 to 0.5 along the frame's shorter side, half the range the point light uses,
    // and lightPoints are in these units. Each channel is clamped on its own, so the light shifts
    // towards white close to a point when the colour's channels are not 0.
    return lightShader("uniform vec2 resolution;\nuniform vec3 lightColour;\nuniform vec2 lightPoints[50];\n",
                       "    vec2 p = (fc - 0.5 * resolution) / min(resolution.x, resolution.y);\n"
                       "    float sum = 0.0;\n    vec2 d;\n" +
                           sum + "    light = sum * lightColour;");
}

// Works in polar coordinates around the window's origin corner, in cells of which about 4 in 100
// are lit (hash up to 0.04). The three passes shift the lookup by one, two and three times delta,
// so their drops move at different speeds, and the max keeps the brightest. c starts at 0, which
// discards the negative values cell() gives away from a drop's middle. The factor d fades the
// drops towards the corner.
std::string shower() {
    return shader(std::string(kTimeUniforms) + R"(
float rnd(vec2 s) { return fract(sin(s.x + 1000.0 * s.y) * 100000.0); }
float cell(vec2 x) {
    vec2 g = fract(x) * vec2(0.5, 2.0) - vec2(0.0, 0.5);
    return 2.0 * (1.0 - length(2.0 * g - 1.0)) * step(rnd(floor(x)), 0.04);
}
)",
                  R"(
    vec2 p = fc / resolution;
    float a = fract(atan(p.x, p.y) / 6.2832);
    float d = length(p);
    vec2 coord = 256.0 * vec2(pow(d, 0.06), a);
    vec2 delta = vec2(256.0 * 0.02 * time, 0.5);
    float c = 0.0;
    for (int i = 0; i < 3; ++i) {
        coord += delta;
        c = max(c, cell(coord));
    }
    gl_FragColor = src + vec4(c * d);)");
}

// The beams start at (0.5, 1.25), outside the frame past its y = 1 edge. The noise depends on the
// angle and time only, so its brightness is constant along a beam, and the length term then dims
// it with distance. The two sstep calls limit the cone: full from 72 to 108 degrees, gone at 45
// and 135; the second has falling edges.
std::string radialLight() {
    return shader(std::string(kTimeUniforms) + R"(
float rnd(vec2 x) { return fract(sin(dot(x, vec2(12.9898, 78.233))) * 43758.543123); }
float W(vec2 x) {
    vec2 i = floor(x);
    vec2 f = fract(x);
    float a = rnd(i);
    float b = rnd(i + vec2(1.0, 0.0));
    float c = rnd(i + vec2(0.0, 1.0));
    float d = rnd(i + vec2(1.0, 1.0));
    vec2 u = smoothstep(vec2(0.0), vec2(1.0), f);
    return a + (b - a) * u.x + (c - a) * u.y * (1.0 - u.x) + (d - b) * u.x * u.y;
}
)",
                  R"(
    vec2 st = fc / resolution;
    vec2 v = vec2(0.5, 1.25) - st;
    float a = atan(v.y, v.x);
    float bri = pow(W(vec2(7.0 * (a + W(0.05 * vec2(time, time))) + 0.4 * time)), 0.8);
    float light = bri * (1.2 - length(v)) * sstep(0.25 * 3.1415927, 0.4 * 3.1415927, a)
                * sstep(0.75 * 3.1415927, 0.6 * 3.1415927, a);
    gl_FragColor = src + vec4(vec3(light), 1.0);)");
}

// The hash r of a 30-pixel cell picks both its figure (the number whose scaled digits invader()
// tests) and its flicker rate; abs(q.x) makes the figure symmetric. Lit pixels add 0.36 to 0.56.
// uv is taken before p.y scrolls, so the dark vignette stays put while the figures move; it is
// centred on pixel (256, 256) whatever the frame's size.
std::string invaders() {
    return shader(R"(
uniform float iGlobalTime;
float rnd(vec2 x) { return fract(sin(dot(x, vec2(12.9898, 78.233))) * 43758.5357); }
float invader(vec2 q, float n) {
    q.x = abs(q.x);
    q.y = floor(q.y - 3.0);
    return step(q.x, 12.0) * step(1.0, floor(mod(n / exp2(floor(q.x - 3.0 * q.y)), 12.0)));
}
)",
                  R"(
    float T = iGlobalTime;
    vec2 p = fc;
    vec2 uv = p / 512.0 - 0.5;
    p.y += 120.0 * T;
    float r = rnd(floor(p / 30.0));
    vec2 ip = mod(p, 30.0) - 10.0;
    float a = -0.3 * smoothstep(0.1, 0.8, length(uv)) + invader(ip, 809999.0 * r) * (0.36 + max(0.0, 0.2 * sin(10.0 * r * T)));
    gl_FragColor = vec4(src.rgb + a, 1.0);)");
}

// Flakes keep no state: index j alone gives a flake its speed, place and sway, and mod wraps its
// fall. Speed lies in 0.3..1.5 and also sets the radius, so faster flakes look nearer.
// blizardFactor both slants the paths, by shifting x with uv.y, and quickens the fall, which goes
// on at a factor of 0.1 when it is 0. Each pixel tests 80 flakes, so the cost grows with the
// frame's area.
std::string snow() {
    return shader(R"(
uniform float iGlobalTime;
uniform float blizardFactor;
float rnd(float x) {
    return fract(sin(dot(vec2(x + 47.49, 38.2467 / (x + 2.3)), vec2(12.9898, 78.233))) * 43758.5453);
}
)",
                  R"(
    float T = iGlobalTime;
    float k = blizardFactor;
    vec2 uv = textureCoordinate;
    vec4 colour = src;
    for (int i = 0; i < 80; ++i) {
        float j = float(i);
        float speed = 0.3 + rnd(cos(j)) * (0.7 + 0.5 * cos(j / 20.0));
        vec2 centre = vec2((uv.y - 0.25) * k + rnd(j) + 0.1 * cos(T + sin(j)),
                           mod(rnd(j) - speed * T * 1.5 * (0.1 + k), 0.95));
        colour += vec4(0.9 * (1.0 - smoothstep(0.0, 0.001 + 0.012 * speed, length(uv - centre))));
    }
    gl_FragColor = colour;)");
}

}  // namespace animatedshaders
