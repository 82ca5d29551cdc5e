/*
 * Runs batch jobs over resource folders: renaming images, building GIFs from PNG frames, scaling,
 * turning Base64 texts into images, separating textures from particle emitter files and
 * enciphering text files. A null NSErrorPtr means success, and a job stops at its first error,
 * leaving the items already handled as they are. The FromRoot jobs go down two folder levels and
 * hand each innermost folder to the method that does the work. Folder listings are taken before
 * the loop over them starts, so files written or renamed meanwhile are not visited. The only state
 * kept between calls that changes is the thumbnail counter.
 */
#include "shell/util/QNDataHandler.h"

#include "engine/media/KKCryptor.h"
#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/kit/Base64.h"
#include "platform/kit/Gzip.h"
#include "platform/kit/XMLElement.h"
#include "shell/app/QNResHandler.h"
#include "shell/util/PPFileUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Inflated textures above this are refused (a 64 x 64 texture is a few kilobytes).
constexpr size_t kMaximumTextureBytes = 16 << 20;
constexpr int kThumbnailStart = 200000;
constexpr int kThumbnailStep = 10;
constexpr double kThumbnailSide = 150;

// Shared by the whole process and never reset, so thumbnails from several folders can go into one
// destination without sharing a number. Each new process starts over with the same numbers.
std::atomic<int> thumbnailCounter{kThumbnailStart};

// Every error made here has code 1, so callers can tell failures apart only by the text, which
// starts with the path concerned.
NSErrorPtr failure(const std::string& path, const std::string& reason) {
    return NSError::make(QNDataHandlerErrorDomain, 1, path + ": " + reason);
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// Case counts: "A.PNG" does not end with ".png".
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string replacedFirst(std::string text, const std::string& from, const std::string& to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// A move that never replaces what is at the destination.
NSErrorPtr moveItem(const std::string& from, const std::string& to) {
    // Without this, an item that already has its final name would be found at the destination and
    // reported as a collision.
    if (from == to) return nullptr;
    std::error_code error;
    // symlink_status looks at the link itself, so even a link whose target is gone counts as
    // occupying the name. The test is needed because a POSIX rename silently replaces an existing
    // file.
    if (fs::exists(fs::symlink_status(to, error))) return failure(from, "cannot move onto existing " + to);
    fs::rename(from, to, error);
    if (error) return failure(from, "cannot move to " + to + ": " + error.message());
    return nullptr;
}

void logMoveError(const NSErrorPtr& error) {
    // Also called after a successful move, which logs "err:(null)".
    std::fprintf(stderr, "err:%s\n", error ? error->localizedDescription().c_str() : "(null)");
}

NSErrorPtr writeFile(const std::string& path, std::string_view bytes) {
    // Refused before the file is touched, so an empty result cannot replace existing contents.
    if (bytes.empty()) return failure(path, "nothing to write");
    if (NSErrorPtr error = writeDataAtomically(path, bytes)) {
        return failure(path, "cannot write: " + error->localizedDescription() + " " + error->localizedFailureReason());
    }
    return nullptr;
}

NSErrorPtr loadImage(const std::string& path, UIImagePtr& image) {
    image = UIImage::imageWithContentsOfFile(path);
    if (!image) {
        // Both cases give a null image; looking at the path afterwards tells a file that does not
        // decode from one that is not there.
        return failure(path, fs::exists(path) ? "not an image that decodes" : "cannot be read");
    }
    return nullptr;
}

NSErrorPtr writePNG(const UIImagePtr& image, const std::string& path) {
    std::string png = UIImagePNGRepresentation(image);
    if (png.empty()) return failure(path, "the image cannot be encoded as PNG");
    return writeFile(path, png);
}

// Calls step for each direct subfolder in natural name order and skips plain files. The first
// error ends the walk and is passed on.
template <typename Step>
NSErrorPtr forEachFolder(const std::string& root, Step step) {
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(root)) {
        if (!PPFileUtils::isDirectory(entry)) continue;
        if (NSErrorPtr error = step(entry)) return error;
    }
    return nullptr;
}

// The listing of a missing folder is simply empty, so without this check a mistyped path would
// look like a job that succeeded with nothing to do.
NSErrorPtr requireFolder(const std::string& folder) {
    if (!PPFileUtils::isDirectory(folder)) return failure(folder, "no such folder");
    return nullptr;
}

}  // namespace

