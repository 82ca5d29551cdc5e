#pragma once
// Where the photo library and the music library live on this machine.
//
// Photos: the one folder QUILLON_LIBRARY names, else the XDG Videos folder then
// the XDG Pictures folder as $XDG_CONFIG_HOME/user-dirs.dirs sets them
// (~/Videos and ~/Pictures when unset; an entry equal to $HOME counts as
// unset). Music: QUILLON_MUSIC, else the XDG Music folder, else ~/Music.
// The environment is read on every call, so tests may point the library at
// another folder between uses. Any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace library_roots {

std::vector<std::filesystem::path> photoRoots();
std::filesystem::path musicRoot();
// Where saved GIFs and stills go: the Pictures folder, or the one library folder.
std::filesystem::path picturesRoot();
// The app's own album: the folder named after CFBundleName directly in the first root.
std::string appAlbumTitle();
std::filesystem::path appAlbumFolder();

}  // namespace library_roots
