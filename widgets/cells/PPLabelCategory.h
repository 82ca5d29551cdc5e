#pragma once
// The app's addition to labels: sizing a label to its text.
#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"

class UIFont;
class UILabel;

class PPLabelCategory {
public:
    // Any number of lines; the frame becomes the text's size measured with
    // `font` (explicit line breaks kept, wrapped at maxWidth), about the same
    // centre. The label's own font stays.
    static void resizeWithFont(UILabel& label, const std::shared_ptr<const UIFont>& font, double maxWidth);
    // The size resizeWithFont gives a label holding `text`.
    static CGSize sizeWithFont(const std::string& text, const std::shared_ptr<const UIFont>& font, double maxWidth);
};
