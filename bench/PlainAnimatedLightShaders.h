/*
 * Builds the GLSL source of five fragment shaders as strings; compiling them and setting their
 * uniforms is left to the caller. Each shader reads the source pixel, computes its light from
 * gl_FragCoord and the time, and adds it to that pixel. The two simpler ones pass only a body to a
 * shared wrapper, while the other three carry their own helper functions and main. No state is
 * kept between frames, so a picture depends only on the input, time and resolution.
 */
#pragma once
// The five costliest animated effects as plain per-pixel formulas, before
// any shortcut: the benchmark's yardstick for how far the engine's faster
// versions of them drift (mean absolute difference of a 1080p frame).
#include <string>

#include "engine/filters/QNFilterSupport.h"

namespace plainshaders {

// The resolution is in pixels, since gl_FragCoord is divided by it or centred with it. A shader
// that never reads it, such as starrysky, may have the uniform dropped by the GL compiler, and its
// location is then -1.
constexpr const char* kTimeUniforms = "uniform float time;\nuniform vec2 resolution;\n";

constexpr const char* kSmoothFunction = R"(
float sstep(float a, float b, float x) {
    float k = clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}
)";

// The declarations land before main and the body inside it, so helper functions can only go in the
// declarations. The body finds the source pixel in src and the pixel position in fc, must not
// declare those names again at its top level, and has to write gl_FragColor itself.
inline std::string shader(const std::string& declarations, const std::string& body) {
    return std::string(QN_FRAGMENT_HEADER) + declarations + kSmoothFunction + "\nvoid main() {\n" +
           "    vec4 src = texture2D(inputImageTexture, textureCoordinate);\n    vec2 fc = gl_FragCoord.xy;\n" +
           body + "\n}\n";
}

// Simplex noise in 3D, roughly -1 to 1. Ranking the components of x0 picks the tetrahedron: (0.5,
// 0.2, 0.1) gives i1 = (1,0,0) and i2 = (1,1,0), the largest axis first. Each of the four corners
// gets a hashed gradient and a weight that reaches zero at a squared distance of 0.6. The mod289
// steps keep the hash exact: its input is at most 288 + 288 + 1 = 577, and 577 * (34 * 577 + 1) is
// about 11.3 million, below the 2^24 a 32-bit float holds exactly.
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

inline std::string neonLight() {
    return shader(kTimeUniforms, R"(
    float t = time;
    vec2 p = (fc - 0.5 * resolution) / min(resolution.x, resolution.y);
    vec3 light = vec3(0.1 + 0.09 * tan(6.0 * t), 0.23, 0.6 + 0.04 * tan(3.0 * t));
    vec3 c = src.rgb;
    for (int i = 0; i < 50; ++i) {
        float a = 0.8 * 3.14 * float(i) / 4.0 * fract(100.1 * t);
        vec2 o = 0.5 * vec2(cos(a) * fract(0.1 * t) - sin(100.4 * t) * sin(a), sin(a));
        c += 0.02 / length(p - o) * light * 0.6;
    }
    gl_FragColor = vec4(c, 1.0);)");
}

inline std::string pointLight() {
    return shader(kTimeUniforms, R"(
    float tt = time == 0.0 ? 0.01 : time;
    vec2 p = (2.0 * fc - resolution) / min(resolution.x, resolution.y);
    float c = 0.0;
    for (int j = 0; j < 30; ++j) {
        float fj = float(j);
        vec2 q = vec2(p.x * sin(4.047491 * fj), p.y * sin(7.51237 * fj));
        c += (mod(0.1 * (tt + fj), 1.0) * 0.01) / length(q + mod(0.2 * (tt + fj), 1.0));
    }
    gl_FragColor = src + vec4(c, c, c, 30.0);)");
}

