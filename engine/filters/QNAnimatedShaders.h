#pragma once
// Fragment shaders of the animated effects, one function per effect. The
// costliest effects (bonfire, point light, starry sky, spiral fire, neon
// light, bottom fire, both fogs) give the shader of their light layer (see
// QNAnimatedLightLayer); addedLight() is the filter program that adds such a
// layer to the source. The starry sky's light takes two layers: the stars'
// (starrysky) reads the nebula's (starryNebula). The low fog's light is one grey that may be negative
// or above 1: its layer holds the grey's part in 0..1 as red, its part below
// 0 as green and its part above 1 as blue, and addedGreyLight() adds red +
// blue - green to every channel of the source.
#include <array>
#include <string>

namespace animatedshaders {

// The starry sky's nebula weighs each fold by exp(-strength x change^2.3) of
// the change of its size; strength changes every frame. Its shader takes that
// curve as the polynomial in t = 2 min(change, kStarryskyCurveEnd) /
// kStarryskyCurveEnd - 1 of this degree whose coefficients, lowest first,
// are "closenessCurve"; past the end the curve is all but 0.
constexpr int kStarryskyCurveDegree = 10;
constexpr double kStarryskyCurveEnd = 1.2;
// The coefficients of "closenessCurve" for a strength.
std::array<float, kStarryskyCurveDegree + 1> starryskyClosenessCurve(float strength);

std::string snowdot();
std::string snowflake();
std::string spiralLight();
std::string bottomFire();
std::string bigFire();
std::string colorCircle();
std::string bonfire();
std::string pointLight();
std::string starrysky();
std::string starryNebula();
std::string fog();
std::string lowFog();
std::string rain();
std::string spiralFire();
std::string wave();
std::string neonLight();
std::string shower();
std::string radialLight();
std::string invaders();
std::string snow();
std::string addedLight();
std::string addedGreyLight();

}  // namespace animatedshaders
