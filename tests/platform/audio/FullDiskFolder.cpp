// The exporters' full-disk folders, for the recorder's write failures.
#include "tests/engine/export/FullDisk.cpp"
