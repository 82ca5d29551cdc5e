/*
 * Styles the label once, when made: a height of 20 gives a 12-point font.
 */
#include "widgets/player/PPUILabel.h"

PPUILabel::PPUILabel(CGRect frame) : UILabel(frame) {
    setTextAlignment(NSTextAlignmentCenter);
    setFont(UIFont::systemFontOfSize(frame.size.height * 0.6));
    setAdjustsFontSizeToFitWidth(true);
}
