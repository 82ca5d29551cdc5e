/*
 * Supplies the photo picker's localised texts and passes the chosen picture to didSelectedBlock,
 * if set; the base class lists, fetches and closes.
 */
#include "shell/library/QNImageSimplePickerVC.h"

#include "shell/app/QNAppCommon.h"

std::string QNImageSimplePickerVC::pickerTitle() const { return QNAppCommon::getLocalizedString("Select"); }

std::string QNImageSimplePickerVC::emptyNotice() const {
    return QNAppCommon::getLocalizedString("No items in the Photo");
}

void QNImageSimplePickerVC::handOverImage(const std::shared_ptr<const UIImage>& image) {
    if (didSelectedBlock) didSelectedBlock(image);
}
