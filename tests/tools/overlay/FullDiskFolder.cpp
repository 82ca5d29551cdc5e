// The exporters' full-disk folders, for the font import's write failures.
#include "tests/engine/export/FullDisk.cpp"
