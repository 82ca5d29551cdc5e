#pragma once
// When a library grid says it has nothing to list (an info notice such as
// "No applicable videos in the Photo"): only once the library's first look at
// its folders has ended, since before that an empty grid means "not yet". A
// notice held back that way is shown by the first fetch after the scan, which
// the scan's change report brings. Main thread.
#include <string>

class EmptyLibraryNotice {
public:
    // After each fetch: `empty` when it found nothing, `userAsked` when the
    // user asked for this list (otherwise only a held-back notice shows).
    void update(bool empty, bool userAsked, const std::string& message);

private:
    bool waiting_ = false;
};
