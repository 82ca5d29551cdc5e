#pragma once
// The one road from a catalogue entry ("vcClassName") to its tool screen.
//
// - registerToolScreens() fills ClassRegistry<QNActionBaseVC> with every tool
//   screen that is built; start-up and tests call it (each call registers the
//   same set again). registerToolScreen<T>(name) adds one class, with the
//   kind-of test that the result screen's Again uses to find the tool on the
//   navigation stack.
// - makeToolScreen() is what the workspace calls: the screen of that class,
//   bound to the source (initWithAsset) and handed the action type, file path,
//   file name and title. A class with no screen built yet makes nothing: it
//   is logged ("tool screen <name> is not built yet") and the HUD tells the
//   user "This tool is not available yet.".
// Registration is thread safe; making screens is main-thread work.
#include "platform/foundation/ClassRegistry.h"
#include "shell/screens/QNActionBaseVC.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AVAsset;
class UIViewController;

struct QNToolScreenSource {
    std::shared_ptr<AVAsset> asset;
    long actionType = 0;
    std::string filePath;
    std::string originalFilename;
    std::string titleStr;
};

using QNToolScreenRegistry = ClassRegistry<QNActionBaseVC>;

// Registers every built tool screen; defined in tools/QNToolScreens.cpp, the
// one list each new tool adds its line to.
void registerToolScreens();

// Records the kind-of test of a registered class name.
void registerToolScreenKind(const std::string& vcClassName, std::function<bool(const UIViewController&)> isKindOf);

template <class Screen>
void registerToolScreen(const std::string& vcClassName) {
    QNToolScreenRegistry::registerClass<Screen>(vcClassName);
    registerToolScreenKind(vcClassName,
                           [](const UIViewController& screen) { return dynamic_cast<const Screen*>(&screen) != nullptr; });
}

bool isToolScreenBuilt(const std::string& vcClassName);

// Whether the screen is of the named class or a subclass of it; false for a
// name that is not registered.
bool isKindOfToolScreen(const UIViewController& screen, const std::string& vcClassName);

// Null (after the log line and the HUD notice) when the class is not built.
std::shared_ptr<QNActionBaseVC> makeToolScreen(const std::string& vcClassName, const QNToolScreenSource& source);

// The catalogue's screen classes that have no screen yet, in catalogue order.
std::vector<std::string> toolScreensNotBuilt();
