#pragma once
// Holds the monotonic part of the media clock (CAMediaTiming.h) still, so
// that only CAMediaClockAdvance moves it: for tests and the UI driver, whose
// gestures and steps must measure the same speeds on a machine of any speed.
// Holds nest: each hold(true) is ended by one hold(false). Released, the
// clock runs on from the time it was held at, without a jump.
void CAMediaClockHold(bool hold);

// Holds the media clock for its lifetime.
struct CAMediaClockHeld {
    CAMediaClockHeld() { CAMediaClockHold(true); }
    ~CAMediaClockHeld() { CAMediaClockHold(false); }
    CAMediaClockHeld(const CAMediaClockHeld&) = delete;
    CAMediaClockHeld& operator=(const CAMediaClockHeld&) = delete;
};
