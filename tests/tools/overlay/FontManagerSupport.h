#pragma once
// "My Fonts" as the Text screen shows it: presented full screen over the top
// of the stack, and closed by its left button.
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "tools/overlay/text/QNFontMangerVC.h"

#include <memory>

namespace quillon::test {

inline std::shared_ptr<QNFontMangerVC> presentFontManager(UIDriver& driver, UINavigationController& navigation) {
    auto manager = std::make_shared<QNFontMangerVC>();
    manager->setModalPresentationStyle(UIModalPresentationFullScreen);
    navigation.topViewController()->presentViewController(manager, false);
    driver.advance(0.3);
    return manager;
}

inline void closeFontManager(UIDriver& driver, QNFontMangerVC& manager) {
    manager.back();
    driver.advance(0.5);
}

}  // namespace quillon::test
