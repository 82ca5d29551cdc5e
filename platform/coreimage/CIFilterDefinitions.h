#pragma once
// The built-in filter tables, one function per family (internal).
#include "platform/coreimage/CIFilter.h"

#include <vector>

std::vector<CIFilter::Definition> CICompositingFilterDefinitions();
std::vector<CIFilter::Definition> CIColorFilterDefinitions();
std::vector<CIFilter::Definition> CIGeneratorFilterDefinitions();
