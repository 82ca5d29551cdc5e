// The tool screens that are built, one line each. The shell only knows the
// registry (shell/screens/QNToolScreenRegistry.h); the app calls this once at
// start-up and tests call it before opening a tool.
#include "shell/screens/QNToolScreenRegistry.h"
#include "tools/effects/QNDistortVC.h"
#include "tools/effects/QNFilterVC.h"
#include "tools/effects/QNMirrorVC.h"
#include "tools/overlay/pip/QNPIPVC.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"

void registerToolScreens() {
    registerToolScreen<QNTrimVC>("QNTrimVC");
    registerToolScreen<QNFilterVC>("QNFilterVC");
    registerToolScreen<QNAdjustRateVC>("QNAdjustRateVC");
    registerToolScreen<QNReplayVC>("QNReplayVC");
    registerToolScreen<QNDistortVC>("QNDistortVC");
    registerToolScreen<QNMirrorVC>("QNMirrorVC");
    registerToolScreen<QNPIPVC>("QNPIPVC");
}
