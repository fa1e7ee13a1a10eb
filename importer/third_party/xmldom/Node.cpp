#include "Node.h"

#include <algorithm>
#include <stdexcept>

namespace Ovelin::xmldom {

namespace {

// Iterative pre-order walk: documents can be deep and the searches must not
// depend on the call stack for their depth.
template <typename Visit> bool walkPreOrder(Node* start, Visit&& visit) {
    std::vector<Node*> pending{start};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (visit(node)) {
            return true;
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
    return false;
}

} // namespace

Node* Node::findOneByName(std::string_view wanted) {
    Node* found = nullptr;
    walkPreOrder(this, [&](Node* node) {
        if (node->name == wanted) {
            found = node;
            return true;
        }
        return false;
    });
    return found;
}

std::vector<Node*> Node::findByName(std::string_view wanted) {
    std::vector<Node*> found;
    walkPreOrder(this, [&](Node* node) {
        if (node->name == wanted) {
            found.push_back(node);
        }
        return false;
    });
    return found;
}

Node* Node::findOneByNameNonDirect(std::string_view wanted) {
    if (name == wanted) {
        return this;
    }
    for (Node* child : children) {
        if (child->name == wanted) {
            return child;
        }
    }
    return nullptr;
}

Node* Node::findByID(std::string_view id) {
    Node* found = nullptr;
    walkPreOrder(this, [&](Node* node) {
        if (node->getAttributeValue("id") == id || node->getAttributeValue("ID") == id) {
            found = node;
            return true;
        }
        return false;
    });
    return found;
}

const Attribute* Node::getAttribute(std::string_view attrName) const {
    for (const Attribute& attribute : attributes) {
        if (attribute.name == attrName) {
            return &attribute;
        }
    }
    return nullptr;
}

std::string Node::getAttributeValue(std::string_view attrName) const {
    const Attribute* attribute = getAttribute(attrName);
    return attribute ? attribute->value : std::string();
}

void Node::removeChild(const Node* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        children.erase(it);
    }
}

void Node::appendChild(Node* child) {
    if (child == nullptr) {
        throw std::invalid_argument("appendChild needs a node");
    }
    child->document = document;
    child->parent = this;
    children.push_back(child);
}

} // namespace Ovelin::xmldom
