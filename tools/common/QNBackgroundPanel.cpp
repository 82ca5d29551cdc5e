/*
 * Replaces the panel as a whole: the old one is taken off the screen's panels before `picker` is
 * overwritten, the last moment its pointer is at hand, and the new one is filled and hidden before
 * it joins the view.
 */
#include "tools/common/QNBackgroundPanel.h"

#include "shell/app/QNResHandler.h"
#include "tools/common/QNToolFrameVC.h"
#include "widgets/panels/PPBackgroundPickerView.h"

void QNReplaceBackgroundPicker(QNToolFrameVC& screen, std::shared_ptr<PPBackgroundPickerView>& picker, double height) {
    screen.removeSubToolView(picker);
    picker = std::make_shared<PPBackgroundPickerView>(
        CGRectMake(0, screen.usableBottom() - height, screen.view()->bounds().size.width, height));
    // A screen that does not answer the protocol gives a null delegate here.
    picker->setMyDelegate(std::dynamic_pointer_cast<PPBackgroundPickerDelegate>(screen.shared_from_this()));
    auto items = QNResHandler::getAllGradientImagePath();
    for (auto& texture : QNResHandler::getAllTextureImagePath()) items.push_back(std::move(texture));
    picker->loadCollectionData(std::move(items));
    picker->setHidden(true);
    screen.view()->addSubview(picker);
    screen.addSubToolView(picker);
}
