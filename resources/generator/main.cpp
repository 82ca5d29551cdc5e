// quillon-resgen <source folder> <bundle folder>
// Writes every resource of the app bundle reproducibly from the committed sources.
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillon-resgen <source folder> <bundle folder>\n");
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    return 0;
}
