/*
 * Recognises encoded pictures by their first bytes, reads their declared size, and converts PNG
 * and JPEG to and from CGImage. The decoders read the header, check the size, and only then
 * allocate pixels and decode into BGRA. PNG work uses libpng's simplified interface, where a call
 * reports failure by returning zero. JPEG work uses libjpeg, whose fatal errors come back through
 * longjmp to a setjmp point in the calling function. Both kinds of failure end as a null image, an
 * empty string or no size.
 */
#include "platform/graphics/ImageCoding.h"

#include "platform/graphics/UTType.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace {

bool startsWith(std::string_view data, std::string_view prefix) {
    return data.size() >= prefix.size() && data.substr(0, prefix.size()) == prefix;
}

// `base` must stay the first member: libjpeg keeps only a pointer to it, and jpegErrorExit casts
// that pointer back to the whole struct to reach `jump`.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's default handler exits the process; jump back to the caller instead.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Replaces the hook that prints warnings and trace messages to stderr. Warnings are not fatal, so
// decoding carries on after them.
void jpegSilence(j_common_ptr, int) {}

}  // namespace

std::string imageTypeIdentifierForData(std::string_view data) {
    if (startsWith(data, "\x89PNG\r\n\x1a\n")) return kUTTypePNG;
    if (startsWith(data, "\xFF\xD8\xFF")) return kUTTypeJPEG;
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) return kUTTypeGIF;
    if (startsWith(data, "BM")) return kUTTypeBMP;
    // The lengths are explicit because a plain literal would end at its zero byte, leaving "MM"
    // alone to pass as TIFF.
    if (startsWith(data, std::string_view("II*\0", 4)) || startsWith(data, std::string_view("MM\0*", 4))) {
        return kUTTypeTIFF;
    }
    return {};
}

bool isSensiblePictureSize(size_t width, size_t height) {
    constexpr size_t kMaxSide = 16384;
    constexpr size_t kMaxPixels = size_t(8192) * 8192;
    // The sides are tested before the product, which keeps the multiplication from overflowing.
    // 16384 x 4096 is exactly the pixel limit and passes; 16384 x 4097 does not.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

std::optional<PictureSize> declaredPictureSize(std::string_view data) {
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) {
        // Six signature bytes are followed by two 2-byte numbers, width then height.
        if (data.size() < 10) return std::nullopt;
        // Low byte first: 0x40, 0x01 reads as 64 + 256 = 320. The cast to uint8_t stops bytes from
        // 0x80 up from being sign-extended where char is signed.
        auto word = [&](size_t at) { return size_t(uint8_t(data[at])) | size_t(uint8_t(data[at + 1])) << 8; };
        return PictureSize{word(6), word(8)};
    }
    if (startsWith(data, "\x89PNG\r\n\x1a\n")) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
        const PictureSize size{image.width, image.height};
        // Reading stops after the header, so the state that begin_read allocated has to be
        // released here; the size was copied out beforehand.
        png_image_free(&image);
        return size;
    }
    if (startsWith(data, "\xFF\xD8\xFF")) {
        jpeg_decompress_struct info;
        JpegErrorManager errors;
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jpegErrorExit;
        errors.base.emit_message = jpegSilence;
        // Gives 0 when the jump point is set and 1 when jpegErrorExit returns to it, so this
        // branch is the failure path for the libjpeg calls below.
        if (setjmp(errors.jump)) {
            jpeg_destroy_decompress(&info);
            return std::nullopt;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&info, TRUE);
        const PictureSize size{info.image_width, info.image_height};
        jpeg_destroy_decompress(&info);
        return size;
    }
    return std::nullopt;
}

CGImageRef decodePNG(std::string_view data) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
    // Must be read before the next line: until then `format` describes the file, afterwards the
    // layout wanted from libpng.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    const size_t width = image.width;
    const size_t height = image.height;
    // Comes before the buffer is allocated, so a small file declaring a huge picture costs no
    // pixel memory. It also keeps the row stride, at most 65536 bytes, within png_int_32.
    if (!isSensiblePictureSize(width, height)) {
        png_image_free(&image);
        return nullptr;
    }
    std::vector<uint8_t> pixels(width * height * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(width * 4), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    // Opaque pixels are the same straight or premultiplied, so they skip the conversion.
    if (!hasAlpha) {
        return CGImage::createWithBGRAPixels(width, height, std::move(pixels), kCGImageAlphaNoneSkipLast);
    }
    // Straight alpha to premultiplied, in place: a second picture-sized buffer
    // costs more than the decoding itself for large pictures.
    convertRowsToBGRA(pixels.data(), width * 4, pixels.data(), width * 4, width, height,
                      kCGImageAlphaFirst | kCGBitmapByteOrder32Little);
    return CGImage::createWithBGRAPixels(width, height, std::move(pixels), kCGImageAlphaFirst);
}

