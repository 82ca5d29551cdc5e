#pragma once
// JSON and XML property-list texts to and from nlohmann::json values. Pure
// functions, any thread; malformed input gives nullopt, never an exception.
//
// XML property lists map dict, array, string, integer, real and true/false to
// their JSON twins; <data> becomes its Base64 text and <date> its ISO 8601 text.
// JSON null has no property-list form: it is left out of dictionaries and arrays.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

std::optional<nlohmann::json> JSONObjectWithData(std::string_view bytes);
// Invalid UTF-8 in strings is written as U+FFFD.
std::string dataWithJSONObject(const nlohmann::json& object, bool pretty = false);

std::optional<nlohmann::json> propertyListWithXMLData(std::string_view bytes);
std::string XMLDataFromPropertyList(const nlohmann::json& object);
