#pragma once
// The app's text for a key in the user's language (QNAppCommon's string
// tables), under the short name the screens call it by.
#include <string>

#include "shell/app/QNAppCommon.h"

inline std::string localized(const std::string& key) { return QNAppCommon::getLocalizedString(key); }
