#pragma once
// GLKit's texture loader: encoded image bytes (PNG, JPEG, GIF's first frame)
// become a 2-D GL texture on the context current on the calling thread.
//
// - Options: originBottomLeft puts the image's bottom row at t = 0 (GL's
//   origin) instead of its top row; applyPremultiplication uploads colours
//   multiplied by alpha, otherwise straight colours; keepPixels hands back
//   the RGBA rows as uploaded (first row at t = 0) for drawing on the processor.
// - Images larger than GL_MAX_TEXTURE_SIZE are refused before their pixels
//   are decoded where the header tells the size (PNG), so a small file that
//   claims a huge picture cannot claim the memory for it.
// - Failure (no current context, bytes of no readable type, a size over the
//   limit, a GL error) is an error value and leaves no texture behind.
// The texture belongs to the caller, who deletes GLKTextureInfo::name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/gl/GLES.h"

inline constexpr const char* GLKTextureLoaderErrorDomain = "GLKTextureLoaderErrorDomain";

struct GLKTextureLoaderOptions {
    bool originBottomLeft = false;
    bool applyPremultiplication = false;
    bool keepPixels = false;
};

struct GLKTextureInfo {
    GLuint name = 0;
    GLuint width = 0;
    GLuint height = 0;
    GLenum target = GL_TEXTURE_2D;
    bool alphaPremultiplied = false;
    bool originBottomLeft = false;
    // With keepPixels: width x height RGBA texels, rows as uploaded.
    std::shared_ptr<const std::vector<uint8_t>> pixels;
};

class GLKTextureLoader {
public:
    enum ErrorCode : long { unreadableImage = 1, tooLarge = 2, noContext = 3, glFailure = 4 };

    static std::optional<GLKTextureInfo> textureWithContentsOfData(std::string_view data,
                                                                   const GLKTextureLoaderOptions& options,
                                                                   NSErrorPtr* error = nullptr);
};
