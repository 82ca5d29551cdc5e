/*
 * Runs a repeating timer that rescans the photo library until stopped.
 */
#include "shell/library/LibraryWatch.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/library/PHPhotoLibrary.h"

void LibraryWatch::start() {
    // Ends an earlier timer, so repeated starts leave just one running.
    stop();
    timer_ = NSTimer::scheduledTimerWithTimeInterval(kIntervalSeconds, true,
                                                     [](NSTimer&) { PHPhotoLibrary::sharedPhotoLibrary().rescan(); });
}

void LibraryWatch::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}
