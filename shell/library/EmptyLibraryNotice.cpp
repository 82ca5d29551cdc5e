/*
 * Decides whether an empty fetch is announced, held back or passed over.
 */
#include "shell/library/EmptyLibraryNotice.h"

#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"

void EmptyLibraryNotice::update(bool empty, bool userAsked, const std::string& message) {
    if (!empty) {
        waiting_ = false;
        return;
    }
    if (!PHPhotoLibrary::sharedPhotoLibrary().hasCompletedInitialScan()) {
        waiting_ = true;
        return;
    }
    // A held-back notice shows once, as the flag is then cleared.
    if (userAsked || waiting_) ProgressHUD::showInfoWithStatus(message);
    waiting_ = false;
}