std::string encodePNG(const CGImageRef& image, bool fast) {
    if (!image) return {};
    const size_t width = image->width();
    const size_t height = image->height();
    const bool hasAlpha = image->hasAlpha();
    std::vector<uint8_t> straight(width * height * 4);
    // PNG stores straight alpha, so copyPixels is asked for that layout instead of the
    // premultiplied one.
    image->copyPixels(straight.data(), width * 4,
                      (hasAlpha ? kCGImageAlphaFirst : kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Little);

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    if (fast) png.flags = PNG_IMAGE_FLAG_FAST;
    std::vector<uint8_t> packed;
    const void* rows = straight.data();
    png_int_32 stride = static_cast<png_int_32>(width * 4);
    if (!hasAlpha) {
        packed.resize(width * height * 3);
        // Drops the unused fourth byte of each pixel: pixel 2 moves from offset 8 to offset 6.
        for (size_t i = 0, j = 0; i < straight.size(); i += 4, j += 3) {
            packed[j] = straight[i];
            packed[j + 1] = straight[i + 1];
            packed[j + 2] = straight[i + 2];
        }
        rows = packed.data();
        stride = static_cast<png_int_32>(width * 3);
    }
    // Written once into room for the worst case: asking for the size first compresses twice.
    std::string bytes(PNG_IMAGE_PNG_SIZE_MAX(png), '\0');
    // Passes the buffer's capacity in and brings the number of bytes written back out, which the
    // resize below relies on.
    png_alloc_size_t size = bytes.size();
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rows, stride, nullptr)) return {};
    bytes.resize(size);
    // The worst-case buffer can be far larger than the compressed result, and the string would
    // otherwise keep that capacity.
    bytes.shrink_to_fit();
    return bytes;
}

CGImageRef decodeJPEG(std::string_view data) {
    if (data.empty()) return nullptr;
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilence;
    // Declared ahead of setjmp so that a jump back does not pass over its destructor.
    std::vector<uint8_t> pixels;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // libjpeg has no conversion from CMYK or YCCK to BGRA, so these files are refused along with
    // unsuitable sizes, before any pixels are allocated.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK ||
        !isSensiblePictureSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Has to sit between the two calls: jpeg_read_header sets a default output colour space, and
    // jpeg_start_decompress acts on the one it finds.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The output dimensions are final only after jpeg_start_decompress.
    const size_t width = info.output_width;
    const size_t height = info.output_height;
    pixels.resize(width * height * 4);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh on
        // each pass.
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return CGImage::createWithBGRAPixels(width, height, std::move(pixels), kCGImageAlphaNoneSkipLast);
}

std::string encodeJPEG(const CGImageRef& image, double quality, std::optional<CGColor> background) {
    if (!image) return {};
    const size_t width = image->width();
    const size_t height = image->height();
    // Premultiplied pixels over the background: colour + background x (1 - alpha).
    const CGColor under = background.value_or(CGColor{0, 0, 0, 1});
    // The background's own alpha scales it towards black: white at alpha 0.5 contributes 127.5 a
    // channel.
    const double underBlue = under.blue * under.alpha * 255, underGreen = under.green * under.alpha * 255,
                 underRed = under.red * under.alpha * 255;
    std::vector<uint8_t> composed(width * height * 3);
    const uint8_t* in = image->data();
    for (size_t i = 0, j = 0; j < composed.size(); i += 4, j += 3) {
        // The share of background showing through. Blue 100 at alpha 128 over opaque white gives
        // 100 + 255 x 127 / 255 = 227. Image colours are already multiplied by alpha and are added
        // as they are.
        const double rest = (255 - in[i + 3]) / 255.0;
        composed[j] = static_cast<uint8_t>(std::lround(std::min(255.0, in[i] + underBlue * rest)));
        composed[j + 1] = static_cast<uint8_t>(std::lround(std::min(255.0, in[i + 1] + underGreen * rest)));
        composed[j + 2] = static_cast<uint8_t>(std::lround(std::min(255.0, in[i + 2] + underRed * rest)));
    }

    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilence;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(output);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    // The input colour space must be set before jpeg_set_defaults, which derives the file's colour
    // space and sampling from it. Quality follows, because the defaults set one too.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    // Maps 0...1 onto libjpeg's 1...100: 0.8 becomes 80, 0 becomes 1, and values above 1 stay at
    // 100.
    const int libjpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    jpeg_set_quality(&info, libjpegQuality, TRUE);
    // The defaults sample brightness 2 x 2 against 1 x 1 for the colour components, halving colour
    // resolution each way. Lowering component 0 to 1 x 1 makes them equal.
    if (libjpegQuality >= 90) {
        // Full-resolution colour at the top qualities, as photo encoders do.
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = composed.data() + static_cast<size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the remaining data and settles `output` and `outputSize`, so the copy must come
    // after it.
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(output), outputSize);
    jpeg_destroy_compress(&info);
    // The memory destination allocates this buffer with malloc and leaves it to the caller;
    // destroying the compressor does not release it.
    std::free(output);
    return bytes;
}
