/*
 * Lists files from the app's bundle folders for particles and backgrounds. The getters find a
 * folder through bundleFolder and pass it to the InFolder functions, which pick the files and keep
 * no state. Particle lists are kept in static vectors under cacheMutex, while the gradient and
 * texture lists are built once as function statics.
 */
#include "shell/app/QNResHandler.h"

#include "platform/foundation/NSBundle.h"
#include "shell/util/PPFileUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// Guards the particle caches and the set of logged names, so bundleFolder must be called with it
// held. It is not recursive: code holding it must not call a getter that locks it again.
std::mutex cacheMutex;

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lowercased(std::string text) {
    // Taken as unsigned char, since tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Each missing bundle folder is logged once, not on every list request.
void logMissingOnce(const std::string& name) {
    static std::set<std::string> logged;
    if (logged.insert(name).second) std::fprintf(stderr, "QNResHandler: no bundle folder \"%s\"\n", name.c_str());
}

std::string bundleFolder(const std::string& name) {
    std::string path = NSBundle::mainBundle().pathForResource(name, "bundle");
    if (path.empty()) logMissingOnce(name + ".bundle");
    return path;
}

std::vector<std::string> cachedParticleList(std::vector<std::string>& cache,
                                            std::vector<std::string> (*list)(const std::string&),
                                            const char* subfolder) {
    // Empty means not listed yet, so a missing or empty folder is tried again on the next call.
    // The caller holds cacheMutex, and the returned copy is made under it.
    if (cache.empty()) {
        const std::string particles = bundleFolder("particles");
        if (!particles.empty()) cache = list(particles + "/" + subfolder);
    }
    return cache;
}

}  // namespace

std::string QNResHandler::getParticleResDir() {
    std::lock_guard lock(cacheMutex);
    return bundleFolder("particles");
}

std::vector<std::string> QNResHandler::particleTexImagesInFolder(const std::string& imgsFolder) {
    std::vector<std::string> images;
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(imgsFolder)) {
        // Lower case is only for the test; the path is kept as it is on disk, so "A.PNG" is listed
        // unchanged.
        const std::string lower = lowercased(path);
        if (endsWith(lower, ".png") || endsWith(lower, ".jpg")) images.push_back(path);
    }
    return images;
}

std::vector<std::string> QNResHandler::particleInfosInFolder(const std::string& infosFolder) {
    std::vector<std::string> infos;
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(infosFolder)) {
        // This match is case-sensitive: "a.PEX" is left out.
        if (endsWith(path, ".pex")) infos.push_back(path);
    }
    return infos;
}

std::vector<std::string> QNResHandler::getAllParticleTexImgs() {
    static std::vector<std::string> cache;
    std::lock_guard lock(cacheMutex);
    return cachedParticleList(cache, particleTexImagesInFolder, "imgs");
}

std::vector<std::string> QNResHandler::getAllParticleInfos() {
    static std::vector<std::string> cache;
    std::lock_guard lock(cacheMutex);
    return cachedParticleList(cache, particleInfosInFolder, "infos");
}

std::vector<BackgroundImageInfoPtr> QNResHandler::bgImagesInFolder(const std::string& bgResourcesFolder,
                                                                   const std::string& folderName) {
    // Any name other than these two gets type 3.
    const long type = folderName == "gradient" ? 1 : folderName == "texture" ? 2 : 3;
    std::vector<BackgroundImageInfoPtr> infos;
    for (const std::string& path : PPFileUtils::getAllFilePathInFolder(bgResourcesFolder + "/" + folderName)) {
        auto info = std::make_shared<BackgroundImageInfo>();
        info->imagePath = path;
        info->imageType = type;
        infos.push_back(std::move(info));
    }
    return infos;
}

std::vector<BackgroundImageInfoPtr> QNResHandler::getAllBgImagePath(const std::string& folderName) {
    std::string bgResources;
    {
        // Held only for the lookup, so the folder is listed without blocking the other getters.
        std::lock_guard lock(cacheMutex);
        bgResources = bundleFolder("bgResources");
    }
    // Going on with an empty path would list a folder at the file system's root.
    if (bgResources.empty()) return {};
    return bgImagesInFolder(bgResources, folderName);
}

std::vector<BackgroundImageInfoPtr> QNResHandler::getAllGradientImagePath() {
    // Filled on the first call, which C++ makes thread-safe, and kept even if empty. Callers get a
    // copy of the list but share its entries, so a change to one is seen by all.
    static const std::vector<BackgroundImageInfoPtr> gradients = getAllBgImagePath("gradient");
    return gradients;
}

std::vector<BackgroundImageInfoPtr> QNResHandler::getAllTextureImagePath() {
    static const std::vector<BackgroundImageInfoPtr> textures = getAllBgImagePath("texture");
    return textures;
}
