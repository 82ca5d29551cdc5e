// The exporters' full-disk folders, for the frame store's write failures.
#include "tests/engine/export/FullDisk.cpp"
