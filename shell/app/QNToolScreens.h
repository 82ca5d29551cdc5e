#pragma once
// The one road from a catalogue entry to its tool screen: the workspace asks
// here for the screen of an entry's class name, made for the source and
// handed the action type, file path, file name and title. A class with no
// screen built yet makes nothing: it is logged ("tool screen <name> is not
// built yet") and the user is told "This tool is not available yet.".
// Main thread.
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

class AVAsset;

struct QNToolScreenRequest {
    std::shared_ptr<AVAsset> asset;
    long actionType = 0;
    std::string filePath;
    std::string originalFilename;
    std::string titleStr;
};

class QNToolScreens {
public:
    using Factory = std::function<UIViewControllerPtr(const QNToolScreenRequest&)>;
    static void registerScreen(const std::string& vcClassName, Factory factory);
    static bool isBuilt(const std::string& vcClassName);
    // Null (after telling the user) when no screen of that class is built.
    static UIViewControllerPtr makeToolScreen(const std::string& vcClassName, const QNToolScreenRequest& request);
};
