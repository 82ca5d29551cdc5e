#pragma once
// Developer operations that prepare bundle resources: renaming sticker GIFs to
// numbered names, animated GIFs from folders of PNG frames, thumbnails, Base64
// image texts, the particle emitter files' embedded textures, recompressed
// backgrounds and the enciphered ".res" catalogues. The app never calls them;
// the resource generator does, for its own steps.
//
// Every operation lists folders with PPFileUtils::getAllFilePathInFolder (natural
// name order), logs its steps to stderr, and reports its outcome: nil when every
// step succeeded, else an error whose description names the file and the reason
// (an unreadable source, an image that does not decode, a failed write or move,
// a GIF not written). A folder operation stops at its first failure. Moves never
// replace an existing file. Files are written through a temporary name.
// Stateless apart from the thumbnail counter (atomic); any thread.
#include "platform/foundation/NSError.h"
#include "platform/graphics/UIImage.h"

#include <string>
#include <vector>

inline constexpr const char* QNDataHandlerErrorDomain = "QNDataHandlerErrorDomain";

class QNDataHandler {
public:
    static void handleData() {}

    // "/fes_" -> "/a_fes_" in every entry's path; entries without it stay.
    static NSErrorPtr tempRenameImages(const std::string& folder);
    // Every ".gif" entry i -> "<folder>/emo_<100026 + 20 i>_cz.gif".
    static NSErrorPtr renameImages3(const std::string& folder);
    // Every ".gif" entry i with base name b -> "<folder>/<b[0,3)>_<100020 + 20 i>_<last 2 of b>.gif".
    static NSErrorPtr renameImages(const std::string& folder);
    static NSErrorPtr renameImages2(const std::string& folder) { return renameImages(folder); }

    // createGifFromImagesDir for every folder inside every folder of the root.
    static NSErrorPtr tempCreateGifsFromRoot(const std::string& root);
    static NSErrorPtr tempCreateGifs(const std::string& folder);
    // The folder's ".png" entries, in listing order, as one GIF "<folder>.gif"
    // beside it (0.1 s a frame, loop count 1). An empty folder writes nothing and
    // is no failure; a frame that does not decode is.
    static NSErrorPtr createGifFromImagesDir(const std::string& folder);

    static NSErrorPtr tempScaleGIfImagesFromRoot(const std::string& root);
    static NSErrorPtr tempScaleGIfImages(const std::string& folder);
    // Deletes the ".png" entries ending in "cover.png" and replaces every other
    // ".png" entry by itself scaled to 60 %.
    static NSErrorPtr scaleGIfImages(const std::string& folder);

    // scaleImage for every ".png" entry, into the folder itself.
    static NSErrorPtr scaleImages(const std::string& folder);
    // scaleImage for every file below the folder, subfolders walked too.
    static NSErrorPtr scaleImageAtDir(const std::string& folder, const std::string& destination);
    // A thumbnail whose longer side is at most 150 pixels, written as PNG to
    // "<destination>/s_<n>.png", n from a process-wide counter that starts at
    // 200000 and grows by 10 before each use. `writtenPath` receives the file.
    static NSErrorPtr scaleImage(const std::string& imagePath, const std::string& destination,
                                 std::string* writtenPath = nullptr);

    // convertBase64StrToImage for every entry ending in "_10.txt".
    static NSErrorPtr parseBase64Images(const std::string& folder, const std::string& destination);
    // The file's Base64 text decoded to an image, written as PNG to
    // "<destination>/se_<file name with .txt replaced by .png>".
    static NSErrorPtr convertBase64StrToImage(const std::string& textFile, const std::string& destination);
    // Characters outside the Base64 alphabet are ignored; nil when the bytes are no image.
    static UIImagePtr stringToImage(const std::string& text);

    // Every emitter file of the bundle's particle resources, with its embedded
    // texture data emptied and its texture named "<file>.png", written to the
    // destination under its own name.
    static NSErrorPtr updateParticeInfo(const std::string& destination);
    static NSErrorPtr updateParticeInfo(const std::vector<std::string>& emitterFiles, const std::string& destination);
    // The texture of every emitter file of the bundle's particle resources
    // (embedded as Base64 of gzip, or named in the "imgs" folder when the data is
    // empty), written as PNG to "<destination>/<file with .pex replaced by .png>".
    static NSErrorPtr createParticleTexImage(const std::string& destination);
    static NSErrorPtr createParticleTexImage(const std::vector<std::string>& emitterFiles,
                                             const std::string& texturesFolder, const std::string& destination);

    // Every ".jpg" entry rewritten as JPEG of quality 0.8 to its path with
    // "/b_g_" replaced by "/qn_b_g_100".
    static NSErrorPtr tempDo(const std::string& folder);

    // The file's bytes enciphered (DES-CBC, key "mordelquist") into its path
    // with ".txt" replaced by ".res"; nothing for an empty path. A file whose
    // name does not end in ".txt" is refused rather than overwritten.
    static NSErrorPtr encryptTransFile(const std::string& textFile);
    static NSErrorPtr encryptTextFile(const std::string& textFile, const std::string& key);
};
