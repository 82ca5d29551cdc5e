/*
 * Checks that XMLElement turns text or a file into a tree of names, attributes, text and children,
 * and that failures come back as an empty optional with an error filled in. Lookups return
 * pointers into the tree, so the root must outlive them. The last test fixes the nesting limit,
 * which applies to depth and not to the number of siblings.
 */
#include "platform/kit/XMLElement.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Shaped like a particle emitter file.
constexpr const char* kEmitter = R"(<?xml version="1.0"?>
<!-- made by hand -->
<particleEmitterConfig>
    <texture name="spark.png" data="H4sIAAAAAAAAA"/>
    <sourcePosition x="160.00" y="240.00"/>
    <startColor red="1.00" green="0.31" blue="0.00" alpha="0.62"/>
    <maxParticles value="500"/>
    <note>fire &amp; smoke<![CDATA[ <raw> ]]></note>
    <sourcePosition x="1" y="2"/>
</particleEmitterConfig>
)";

TEST(XMLElement, ParsesAnEmitterLikeTree) {
    NSErrorPtr error;
    auto root = XMLElement::parseText(kEmitter, &error);
    // The message is evaluated only when the assertion fails, so error is not dereferenced while
    // it is null on success.
    ASSERT_TRUE(root) << error->localizedDescription();
    EXPECT_FALSE(error);
    EXPECT_EQ(root->name, "particleEmitterConfig");
    // Only elements count as children; the whitespace between them does not.
    ASSERT_EQ(root->children.size(), 6u);

    const XMLElement* texture = root->childNamed("texture");
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->attribute("name"));
    EXPECT_EQ(*texture->attribute("name"), "spark.png");
    EXPECT_EQ(*texture->attribute("data"), "H4sIAAAAAAAAA");
    EXPECT_EQ(texture->attribute("missing"), nullptr);

    auto positions = root->childrenNamed("sourcePosition");
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(*positions[0]->attribute("x"), "160.00");
    EXPECT_EQ(*positions[1]->attribute("y"), "2");
    // The same object, not an equal one: childNamed gives the first match in document order.
    EXPECT_EQ(root->childNamed("sourcePosition"), positions[0]);

    // The entity is decoded and the CDATA section joined on as it stands, with its markup
    // characters and spaces kept.
    EXPECT_EQ(root->childNamed("note")->text, "fire & smoke <raw> ");
    EXPECT_EQ(root->childNamed("absent"), nullptr);
}

TEST(XMLElement, ReadsFilesAndReportsWhatWentWrong) {
    auto dir = quillon::test::makeScratchDir("xml");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is parsed.
    std::ofstream(dir / "emitter.pex") << kEmitter;
    auto root = XMLElement::parseFile(dir / "emitter.pex");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childNamed("maxParticles")->attributes.at("value"), "500");

    NSErrorPtr error;
    EXPECT_FALSE(XMLElement::parseFile(dir / "missing.pex", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), XMLElement::unreadableFile);

    // A crossed end tag, a repeated attribute, an element left open, and two texts without any
    // root element all share one code.
    const std::pair<const char*, long> malformed[] = {
        {"<a><b></a>", XMLElement::malformedXML},
        {"<a x=\"1\" x=\"2\"/>", XMLElement::malformedXML},
        {"<a>", XMLElement::malformedXML},
        {"", XMLElement::malformedXML},
        {"<!-- only a comment -->", XMLElement::malformedXML},
    };
    for (const auto& [text, code] : malformed) {
        // Cleared on each pass, so that an error left from the previous text cannot satisfy the
        // assertion below.
        error.reset();
        EXPECT_FALSE(XMLElement::parseText(text, &error)) << text;
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->domain(), XMLElementErrorDomain);
        EXPECT_EQ(error->code(), code) << text;
    }
    std::ofstream(dir / "broken.pex") << "<particleEmitterConfig><texture name=\"a.png\">";
    EXPECT_FALSE(XMLElement::parseFile(dir / "broken.pex", &error));
    // A parse error from a file has to name that file in its message.
    EXPECT_NE(error->localizedDescription().find("broken.pex"), std::string::npos);
}

// The tree is recursive: nesting past the limit is refused with its reason,
// whatever the depth (50,000 levels once overflowed the stack); breadth is not.
TEST(XMLElement, DeepNestingIsRefusedWithItsReason) {
    // Builds depth start tags, the inside text and as many end tags: nested(2, "x") gives
    // <e><e>x</e></e>.
    const auto nested = [](int depth, const std::string& inside = "") {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<e>";
        text += inside;
        for (int i = 0; i < depth; ++i) text += "</e>";
        return text;
    };
    std::string wide = "<e>";
    for (int i = 0; i < 50000; ++i) wide += "<c/>";
    wide += "</e>";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The limit lies between 256 and 257, and text adds no level. The shallow sibling shows that
    // one finished branch does not hide the depth of the next, and 50,000 siblings reach only
    // level two.
    const Case cases[] = {
        {"256 levels", nested(256), true},
        {"256 levels and text", nested(256, "text"), true},
        {"257 levels", nested(257), false},
        {"deep below a shallow sibling", "<r><a/>" + nested(300) + "</r>", false},
        {"50,000 levels", nested(50000), false},
        {"50,000 siblings", wide, true},
    };
    for (const Case& c : cases) {
        NSErrorPtr error;
        const auto root = XMLElement::parseText(c.text, &error);
        EXPECT_EQ(root.has_value(), c.accepted) << c.name;
        if (c.accepted) continue;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), XMLElement::tooDeep) << c.name;
        EXPECT_EQ(error->localizedDescription(), "XML text: elements nested deeper than 256 levels") << c.name;
    }
    const auto leaf = XMLElement::parseText(nested(256, "leaf"));
    ASSERT_TRUE(leaf);
    const XMLElement* element = &*leaf;
    // The root is level 1, so 255 steps down lead to level 256, where the text must have survived.
    for (int depth = 1; depth < 256; ++depth) element = element->childNamed("e");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text, "leaf");
    EXPECT_EQ(XMLElement::parseText(wide)->children.size(), 50000u);
}

}  // namespace
