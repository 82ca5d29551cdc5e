/*
 * Parses XML with pugixml and copies the result into plain values, so the returned tree does not
 * depend on the pugixml document, which is gone when the parse function returns. Both parse
 * functions end in one shared step that turns a parse result into either a tree or an error. That
 * step measures the nesting before it copies, because the copy recurses once per level. The lookup
 * functions search only one element's own children or attributes and return pointers into the
 * tree.
 */
#include "platform/kit/XMLElement.h"

#include <pugixml.hpp>

#include <algorithm>

namespace {

// pugixml accepts an attribute given twice; XML does not, so the first
// element that has one is reported through duplicateAttributeOwner.
XMLElement elementFromNode(const pugi::xml_node& node, std::string& duplicateAttributeOwner) {
    XMLElement element;
    element.name = node.name();
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        // emplace leaves an existing entry alone, so the first value stays and the failed insert
        // reveals the repeat.
        bool inserted = element.attributes.emplace(attribute.name(), attribute.value()).second;
        if (!inserted && duplicateAttributeOwner.empty()) {
            duplicateAttributeOwner = element.name + "." + attribute.name();
        }
    }
    for (const pugi::xml_node& child : node.children()) {
        switch (child.type()) {
            case pugi::node_element: element.children.push_back(elementFromNode(child, duplicateAttributeOwner)); break;
            case pugi::node_pcdata:
            // Pieces on either side of a child element are joined: "<a>x<b/>y</a>" gives a the
            // text "xy".
            case pugi::node_cdata: element.text += child.value(); break;
            default: break;
        }
    }
    return element;
}

// Walked without recursion: a document can nest as deep as its length.
int elementDepth(const pugi::xml_node& root) {
    int deepest = 0;
    int depth = 1;
    pugi::xml_node node = root;
    while (node) {
        // Only elements count towards the depth; text and comments are passed over.
        if (node.type() == pugi::node_element) deepest = std::max(deepest, depth);
        // Goes down at most one level past the limit. An element at level 257 is enough for the
        // caller to refuse the document, so anything deeper need not be visited.
        if (node.first_child() && depth <= XMLElement::kMaximumDepth) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Stopping at root keeps the walk
        // from running on into whatever follows the root element.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root) break;
        node = node.next_sibling();
    }
    return deepest;
}

std::optional<XMLElement> rootOf(const pugi::xml_document& document, const pugi::xml_parse_result& result,
                                 const std::string& source, NSErrorPtr* error) {
    if (!result) {
        if (error) {
            *error = NSError::make(XMLElementErrorDomain, XMLElement::malformedXML,
                                   source + ": " + result.description() + " at offset " +
                                       std::to_string(result.offset));
        }
        return std::nullopt;
    }
    pugi::xml_node root = document.document_element();
    if (!root) {
        if (error) *error = NSError::make(XMLElementErrorDomain, XMLElement::noRootElement, source + ": no root element");
        return std::nullopt;
    }
    // Must precede elementFromNode, whose recursion would otherwise go as deep as the input asks.
    if (elementDepth(root) > XMLElement::kMaximumDepth) {
        if (error) {
            *error = NSError::make(XMLElementErrorDomain, XMLElement::tooDeep,
                                   source + ": elements nested deeper than " +
                                       std::to_string(XMLElement::kMaximumDepth) + " levels");
        }
        return std::nullopt;
    }
    std::string duplicateAttribute;
    XMLElement element = elementFromNode(root, duplicateAttribute);
    if (!duplicateAttribute.empty()) {
        if (error) {
            *error = NSError::make(XMLElementErrorDomain, XMLElement::malformedXML,
                                   source + ": attribute given twice: " + duplicateAttribute);
        }
        return std::nullopt;
    }
    return element;
}

}  // namespace

std::optional<XMLElement> XMLElement::parseText(std::string_view xml, NSErrorPtr* error) {
    pugi::xml_document document;
    // load_buffer works on its own copy, so the caller's text is not modified and needs no
    // terminating null.
    auto result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    return rootOf(document, result, "XML text", error);
}

std::optional<XMLElement> XMLElement::parseFile(const std::filesystem::path& path, NSErrorPtr* error) {
    pugi::xml_document document;
    auto result = document.load_file(path.c_str(), pugi::parse_default);
    // These two results also count as failed parses, so they are picked out before rootOf, which
    // would report them as malformedXML.
    if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error) {
        if (error) {
            *error = NSError::make(XMLElementErrorDomain, unreadableFile, "Cannot read " + path.string(),
                                   result.description());
        }
        return std::nullopt;
    }
    return rootOf(document, result, path.string(), error);
}

// The pointer leads into children, so it holds only while this element is alive and its children
// are not changed.
const XMLElement* XMLElement::childNamed(std::string_view childName) const {
    for (const XMLElement& child : children) {
        if (child.name == childName) return &child;
    }
    return nullptr;
}

std::vector<const XMLElement*> XMLElement::childrenNamed(std::string_view childName) const {
    std::vector<const XMLElement*> found;
    for (const XMLElement& child : children) {
        if (child.name == childName) found.push_back(&child);
    }
    return found;
}

const std::string* XMLElement::attribute(std::string_view attributeName) const {
    // The map's std::less<> lets find take the string_view directly, without building a string.
    auto it = attributes.find(attributeName);
    return it != attributes.end() ? &it->second : nullptr;
}
