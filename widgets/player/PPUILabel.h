#pragma once
// The players' small time label: centred text in the system font at 0.6 of the
// label's height when made, shrunk to fit the width. Main thread.
#include "platform/ui/UILabel.h"

class PPUILabel : public UILabel {
public:
    explicit PPUILabel(CGRect frame = CGRectZero);
};
