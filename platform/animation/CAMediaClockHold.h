#pragma once
// Holds the monotonic part of the media clock (CAMediaTiming.h) still, so
// that only CAMediaClockAdvance moves it: for tests that measure a gesture's
// speed on a machine of any speed. Released, the clock runs on from the
// monotonic time again.
void CAMediaClockHold(bool hold);
