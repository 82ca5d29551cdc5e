#pragma once
// The background panel of the screens that put something behind the video
// (Chromakey, Collage, Rotate+): the gradients, then the textures.
#include <memory>

class PPBackgroundPickerView;
class QNToolFrameVC;

// Makes the panel, hidden, `height` high above the bottom inset, with `screen`
// as its delegate (the screen answers PPBackgroundPickerDelegate), and puts
// it in place of `picker`'s old one among the screen's panels.
void QNReplaceBackgroundPicker(QNToolFrameVC& screen, std::shared_ptr<PPBackgroundPickerView>& picker, double height);
