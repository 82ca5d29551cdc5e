#pragma once
// LeakSanitizer's exit check, made cheaper where it only ever found blocks a
// library keeps on purpose. Fontconfig links a pattern to its values by offsets
// from the pattern, which the check cannot follow: every pattern Pango and
// Cairo cache until exit looked leaked, and matching those blocks against
// tests/lsan.supp needed their stacks symbolized, which started a symbolizer on
// the test program (over a second of processor time per process). Instead, a
// block whose allocating caller is in fontconfig is left out of the check when
// it is made: the same blocks the suppression matched (fontconfig has no frame
// pointers, so their stacks end at that caller). A leak of any other block
// still stops the test with its stack symbolized. Does nothing unsanitized.
namespace quillon::test {

// Call once at the start of main, before any thread is started.
void leaveFontconfigOutOfLeakCheck();

}  // namespace quillon::test
