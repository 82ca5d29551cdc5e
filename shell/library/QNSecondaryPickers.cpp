/*
 * Gives the two pickers their bar title and empty-library text, and passes the item the grid base
 * class hands over to the block set by the presenting screen.
 */
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/library/QNVidSimplePickerVC.h"

std::string QNVidAndImagePickerVC::pickerTitle() const { return QNAppCommon::getLocalizedString("Select"); }
std::string QNVidAndImagePickerVC::emptyNotice() const {
    return QNAppCommon::getLocalizedString("No items in the Photo");
}
void QNVidAndImagePickerVC::handOverVideo(const std::shared_ptr<AVAsset>& asset) {
    // The test matters because calling an empty std::function throws std::bad_function_call;
    // without a block the choice is simply dropped.
    if (didSelectedVideoBlock) didSelectedVideoBlock(asset);
}
void QNVidAndImagePickerVC::handOverImage(const std::shared_ptr<const UIImage>& image) {
    if (didSelectedImageBlock) didSelectedImageBlock(image);
}

std::string QNVidSimplePickerVC::pickerTitle() const { return QNAppCommon::getLocalizedString("Select Video"); }
std::string QNVidSimplePickerVC::emptyNotice() const {
    return QNAppCommon::getLocalizedString("No applicable videos in the Photo");
}
void QNVidSimplePickerVC::handOverVideo(const std::shared_ptr<AVAsset>& asset) {
    if (didSelectedBlock) didSelectedBlock(asset);
}
