#pragma once
// The slider cell of the particle settings pages; the same as QNSliderCell.
#include "widgets/cells/QNSliderCell.h"

class QNParticleSettingsCell : public QNSliderCell {
public:
    using QNSliderCell::QNSliderCell;
};
