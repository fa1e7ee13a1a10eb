#pragma once

#include "Node.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin::xmldom {

// A parsed XML document. It owns every node made while parsing, also further
// top-level elements that no other node holds.
class Document {
public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The last processing instruction met, rebuilt as "<?target content?>".
    std::string procInst;
    // Every directive (document type declaration) rebuilt as "<!content>".
    std::vector<std::string> directives;
    // The first element of the document; null when it holds none.
    Node* root = nullptr;

    Node* newNode();
    std::size_t nodeCount() const { return nodes_.size(); }

private:
    std::vector<std::unique_ptr<Node>> nodes_;
};

} // namespace Ovelin::xmldom
