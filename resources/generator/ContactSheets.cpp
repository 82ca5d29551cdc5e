#include "resources/generator/ContactSheets.h"

#include "resources/generator/BundleOutput.h"

NSErrorPtr addContactSheets(const BundleOutput&, BundleOutput&) { return nullptr; }
