#pragma once
// The shared audio session: the app's category, whether it is active, and the
// record permission.
//
// Making the session active routes players to the sound device: from then on
// a real-time player takes an SDL2 output (SDLAudioOutput) on its first play.
// Activating it again keeps the route it has. Deactivating removes the route for later players; players already playing
// keep their device. Recorders made while it is active capture from SDL2's
// capture device (AudioCaptureDevice.h). The record permission is a settable state (granted unless
// set otherwise), so tests can play a user's refusal; requestRecordPermission
// answers on the main queue without asking anyone. All methods are thread safe.
#include <functional>
#include <mutex>
#include <string>

#include "platform/foundation/NSError.h"

using AVAudioSessionCategory = std::string;
inline const AVAudioSessionCategory AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const AVAudioSessionCategory AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const AVAudioSessionCategory AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

enum AVAudioSessionRecordPermission {
    AVAudioSessionRecordPermissionUndetermined = 0x756e6474,  // 'undt'
    AVAudioSessionRecordPermissionDenied = 0x64656e79,  // 'deny'
    AVAudioSessionRecordPermissionGranted = 0x67726e74,  // 'grnt'
};

inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    AVAudioSessionCategory category() const;
    // False with an error for a category name it does not know.
    bool setCategory(const AVAudioSessionCategory& category, NSErrorPtr* error = nullptr);
    bool isActive() const;
    bool setActive(bool active, NSErrorPtr* error = nullptr);

    AVAudioSessionRecordPermission recordPermission() const;
    // Calls back on the main queue with true when the permission is granted;
    // an undetermined permission becomes granted.
    void requestRecordPermission(std::function<void(bool granted)> response);
    // For tests: what the user has answered.
    void setRecordPermission(AVAudioSessionRecordPermission permission);

private:
    AVAudioSession() = default;
    mutable std::mutex mutex_;
    AVAudioSessionCategory category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
    AVAudioSessionRecordPermission recordPermission_ = AVAudioSessionRecordPermissionGranted;
};
