/*
 * Keeps a factory for each class name and uses it to make tool screens. Registration has to come
 * before the request; a name without a factory ends in a log line and a notice.
 */
#include "shell/app/QNToolScreens.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ProgressHUD.h"
#include "shell/app/QNAppCommon.h"

#include <cstdio>

namespace {
// The registry holds factories of factories: a tool screen needs its request.
struct ToolScreenFactoryHolder {
    QNToolScreens::Factory factory;
};
using Registry = ClassRegistry<ToolScreenFactoryHolder>;
}  // namespace

void QNToolScreens::registerScreen(const std::string& vcClassName, Factory factory) {
    auto holder = std::make_shared<ToolScreenFactoryHolder>(ToolScreenFactoryHolder{std::move(factory)});
    // Each lookup returns this same holder; its factory then runs anew for every request.
    Registry::registerClass(vcClassName, [holder] { return holder; });
}

bool QNToolScreens::isBuilt(const std::string& vcClassName) { return Registry::has(vcClassName); }

UIViewControllerPtr QNToolScreens::makeToolScreen(const std::string& vcClassName, const QNToolScreenRequest& request) {
    auto holder = Registry::create(vcClassName);
    // An unknown name, an empty factory and a factory returning null all end alike.
    UIViewControllerPtr screen = holder && holder->factory ? holder->factory(request) : nullptr;
    if (!screen) {
        std::fprintf(stderr, "tool screen %s is not built yet\n", vcClassName.c_str());
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("This tool is not available yet."));
    }
    return screen;
}
