#pragma once

#include "Attribute.h"

#include <string>
#include <string_view>
#include <vector>

namespace Ovelin::xmldom {

class Document;

// One element of a parsed document. Nodes are owned by their Document; the
// links between them (parent, children, document) are plain references, so a
// node moved with removeChild/appendChild stays alive as long as its document.
class Node {
public:
    Document* document = nullptr;
    Node* parent = nullptr;
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<Node*> children;
    // The last run of character data directly inside the element, trimmed.
    std::string text;

    // First node so named in this subtree (this node included), pre-order.
    Node* findOneByName(std::string_view wanted);
    // Every node so named in this subtree (this node included), pre-order.
    std::vector<Node*> findByName(std::string_view wanted);
    // This node if so named, else its first direct child so named.
    Node* findOneByNameNonDirect(std::string_view wanted);
    // First node in pre-order whose "id" or "ID" attribute equals the text.
    Node* findByID(std::string_view id);

    const Attribute* getAttribute(std::string_view attrName) const;
    // The attribute's value, or empty text when the node has no such attribute.
    std::string getAttributeValue(std::string_view attrName) const;

    // Removes that very node from the children; the node keeps its links.
    void removeChild(const Node* child);
    void appendChild(Node* child);
};

} // namespace Ovelin::xmldom
