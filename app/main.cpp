// quillon: starts the app. Until the screens exist it prepares the app-wide
// state, prints the tool catalogue in the user's order and exits.
#include "shell/app/QNAppCommon.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

int main() {
    const nlohmann::json tools = QNAppCommon::getActionTypeInfosByUser();
    std::printf("%s\n", QNAppCommon::getAppName().c_str());
    for (const nlohmann::json& tool : tools) {
        const std::string title = QNAppCommon::getLocalizedString(tool.value("title", ""));
        std::printf("%s %s\n", tool.value("id", "").c_str(), title.c_str());
    }
    return 0;
}
