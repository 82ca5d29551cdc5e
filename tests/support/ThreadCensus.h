#pragma once
// Which cases run the project's code on more than one thread. ThreadSanitizer
// can only find a race between two threads that run instrumented code; a case
// that starts no such thread costs it five to ten times its time and can find
// nothing. So the plain build's suite takes a census: in a process that runs
// one case, every thread started is seen (pthread_create is interposed here),
// and the case counts as threaded unless each was started by a library that
// never calls back into the project (Mesa's rasteriser, GLib's workers for
// Pango and fontconfig, x264's encoder). The verdict is written to a file per
// case under $QUILLON_THREAD_CENSUS, where "threaded" is never overwritten by
// "single"; the ThreadSanitizer build leaves out the cases found single-threaded
// (cmake/QuillonTestChunks.cmake) and runs every case the census has not seen.
// Does nothing in the sanitizer builds.
#include <string>

namespace quillon::test {

// Whether this process has started a thread that may run the project's code.
bool threadsOfOursStarted();

// Writes the verdict for `caseName` (Suite.Case), the one case this process
// ran, when $QUILLON_THREAD_CENSUS names a folder.
void recordThreadCensus(const std::string& caseName);

}  // namespace quillon::test
