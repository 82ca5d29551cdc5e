// The tool screens that are built, one line each. The shell only knows the
// registry (shell/screens/QNToolScreenRegistry.h); the app calls this once at
// start-up and tests call it before opening a tool.
#include "shell/screens/QNToolScreenRegistry.h"
#include "tools/audio/music/QNAudioVC.h"
#include "tools/audio/dub/QNDubVC.h"
#include "tools/audio/tuner/QNTunerVC.h"
#include "tools/effects/QNDistortVC.h"
#include "tools/effects/QNFilterVC.h"
#include "tools/effects/QNMirrorVC.h"
#include "tools/effects/particle/QNParticleVC.h"
#include "tools/effects/glare/QNFlareVC.h"
#include "tools/effects/blend/QNBlendVC.h"
#include "tools/effects/chromakey/QNChromakeyVC.h"
#include "tools/overlay/border/QNBorderVC.h"
#include "tools/overlay/erase/QNEraseVC.h"
#include "tools/overlay/collage/QNCollageVC.h"
#include "tools/effects/pixelate/QNBlurVC.h"
#include "tools/effects/pixelateplus/QNMoveBlurVC.h"
#include "tools/overlay/magnifier/QNMagnifierVC.h"
#include "tools/overlay/paint/QNPaintVC.h"
#include "tools/overlay/sticker/QNStickerVC.h"
#include "tools/overlay/dynsticker/QNDynStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/text/QNTextVC.h"
#include "tools/overlay/pip/QNPIPVC.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"
#include "tools/timeline/capture/QNCaptureVC.h"
#include "tools/timeline/compress/QNCompressionVC.h"
#include "tools/timeline/devtransition/QNTestVC.h"
#include "tools/timeline/glsplice/QNGLSpliceVC.h"
#include "tools/timeline/info/QNExifVC.h"
#include "tools/timeline/splice/QNJoinVC.h"
#include "tools/timeline/splice_plus/QNSpliceVC.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "tools/timeline/crop/QNCropVC.h"
#include "tools/timeline/reverse/QNReverseVC.h"
#include "tools/timeline/gif/QNConvertGifVC.h"
#include "tools/timeline/rotate/QNRotateVC.h"
#include "tools/timeline/rotate3d/QNRotate3DVC.h"
#include "tools/timeline/scrambler/QNEncryptVC.h"
#include "tools/timeline/zoom/QNZoomVC.h"

// Pairs each screen class with a string key spelled exactly like the class name. The compiler
// checks the class but not the string, so a misspelt key still builds and only shows when a screen
// is looked up by name. Rename both together, and give a new screen its header above as well as
// its line here.
void registerToolScreens() {
    registerToolScreen<QNTrimVC>("QNTrimVC");
    registerToolScreen<QNFilterVC>("QNFilterVC");
    registerToolScreen<QNAdjustRateVC>("QNAdjustRateVC");
    registerToolScreen<QNReplayVC>("QNReplayVC");
    registerToolScreen<QNDistortVC>("QNDistortVC");
    registerToolScreen<QNMirrorVC>("QNMirrorVC");
    registerToolScreen<QNCompressionVC>("QNCompressionVC");
    // Folder names do not lead to the class here: QNJoinVC comes from timeline/splice, while
    // QNSpliceVC, registered further down, comes from timeline/splice_plus.
    registerToolScreen<QNJoinVC>("QNJoinVC");
    registerToolScreen<QNExifVC>("QNExifVC");
    registerToolScreen<QNTunerVC>("QNTunerVC");
    registerToolScreen<QNAudioVC>("QNAudioVC");
    registerToolScreen<QNCropVC>("QNCropVC");
    registerToolScreen<QNRotateVC>("QNRotateVC");
    registerToolScreen<QNRotate3DVC>("QNRotate3DVC");
    // Opened by no catalogue entry.
    registerToolScreen<QNEncryptVC>("QNEncryptVC");
    registerToolScreen<QNZoomVC>("QNZoomVC");
    registerToolScreen<QNStickerVC>("QNStickerVC");
    registerToolScreen<QNTextVC>("QNTextVC");
    registerToolScreen<QNPaintVC>("QNPaintVC");
    registerToolScreen<QNBorderVC>("QNBorderVC");
    registerToolScreen<QNPIPVC>("QNPIPVC");
    registerToolScreen<QNParticleVC>("QNParticleVC");
    registerToolScreen<QNFlareVC>("QNFlareVC");
    registerToolScreen<QNEraseVC>("QNEraseVC");
    registerToolScreen<QNBlendVC>("QNBlendVC");
    registerToolScreen<QNChromakeyVC>("QNChromakeyVC");
    registerToolScreen<QNCollageVC>("QNCollageVC");
    // Two separate classes whose keys are easily confused: QNDynamicStickerVC comes from
    // overlay/stickerplus, QNDynStickerVC from overlay/dynsticker.
    registerToolScreen<QNDynamicStickerVC>("QNDynamicStickerVC");
    registerToolScreen<QNDynStickerVC>("QNDynStickerVC");
    // QNBlurVC comes from effects/pixelate, and QNMoveBlurVC, two lines below, from
    // effects/pixelateplus.
    registerToolScreen<QNBlurVC>("QNBlurVC");
    registerToolScreen<QNMagnifierVC>("QNMagnifierVC");
    registerToolScreen<QNMoveBlurVC>("QNMoveBlurVC");
    registerToolScreen<QNReverseVC>("QNReverseVC");
    registerToolScreen<QNCaptureVC>("QNCaptureVC");
    registerToolScreen<QNSpliceVC>("QNSpliceVC");
    // Goes through a function of its own instead of the template, so neither the class nor its key
    // can be read from this list.
    QNRegisterTransPicker();
    // Opened by no catalogue entry: the GL splice screen, and the developer
    // transition screen (presented by name).
    registerToolScreen<QNGLSpliceVC>("QNGLSpliceVC");
    // Also a registration function in place of a template line, so a search for a quoted key does
    // not find this screen here.
    QNRegisterTestVC();
    registerToolScreen<QNDubVC>("QNDubVC");
    // Not a screen: this adds the microphone entry to the app's settings. It runs with the
    // registrations, so the entry exists even if the Dub screen is never opened. A static flag
    // inside makes repeated calls harmless, as when several tests each call registerToolScreens.
    QNDubVC::registerMicrophoneSetting();
    registerToolScreen<QNConvertGifVC>("QNConvertGifVC");
}
