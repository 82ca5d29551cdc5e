#pragma once
// Kill points for the tests of the app's atomic writes: a child process (this
// test binary again, running one test) kills itself with SIGKILL at an exact
// step of a write, so nothing of ours runs after it.
//
// Linking this library puts a write(), fsync() and rename() in front of the C
// library's for the whole test binary. They behave as the C library's until
// armKillPoint arms one step, and then act only on files named with the app's
// partial-file marker. A binary that already defines its own write() must not
// link it.
#include "tests/support/ChildTest.h"

namespace quillon::test {

enum class KillAt {
    Nothing,
    FirstWrite,    // the partial file made, nothing written to it
    HalfWritten,   // half the bytes of the first write in it
    Flush,         // all written, before it is flushed to disk
    BeforeRename,  // flushed, not yet renamed
    AfterRename,   // renamed into place
};

void armKillPoint(KillAt at);

}  // namespace quillon::test
