#include "widgets/cells/PPMenuItemButton.h"

PPMenuItemButton::PPMenuItemButton(CGRect frame, UIImagePtr image) : UIButton(frame) {
    setImage(std::move(image), UIControlStateNormal);
}
