/*
 * Checks that JSON and XML property lists survive the trip to text and back, and that damaged
 * input gives nullopt rather than a partial result. Both formats use nlohmann::json as the value
 * in memory, so round trips are compared as whole values.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(PropertyList, JSONRoundTripAndRejection) {
    auto catalogue = JSONObjectWithData(R"([{"name": "Fade", "shader": "void main(){}", "uniforms": [1.5, 2]}])");
    ASSERT_TRUE(catalogue);
    EXPECT_EQ((*catalogue)[0]["name"], "Fade");
    EXPECT_EQ(JSONObjectWithData(dataWithJSONObject(*catalogue)), catalogue);
    // The flag may change the text, but not the value it parses back to.
    EXPECT_EQ(JSONObjectWithData(dataWithJSONObject(*catalogue, true)), catalogue);

    for (const char* broken : {"", "[1,", "{\"a\" 1}", "\x01", "[1] trailing"}) {
        EXPECT_EQ(JSONObjectWithData(broken), std::nullopt) << broken;
    }
    // Invalid UTF-8 must not throw on the way out.
    EXPECT_EQ(dataWithJSONObject(nlohmann::json("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(PropertyList, XMLRoundTripKeepsEveryKind) {
    nlohmann::json value = {
        {"title", "Fire & <Ice>"},
        {"count", -42},
        {"big", 9007199254740993LL},
        {"ratio", 0.1},
        {"enabled", true},
        {"disabled", false},
        {"empty", nlohmann::json::object()},
        {"list", {1, "two", {{"three", 3.5}}, nlohmann::json::array()}},
    };
    auto xml = XMLDataFromPropertyList(value);
    // This number is 2^53 + 1, the first positive integer a double can't hold, so it would come
    // out changed if integers passed through floating point.
    EXPECT_NE(xml.find("<integer>9007199254740993</integer>"), std::string::npos);
    EXPECT_EQ(propertyListWithXMLData(xml), value);
}

TEST(PropertyList, ReadsDataAndDatesAsTextAndRejectsBrokenLists) {
    const char* emitter = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>textureImageData</key>
    <data>
    H4sIAAAA
    AAAD
    </data>
    <key>made</key><date>2020-06-01T08:30:00Z</date>
    <key>maxParticles</key><real>500</real>
    <key>emitterType</key><integer> +1 </integer>
</dict>
</plist>)";
    auto parsed = propertyListWithXMLData(emitter);
    ASSERT_TRUE(parsed);
    // Line breaks and indentation inside the data element are dropped, and its text is kept
    // undecoded.
    EXPECT_EQ((*parsed)["textureImageData"], "H4sIAAAAAAAD");
    EXPECT_EQ((*parsed)["made"], "2020-06-01T08:30:00Z");
    EXPECT_EQ((*parsed)["maxParticles"], 500.0);
    // Blanks and a plus sign around the number are accepted, yet 12x below is refused: nothing
    // else may follow the digits.
    EXPECT_EQ((*parsed)["emitterType"], 1);

    for (const char* broken : {
             "",
             "<dict/>",
             "<plist><dict><key>a</key></dict></plist>",
             "<plist><dict><string>no key</string></dict></plist>",
             "<plist><integer>12x</integer></plist>",
             "<plist><integer></integer></plist>",
             "<plist><unknown/></plist>",
             "<plist><array><string>open</array></plist>",
         }) {
        EXPECT_EQ(propertyListWithXMLData(broken), std::nullopt) << broken;
    }
    std::string deep;
    // The depth matters here as well as the missing end tags: the parser has to come back with
    // nullopt from 5000 nested levels without exhausting the stack.
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    EXPECT_EQ(propertyListWithXMLData("<plist>" + deep + "</plist>"), std::nullopt);
}

TEST(PropertyList, NullIsLeftOut) {
    nlohmann::json value = {{"kept", 1}, {"dropped", nullptr}, {"list", {1, nullptr, 2}}};
    nlohmann::json expected = {{"kept", 1}, {"list", {1, 2}}};
    // A null entry goes together with its key, and a null in a list is skipped so that later
    // elements move up.
    EXPECT_EQ(propertyListWithXMLData(XMLDataFromPropertyList(value)), expected);
}

}  // namespace
