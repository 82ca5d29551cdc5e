/*
 * Turns a class name from the catalogue into a ready tool screen, and answers whether an existing
 * screen is of a named class. Construction goes through QNToolScreenRegistry, while the kind-of
 * tests sit in a separate table here with its own mutex. registerToolScreen fills both under the
 * same name, so a name added to only one of them can be built but not recognised, or the reverse.
 */
#include "shell/screens/QNToolScreenRegistry.h"

#include "platform/ui/ProgressHUD.h"
#include "shell/app/QNAppCommon.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <mutex>

namespace {
struct Kinds {
    std::mutex mutex;
    std::map<std::string, std::function<bool(const UIViewController&)>> tests;
};
Kinds& kinds() {
    static auto* table = new Kinds();  // lives for the process
    return *table;
}
}  // namespace

void registerToolScreenKind(const std::string& vcClassName, std::function<bool(const UIViewController&)> isKindOf) {
    std::lock_guard lock(kinds().mutex);
    // Assignment replaces an earlier test, so registering the same set again is harmless.
    kinds().tests[vcClassName] = std::move(isKindOf);
}

bool isToolScreenBuilt(const std::string& vcClassName) { return QNToolScreenRegistry::has(vcClassName); }

bool isKindOfToolScreen(const UIViewController& screen, const std::string& vcClassName) {
    // The test is copied out and run after the lock is released, so it may use this table itself
    // without deadlocking on the non-recursive mutex.
    std::function<bool(const UIViewController&)> test;
    {
        std::lock_guard lock(kinds().mutex);
        auto it = kinds().tests.find(vcClassName);
        if (it == kinds().tests.end()) return false;
        test = it->second;
    }
    return test && test(screen);
}

std::shared_ptr<QNActionBaseVC> makeToolScreen(const std::string& vcClassName, const QNToolScreenSource& source) {
    std::shared_ptr<QNActionBaseVC> screen = QNToolScreenRegistry::create(vcClassName);
    if (!screen) {
        std::fprintf(stderr, "tool screen %s is not built yet\n", vcClassName.c_str());
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("This tool is not available yet."));
        return nullptr;
    }
    screen->initWithAsset(source.asset);
    screen->setActionType(source.actionType);
    screen->setFilePath(source.filePath);
    screen->setOriginalFilename(source.originalFilename);
    screen->setTitleStr(source.titleStr);
    return screen;
}

std::vector<std::string> toolScreensNotBuilt() {
    std::vector<std::string> names;
    for (const auto& entry : QNAppCommon::getAllDefaultActionTypeInfos()) {
        // An entry without the key reads as an empty name and is skipped below.
        const std::string name = entry.value("vcClassName", "");
        if (!name.empty() && !isToolScreenBuilt(name)) names.push_back(name);
    }
    return names;
}
