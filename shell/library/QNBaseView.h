#pragma once
// The plain base of the pickers' views; it adds nothing to a view.
#include "platform/ui/UIView.h"

class QNBaseView : public UIView {
public:
    using UIView::UIView;
};
