#pragma once
// Lists the resources shipped in the bundle's folders of type "bundle": the
// particle emitter files and texture images (folder "particles", subfolders
// "infos" and "imgs"), and the gradient and texture backgrounds (folder
// "bgResources") as BackgroundImageInfo records.
//
// Lists are full paths in natural name order, as PPFileUtils lists them. The
// particle lists are built on first use and kept once non-empty; the gradient
// and texture lists are built once for the life of the process. A missing
// bundle folder gives empty lists and one log line naming it. The cached
// lists are guarded by a mutex, so any thread may ask.
#include "widgets/panels/PPBackgroundPickerView.h"

#include <string>
#include <vector>

class QNResHandler {
public:
    // "<bundle>/particles.bundle", or "" when missing.
    static std::string getParticleResDir();
    // Entries of "imgs" whose lower-cased path ends in ".png" or ".jpg".
    static std::vector<std::string> getAllParticleTexImgs();
    // Entries of "infos" ending in ".pex", exactly so (".PEX" is not listed).
    static std::vector<std::string> getAllParticleInfos();
    // One record per entry of "<bundle>/bgResources.bundle/<folderName>", every
    // entry taken: type 1 in "gradient", 2 in "texture", 3 in any other folder.
    static std::vector<BackgroundImageInfoPtr> getAllBgImagePath(const std::string& folderName);
    static std::vector<BackgroundImageInfoPtr> getAllGradientImagePath();
    static std::vector<BackgroundImageInfoPtr> getAllTextureImagePath();

    // The same rules on folders given as paths (tests, the resource generator).
    static std::vector<std::string> particleTexImagesInFolder(const std::string& imgsFolder);
    static std::vector<std::string> particleInfosInFolder(const std::string& infosFolder);
    static std::vector<BackgroundImageInfoPtr> bgImagesInFolder(const std::string& bgResourcesFolder,
                                                                const std::string& folderName);
};
