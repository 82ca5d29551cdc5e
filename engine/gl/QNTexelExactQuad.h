#pragma once
// Whether a full-frame draw maps each destination pixel onto one source
// texel centre: the quad's corners are whole corners of the texture (a turn
// by a multiple of 90 degrees or a flip) and the sizes agree in that
// orientation. Such a draw gives the same pixels with nearest filtering as
// with linear, and llvmpipe's nearest path is much cheaper.
#include <cstddef>

#include "platform/gl/GLES.h"

inline bool QNQuadDrawsTexelForPixel(const GLfloat* quad, size_t sourceWidth, size_t sourceHeight,
                                     size_t destinationWidth, size_t destinationHeight) {
    if (!quad) return false;
    for (int i = 0; i < 8; ++i) {
        if (quad[i] != 0 && quad[i] != 1) return false;
    }
    // Vertices 0 and 1 are the bottom edge's ends: a change in u along it
    // means the frame's x runs along the texture's x.
    const bool turned = quad[0] == quad[2];
    return turned ? sourceWidth == destinationHeight && sourceHeight == destinationWidth
                  : sourceWidth == destinationWidth && sourceHeight == destinationHeight;
}

// Nearest filtering on the texture bound to the active unit.
inline void QNUseNearestFiltering() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}
