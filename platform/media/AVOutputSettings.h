#pragma once
// The settings dictionary type alone, for headers that only pass settings on
// or hold them: its keys and the full JSON type are in AVAssetWriterSettings.h,
// which code that builds or reads settings includes.
#include <nlohmann/json_fwd.hpp>

using AVOutputSettings = nlohmann::json;
