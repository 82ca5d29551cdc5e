#pragma once
// A button showing an image in the normal state. Main thread.
#include "platform/ui/UIButton.h"

class PPMenuItemButton : public UIButton {
public:
    PPMenuItemButton(CGRect frame, UIImagePtr image);
};
