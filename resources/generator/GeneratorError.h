#pragma once
// The error every generator step reports: one message for the developer, which
// the driver prints before it stops.
#include "platform/foundation/NSError.h"

#include <string>

inline NSErrorPtr generatorError(const std::string& message) {
    return NSError::make("QuillonResourceGeneratorErrorDomain", 1, message);
}