// Marches five layers, 0.29 apart, through a folded fractal, gathering stars in v and a cloud in
// back. Dividing by 512 instead of the resolution fixes the pattern's size in pixels, so a larger
// frame shows more of it.
inline std::string starrysky() {
    // The layer weights hand over as shift wraps: layer 0 fades out while layer 4 fades in, and
    // layer 1 ends at 0.56^0 = 1, where layer 0 starts again. Halfway, layers 0, 1 and 4 weigh
    // 0.5, 0.75 and 0.07. Travel is negative for times below 3311, at least while sp is positive,
    // but GLSL's mod still returns a shift from 0 up to 0.29.
    return std::string(QN_FRAGMENT_HEADER) + kTimeUniforms + R"(
mat2 rotation(float a) { return mat2(cos(a), sin(a), -sin(a), cos(a)); }
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    float t = time;
    vec2 uv = 2.0 * gl_FragCoord.xy / 512.0 - 1.0;
    float sp = 0.01 * cos(0.02 * t + 0.7853982);
    vec3 dir = vec3(0.9 * uv, 1.0);
    vec3 forward = vec3(0.0, 0.0, 1.0);
    mat2 rot1 = rotation(0.9 + 0.08 * t);
    mat2 rot2 = rotation(0.9);
    mat2 rot3 = rotation(-0.6);
    dir.xy *= rot1;
    forward.xy *= rot1;
    dir.xz *= rot2;
    forward.xz *= rot2;
    dir.yz *= rot3;
    forward.yz *= rot3;
    vec3 origin = vec3(0.0, -1.5, 0.0) + vec3(0.09 * cos(0.01 * t) + 0.001 * t, 0.09 * sin(0.01 * t) + 0.001 * t, 0.003 * t);
    origin.xy *= rotation(-(0.9 + 0.08 * t));
    origin.xz *= rot2;
    origin.yz *= rot3;
    float travel = (t - 3311.0) * sp;
    origin += forward * travel;
    float shift = mod(travel, 0.29);
    float sampleShift = shift / 0.29;
    float s = 0.24;
    vec3 v = vec3(0.0);
    vec3 back = vec3(0.0);
    float strength = 7.0 + 0.03 * log(1.0e-6 + fract(sin(t) * 4373.11));
    for (int r = 0; r < 5; ++r) {
        vec3 p = origin + s * dir;
        vec3 p2 = origin + (s + 0.145) * dir;
        p = abs(vec3(0.85) - mod(p, vec3(1.7)));
        p2 = abs(vec3(0.85) - mod(p2, vec3(1.7)));
        float pa = 0.0;
        float a = 0.0;
        for (int i = 0; i < 10; ++i) {
            p = abs(p) / dot(p, p) - 0.79;
            float change = abs(length(p) - pa);
            a += i > 7 ? min(12.0, change) : change;
            pa = length(p);
        }
        a = a * a * a;
        float fade = pow(0.56, max(0.0, float(r) - sampleShift));
        if (r == 0) fade *= 1.0 - sampleShift;
        if (r == 4) fade *= sampleShift;
        float s1 = s - shift;
        v += fade + vec3(s1, s1 * s1, s1 * s1 * s1 * s1) * a * 0.002 * fade;
        float previous = 0.0;
        float accum = 0.0;
        float totalWeight = 0.0;
        for (int i = 0; i < 6; ++i) {
            float mag = dot(p2, p2);
            p2 = abs(p2) / mag + vec3(-0.5, -0.8 + 0.1 * sin(0.7 * t + 2.0), -1.1 + 0.3 * cos(0.3 * t));
            float w = exp(-float(i) / 7.0);
            accum += w * exp(-strength * pow(abs(mag - previous), 2.3));
            totalWeight += w;
            previous = mag;
        }
        float f = max(0.0, 5.0 * accum / totalWeight - 0.7);
        back += vec3(1.8 * f * f * f, 1.4 * f * f, f) * fade;
        s += 0.29;
    }
    v = mix(vec3(length(v)), v, 0.7);
    back *= 0.01;
    back.b *= -3.8;
    back.r *= 0.05;
    back.b = 1.5 * mix(back.g, back.b, 0.1);
    back.g = 0.0;
    back.bg = mix(back.gb, back.bg, 0.39 * (cos(1.0) + 1.0));
    gl_FragColor = src + vec4(0.01 * v, 1.0) + vec4(back, 1.0);
}
)";
}

// Fuel is 1 in the middle column and 0 at the sides, where flames becomes 1 and the fire vanishes.
// The powers of f set the colour: 0.8 gives (1.2, 0.77, 0.39), while 0.4 gives (0.6, 0.1, 0.01),
// nearly pure red.
inline std::string bonfire() {
    // N blends octaves with weights that sum to 1 (0.504, 0.336 and 0.16 for three), then maps the
    // result to about 0 to 1, as pow needs a base that is not negative. Its loop has a constant
    // bound with a break because GLSL ES 1.00 does not guarantee loops with a variable one; more
    // than four octaves have no effect.
    return std::string(QN_FRAGMENT_HEADER) + kTimeUniforms + kSimplexNoise + R"(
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
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    vec2 u = gl_FragCoord.xy / resolution;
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
    gl_FragColor = src + vec4(max(fire, sparks) + vec3(smoke), 1.0);
}
)";
}

// The flow noise is taken before p is divided by the zoom, so only the spiral grows; the zoom
// restarts every 7 s, when 0.3 * time passes 2.1. Colour is a constant over rz, so the arms glow
// where spiral nears 6 and rz nears zero. Beyond that rz is negative, and abs keeps the base of
// pow valid.
inline std::string spiralFire() {
    // In spiral the factor s cancels for the angle, leaving 2 * atan. Its jump across the negative
    // x axis is then 4 pi, a whole number of periods, so no seam shows; a factor that is not whole
    // would bring one.
    return std::string(QN_FRAGMENT_HEADER) + kTimeUniforms + R"(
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
float spiral(vec2 p, float s) {
    return 2.0 * abs(mod(s * (3.1415927 * log(length(p)) - 2.0 * atan(p.y, p.x) / s), 6.2831853) - 1.0);
}
void main() {
    vec4 src = texture2D(inputImageTexture, textureCoordinate);
    float t1 = 0.1 * time;
    float t2 = 0.3 * time;
    vec2 p = gl_FragCoord.xy / resolution - 0.5;
    p.x *= resolution.x / resolution.y;
    p *= 5.0;
    float rz = flow(p, t1);
    p /= exp(mod(t2, 2.1));
    rz *= 0.9 * (6.0 - spiral(p, 3.0));
    vec3 col = pow(abs(vec3(0.2, 0.07, 0.01) / rz), vec3(1.01));
    gl_FragColor = src + vec4(col, 1.0);
}
)";
}

}  // namespace plainshaders