NSErrorPtr QNDataHandler::tempRenameImages(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(folder)) {
        std::fprintf(stderr, "imagePath:%s\n", path.c_str());
        // "x/fes_01.png" becomes "x/a_fes_01.png". A path without "/fes_" stays equal to itself
        // and is not moved.
        const std::string renamed = replacedAll(path, "/fes_", "/a_fes_");
        NSErrorPtr error = renamed == path ? nullptr : moveItem(path, renamed);
        logMoveError(error);
        if (error) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::renameImages3(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    const auto entries = PPFileUtils::getAllFilePathInFolder(folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::fprintf(stderr, "imagePath:%s\n", entries[i].c_str());
        if (!endsWith(entries[i], ".gif")) continue;
        // The number follows the position among all entries, not among the GIFs: for a.gif, b.txt,
        // c.gif the new names carry 100026 and 100066, and 100046 stays unused. Filtering the list
        // beforehand would change the numbers.
        const std::string renamed = folder + "/emo_" + std::to_string(100026 + 20 * i) + "_cz.gif";
        NSErrorPtr error = moveItem(entries[i], renamed);
        logMoveError(error);
        if (error) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::renameImages(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    const auto entries = PPFileUtils::getAllFilePathInFolder(folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!endsWith(entries[i], ".gif")) continue;
        // The new name keeps the first three and the last two characters of the old one around a
        // number: "abcxyz07.gif" at index 1 becomes "abc_100040_07.gif". A shorter base is used as
        // far as it goes.
        const std::string base = fs::path(entries[i]).stem().string();
        const std::string tail = base.size() >= 2 ? base.substr(base.size() - 2) : base;
        const std::string renamed =
            folder + "/" + base.substr(0, 3) + "_" + std::to_string(100020 + 20 * i) + "_" + tail + ".gif";
        if (NSErrorPtr error = moveItem(entries[i], renamed)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::tempCreateGifsFromRoot(const std::string& root) {
    if (NSErrorPtr error = requireFolder(root)) return error;
    return forEachFolder(root, [](const std::string& folder) { return tempCreateGifs(folder); });
}

NSErrorPtr QNDataHandler::tempCreateGifs(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    return forEachFolder(folder, [](const std::string& imageDir) {
        std::fprintf(stderr, "imageDir: %s\n", imageDir.c_str());
        return createGifFromImagesDir(imageDir);
    });
}

NSErrorPtr QNDataHandler::createGifFromImagesDir(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    std::vector<std::string> frames;
    // Natural name order is the playing order: 2.png comes before 10.png, which plain text sorting
    // would reverse.
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        if (!endsWith(entry, ".png")) continue;
        // The GIF writer skips frames it cannot read; a sticker missing a frame must not ship.
        UIImagePtr image;
        // The decoded image is thrown away; the load only proves that the frame is readable. The
        // writer gets the paths.
        if (NSErrorPtr error = loadImage(entry, image)) return error;
        frames.push_back(entry);
    }
    // A folder without PNG files counts as success and leaves no GIF.
    if (frames.empty()) return nullptr;

    // The GIF lands beside the folder, not in it. Trailing slashes must go first: "x/abc/" would
    // otherwise give "x/abc/.gif" instead of "x/abc.gif".
    std::string output = folder;
    while (output.size() > 1 && output.back() == '/') output.pop_back();
    output += ".gif";
    const size_t written = PPImageUtils::createGif(output, frames, 0.1, 1);
    // The count says what was handed to the encoder; only the file says what was written.
    const auto bytes = dataWithContentsOfFile(output);
    if (!bytes || written != frames.size()) return failure(output, "the GIF was not written");
    // Decodes the finished file again, so frames lost during encoding show up as an error with
    // both counts.
    const size_t readBack = PPImageUtils::parseGIFDataToImageArray(*bytes).size();
    if (readBack != frames.size()) {
        return failure(output, "the GIF holds " + std::to_string(readBack) + " of " + std::to_string(frames.size()) +
                                   " frames");
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::tempScaleGIfImagesFromRoot(const std::string& root) {
    if (NSErrorPtr error = requireFolder(root)) return error;
    return forEachFolder(root, [](const std::string& folder) { return tempScaleGIfImages(folder); });
}

NSErrorPtr QNDataHandler::tempScaleGIfImages(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    return forEachFolder(folder, [](const std::string& imageDir) {
        std::fprintf(stderr, "imageDir: %s\n", imageDir.c_str());
        return scaleGIfImages(imageDir);
    });
}

NSErrorPtr QNDataHandler::scaleGIfImages(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        if (!endsWith(entry, ".png")) continue;
        // Must come before the scaling, as covers are PNG files too. The test looks at the end of
        // the path only, so "mycover.png" is deleted as well.
        if (endsWith(entry, "cover.png")) {
            std::error_code error;
            fs::remove(entry, error);
            if (error) return failure(entry, "cannot delete: " + error.message());
            continue;
        }
        UIImagePtr image;
        if (NSErrorPtr error = loadImage(entry, image)) return error;
        // The result overwrites its source, so every run applies the factor again: a side of 200
        // becomes 120, then 72. After a failure partway, the files before the failing one are
        // already reduced.
        UIImagePtr scaled = PPImageUtils::scaleImage(image, 0.6);
        if (!scaled) return failure(entry, "cannot be scaled");
        if (NSErrorPtr error = writePNG(scaled, entry)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::scaleImages(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        if (!endsWith(entry, ".png")) continue;
        // Source folder and destination are the same here, so the thumbnails end up next to the
        // originals, which stay.
        if (NSErrorPtr error = scaleImage(entry, folder)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::scaleImageAtDir(const std::string& folder, const std::string& destination) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        // Goes down to any depth, but all thumbnails land directly in the one destination; the
        // numbered names keep equal file names from different folders apart. Nothing is filtered
        // by extension, so a file that is not an image ends the job with an error.
        NSErrorPtr error = PPFileUtils::isDirectory(entry) ? scaleImageAtDir(entry, destination)
                                                           : scaleImage(entry, destination);
        if (error) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::scaleImage(const std::string& imagePath, const std::string& destination,
                                     std::string* writtenPath) {
    // The atomic += returns the new value, so the first number is 200010 and simultaneous calls
    // get different ones. It is taken before the image is loaded, so a failed image leaves a gap.
    const int number = thumbnailCounter += kThumbnailStep;
    UIImagePtr image;
    if (NSErrorPtr error = loadImage(imagePath, image)) return error;
    CGSize size = image->size();
    // The longer side is brought to 150 and the other follows in proportion: 600 x 400 becomes 150
    // x 100. A square takes the second branch. Rounding could reach 0 for very narrow images (1000
    // x 2 gives 0.3), hence the minimum of 1. Images within 150 x 150 keep their size but are
    // still written out as PNG.
    if (size.width > size.height && size.width > kThumbnailSide) {
        size = {kThumbnailSide, std::max(1.0, std::round(size.height * kThumbnailSide / size.width))};
    } else if (size.height >= size.width && size.height > kThumbnailSide) {
        size = {std::max(1.0, std::round(size.width * kThumbnailSide / size.height)), kThumbnailSide};
    }
    UIImagePtr scaled = PPImageUtils::scaleImage(image, size);
    if (!scaled) return failure(imagePath, "cannot be scaled");
    const std::string output = destination + "/s_" + std::to_string(number) + ".png";
    if (NSErrorPtr error = writePNG(scaled, output)) return error;
    // Set only after the file is written; on an error the caller's string keeps its old value.
    if (writtenPath) *writtenPath = output;
    return nullptr;
}

NSErrorPtr QNDataHandler::parseBase64Images(const std::string& folder, const std::string& destination) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        // Other text files in the folder are passed over without an error.
        if (!endsWith(entry, "_10.txt")) continue;
        if (NSErrorPtr error = convertBase64StrToImage(entry, destination)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::convertBase64StrToImage(const std::string& textFile, const std::string& destination) {
    const auto text = dataWithContentsOfFile(textFile);
    if (!text) return failure(textFile, "cannot be read");
    UIImagePtr image = stringToImage(*text);
    if (!image) return failure(textFile, "its Base64 text is not an image");
    // "face_10.txt" becomes "se_face_10.png" in the destination.
    return writePNG(image, destination + "/se_" + replacedFirst(fileName(textFile), ".txt", ".png"));
}

UIImagePtr QNDataHandler::stringToImage(const std::string& text) {
    // Characters outside the Base64 alphabet, such as line breaks, are skipped instead of failing
    // the text. If no bytes remain, the result is null, as for bytes that are no image.
    const std::vector<uint8_t> bytes = base64DecodeIgnoringUnknownCharacters(text);
    if (bytes.empty()) return nullptr;
    return UIImage::imageWithData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

NSErrorPtr QNDataHandler::updateParticeInfo(const std::string& destination) {
    return updateParticeInfo(QNResHandler::getAllParticleInfos(), destination);
}

// Writes a copy of each emitter file whose texture is named after the file and holds no embedded
// data. For fire.pex, name="old.png" data="AAAA" becomes name="fire.png" data="", and
// createParticleTexImage writes its picture under that same name. If the destination is the source
// folder, extract the textures first, because the copies no longer contain them.
NSErrorPtr QNDataHandler::updateParticeInfo(const std::vector<std::string>& emitterFiles,
                                            const std::string& destination) {
    // The dot does not match a line break, so the whole texture element must stand on one line.
    // Both patterns are built once and shared by later calls.
    static const std::regex embeddedData(R"( data=".+"></texture>)", std::regex::icase);
    // Expects name directly followed by data; with another attribute order the name is left as it
    // was.
    static const std::regex textureName(R"(<texture name=".+" data=)", std::regex::icase);
    for (const std::string& path : emitterFiles) {
        const auto text = dataWithContentsOfFile(path);
        if (!text) return failure(path, "cannot be read");
        const std::string name = fileName(path);
        std::string stripped = std::regex_replace(*text, embeddedData, R"( data=""></texture>)");
        stripped = std::regex_replace(stripped, textureName,
                                      R"(<texture name=")" + replacedFirst(name, ".pex", ".png") + R"(" data=)");
        // The patterns need the explicit end tag; a file they miss would ship its image inline.
        NSErrorPtr parseError;
        // Parsing the edited text shows both that it is still well-formed and, through the
        // attribute below, whether the data is really gone.
        const auto root = XMLElement::parseText(stripped, &parseError);
        if (!root) return failure(path, "not an emitter file: " + parseError->localizedDescription());
        const XMLElement* texture = root->childNamed("texture");
        const std::string* data = texture ? texture->attribute("data") : nullptr;
        if (data && !data->empty()) return failure(path, "its embedded texture has no end tag and was not stripped");
        if (NSErrorPtr error = writeFile(destination + "/" + name, stripped)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::createParticleTexImage(const std::string& destination) {
    const std::string particles = QNResHandler::getParticleResDir();
    return createParticleTexImage(QNResHandler::getAllParticleInfos(), particles.empty() ? "" : particles + "/imgs",
                                  destination);
}

NSErrorPtr QNDataHandler::createParticleTexImage(const std::vector<std::string>& emitterFiles,
                                                 const std::string& texturesFolder, const std::string& destination) {
    for (const std::string& path : emitterFiles) {
        NSErrorPtr parseError;
        const auto root = XMLElement::parseFile(path, &parseError);
        if (!root) return failure(path, "not an emitter file: " + parseError->localizedDescription());
        const XMLElement* texture = root->childNamed("texture");
        if (!texture) return failure(path, "has no texture");
        const std::string* name = texture->attribute("name");
        const std::string* data = texture->attribute("data");

        std::string bytes;
        // Embedded data wins over the name; the name is looked up in texturesFolder only when data
        // is missing or empty.
        if (data && !data->empty()) {
            const auto compressed = base64Decode(*data);
            if (!compressed) return failure(path, "its texture data is not Base64");
            // Base64 is undone first because the attribute holds compressed bytes as text. The
            // limit is 16,777,216 bytes and keeps a short attribute from growing without bound in
            // memory.
            const auto inflated = inflateGzipOrZlib(*compressed, kMaximumTextureBytes);
            if (!inflated) return failure(path, "its texture data is not gzip");
            bytes.assign(inflated->begin(), inflated->end());
        } else if (name && !name->empty()) {
            const std::string texturePath = texturesFolder + "/" + *name;
            const auto file = dataWithContentsOfFile(texturePath);
            if (!file) return failure(path, "its texture " + texturePath + " cannot be read");
            bytes = *file;
        } else {
            return failure(path, "its texture has neither data nor a name");
        }
        // Whatever format the texture came in, it is decoded here and encoded again as PNG, so the
        // .png name below fits the contents.
        UIImagePtr image = UIImage::imageWithData(bytes);
        if (!image) return failure(path, "its texture is not an image that decodes");
        if (NSErrorPtr error = writePNG(image, destination + "/" + replacedFirst(fileName(path), ".pex", ".png"))) {
            return error;
        }
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::tempDo(const std::string& folder) {
    if (NSErrorPtr error = requireFolder(folder)) return error;
    for (const std::string& entry : PPFileUtils::getAllFilePathInFolder(folder)) {
        if (!endsWith(entry, ".jpg")) continue;
        UIImagePtr image;
        if (NSErrorPtr error = loadImage(entry, image)) return error;
        // Redraws the image at its own size; if that fails, the loaded image is encoded instead.
        UIImagePtr redrawn = PPImageUtils::scaleImage(image, image->size());
        const std::string jpeg = UIImageJPEGRepresentation(redrawn ? redrawn : image, 0.8);
        if (jpeg.empty()) return failure(entry, "cannot be encoded as JPEG");
        // "x/b_g_7.jpg" is written as "x/qn_b_g_1007.jpg" and the source stays. A path without
        // "/b_g_" is unchanged, so that file is replaced by its newly compressed version.
        if (NSErrorPtr error = writeFile(replacedAll(entry, "/b_g_", "/qn_b_g_100"), jpeg)) return error;
    }
    return nullptr;
}

NSErrorPtr QNDataHandler::encryptTransFile(const std::string& textFile) {
    if (textFile.empty()) return nullptr;
    // DES is symmetric: whatever deciphers these files needs this same key, so changing it here
    // means changing it there and enciphering the files again.
    return encryptTextFile(textFile, "mordelquist");
}

NSErrorPtr QNDataHandler::encryptTextFile(const std::string& textFile, const std::string& key) {
    // An empty path means nothing to do and counts as success, unlike a wrong extension or a
    // missing file.
    if (textFile.empty()) return nullptr;
    if (!endsWith(textFile, ".txt")) return failure(textFile, "is not a .txt file");
    if (!fs::is_regular_file(textFile)) return failure(textFile, "cannot be read");
    // The suffix test above guarantees at least four characters, so the subtraction cannot wrap:
    // "x/words.txt" gives "x/words.res".
    const std::string output = textFile.substr(0, textFile.size() - 4) + ".res";
    if (NSErrorPtr error = KKCryptor::encryptWithDESForDataFile(textFile, output, key)) {
        return failure(output, "cannot be enciphered: " + error->localizedDescription());
    }
    return nullptr;
}
