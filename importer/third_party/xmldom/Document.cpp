#include "Document.h"

namespace Ovelin::xmldom {

Node* Document::newNode() {
    nodes_.push_back(std::make_unique<Node>());
    Node* node = nodes_.back().get();
    node->document = this;
    return node;
}

} // namespace Ovelin::xmldom
