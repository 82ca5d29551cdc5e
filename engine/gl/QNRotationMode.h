#pragma once
// How a source video is stored relative to the way it is shown: the code
// indexes PPOpenGLHandler's texture-coordinate table. The tools derive it
// from the first video track's preferred transform.
#include <cstdint>

using QNRotationMode = uint64_t;

inline constexpr QNRotationMode QNRotationModeNone = 0;
inline constexpr QNRotationMode QNRotationModeRotate180 = 4;
inline constexpr QNRotationMode QNRotationModeRotate270 = 5;
inline constexpr QNRotationMode QNRotationModeRotate90 = 6;
