#pragma once
// The Reflection tool's type list: the distortion tool's strip over the six
// mirror styles of the catalogue. Main thread.
#include "tools/effects/QNDistortTypeView.h"

class QNMirrorTypeView : public QNDistortTypeView {
public:
    explicit QNMirrorTypeView(CGRect frame);
};
