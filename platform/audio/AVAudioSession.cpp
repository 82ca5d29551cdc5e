/*
 * Keeps the process's one audio session record and, when it is activated or deactivated, installs
 * or clears the factories that supply default players' outputs and capture devices. One mutex
 * guards the category, the active flag and the record permission, and the getters return copies
 * taken under it. Setting the category stores a checked name and touches no device.
 */
#include "platform/audio/AVAudioSession.h"

#include <memory>

#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/SDLAudioCapture.h"
#include "platform/audio/SDLAudioOutput.h"
#include "platform/foundation/Dispatch.h"

namespace {

constexpr long kAVAudioSessionErrorCodeBadParam = -50;

bool isKnownCategory(const AVAudioSessionCategory& category) {
    return category == AVAudioSessionCategoryAmbient || category == AVAudioSessionCategorySoloAmbient ||
           category == AVAudioSessionCategoryPlayback || category == AVAudioSessionCategoryRecord ||
           category == AVAudioSessionCategoryPlayAndRecord;
}

}  // namespace

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

AVAudioSessionCategory AVAudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

bool AVAudioSession::setCategory(const AVAudioSessionCategory& category, NSErrorPtr* error) {
    if (!isKnownCategory(category)) {
        // The stored category stays as it was when the name is refused.
        if (error) *error = NSError::make(NSOSStatusErrorDomain, kAVAudioSessionErrorCodeBadParam,
                                          "The operation couldn't be completed.", "Unknown audio session category.");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    category_ = category;
    return true;
}

bool AVAudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

bool AVAudioSession::setActive(bool active, NSErrorPtr*) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Activating an active session keeps its route (a test's own output included).
    if (active && !active_) {
        AVPlayerAudioOutput::setDefaultFactory([] { return std::make_shared<SDLAudioOutput>(); });
        // Stored here and run later by AudioCaptureDevice::makeDefault, so activation itself
        // creates no capture object.
        AudioCaptureDevice::setSessionFactory([] { return std::make_shared<SDLAudioCapture>(); });
    } else if (!active) {
        // Also runs when the session is already inactive, so setActive(false) clears both
        // factories in either state.
        AVPlayerAudioOutput::setDefaultFactory(nullptr);
        AudioCaptureDevice::setSessionFactory(nullptr);
    }
    active_ = active;
    return true;
}

AVAudioSessionRecordPermission AVAudioSession::recordPermission() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recordPermission_;
}

void AVAudioSession::setRecordPermission(AVAudioSessionRecordPermission permission) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordPermission_ = permission;
}

// The answer is fixed under the lock and copied into the queued block, so a later
// setRecordPermission does not alter it: undetermined becomes granted and answers true, denied
// answers false. With a null response the undetermined state still changes.
void AVAudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recordPermission_ == AVAudioSessionRecordPermissionUndetermined)
            recordPermission_ = AVAudioSessionRecordPermissionGranted;
        granted = recordPermission_ == AVAudioSessionRecordPermissionGranted;
    }
    if (!response) return;
    dispatch_async(dispatch_get_main_queue(), [response = std::move(response), granted] { response(granted); });
}
