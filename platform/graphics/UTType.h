#pragma once
// The type identifiers of the image formats the system reads and writes, and
// their preferred file-name extensions.
#include <string>
#include <string_view>

inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeGIF = "com.compuserve.gif";
inline constexpr const char* kUTTypeBMP = "com.microsoft.bmp";
inline constexpr const char* kUTTypeTIFF = "public.tiff";

// "png", "jpeg", "gif", "bmp", "tiff"; empty for any other identifier.
inline std::string UTTypePreferredFilenameExtension(std::string_view typeIdentifier) {
    if (typeIdentifier == kUTTypePNG) return "png";
    if (typeIdentifier == kUTTypeJPEG) return "jpeg";
    if (typeIdentifier == kUTTypeGIF) return "gif";
    if (typeIdentifier == kUTTypeBMP) return "bmp";
    if (typeIdentifier == kUTTypeTIFF) return "tiff";
    return {};
}
