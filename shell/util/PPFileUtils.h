#pragma once
// Folders, existence, sizes, deleting and listing. Paths are text; failures
// are never reported to the caller (a failed creation gives false from
// createDir, unreadable folders give empty listings and sizes of 0). Stateless;
// any thread (the settings screen measures the cache on a global queue).
#include <cstdint>
#include <string>
#include <vector>

class PPFileUtils {
public:
    // The Documents root, ending in "/".
    static std::string getDocumentsDirectory();
    // The Caches root, ending in "/".
    static std::string getCachesDirectory();
    // Documents + folderName; created with its parents when nothing is there.
    static std::string getAppBaseDir(const std::string& folderName);

    // Creates the folder with its parents; true when it exists afterwards as a
    // folder (an existing folder counts).
    static bool createDir(const std::string& path);
    static bool fileExistsAtPath(const std::string& path);
    // True only for a folder.
    static bool isDirectory(const std::string& path);

    // The item's own size in bytes (a symbolic link is not followed); 0 when
    // nothing is there.
    static double getFileSizeAtPath(const std::string& path);
    // Sum of getFileSizeAtPath over everything below the folder, in megabytes
    // (1,000,000 bytes); 0 when the folder is missing.
    static float getFolderSizeAtPath(const std::string& path);
    // The item's own size in bytes from lstat; 0 when that fails.
    static int64_t rapidGetFileSizeAtPath(const std::string& path);
    // Sum of rapidGetFileSizeAtPath over everything below the folder.
    static int64_t rapidGetFolderSizeAtPath(const std::string& path);
    // Bytes below the folder by a directory walk: files and symbolic links add
    // their own size, subfolders their contents and their own entry size; links
    // are never followed. Paths of any length.
    static int64_t bestRapidGetFolderSizeAtPath(const std::string& path);

    // Removes the file, or the folder with its contents, when something is there.
    static void deleteFile(const std::string& path);
    // Removes every entry directly in the folder and keeps the folder; an entry
    // that cannot be removed is skipped.
    static void removeFileInFolder(const std::string& folderPath);
    // Full paths of the folder's direct entries in natural name order
    // (IMG1.png, img2.png, img10.png); empty when the folder cannot be read.
    static std::vector<std::string> getAllFilePathInFolder(const std::string& folderPath);
    // Logs "file: <path>" for every direct entry.
    static void listFileInFolder(const std::string& folderPath);
};
