#include "Root.h"

#include "../xmldom/UnicodeSpace.h"
#include "HtmlTree.h"

#include <gumbo.h>

#include <cctype>

namespace Ovelin::soup {

namespace {

const GumboVector* childrenOf(const GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

bool isElementNode(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool isTextNode(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

const GumboNode* childAt(const GumboVector* children, unsigned int i) {
    return static_cast<const GumboNode*>(children->data[i]);
}

std::string tagName(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data, piece.length);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

// The node's data as a reader of the tree sees it.
std::string dataOf(const GumboNode* node) {
    if (isElementNode(node)) {
        return tagName(node);
    }
    if (isTextNode(node) || node->type == GUMBO_NODE_COMMENT) {
        return node->v.text.text;
    }
    return std::string();
}

const GumboVector* attributesOf(const GumboNode* node) {
    return isElementNode(node) ? &node->v.element.attributes : nullptr;
}

bool hasAttributes(const GumboNode* node) {
    const GumboVector* attrs = attributesOf(node);
    return attrs != nullptr && attrs->length > 0;
}

// True when wanted is one of the words of value, words being separated by
// runs of Unicode white space (the no-break space included).
bool hasWord(std::string_view value, std::string_view wanted) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t len;
        while (pos < value.size() && (len = xmldom::unicodeSpaceAt(value, pos)) > 0) {
            pos += len;
        }
        std::size_t start = pos;
        while (pos < value.size() && xmldom::unicodeSpaceAt(value, pos) == 0) {
            ++pos;
        }
        if (pos > start && value.substr(start, pos - start) == wanted) {
            return true;
        }
    }
    return false;
}

bool passes(bool strict, std::string_view value, std::string_view wanted) {
    return strict ? value == wanted : hasWord(value, wanted);
}

bool attributeMatches(const GumboNode* node, bool strict, std::string_view name, std::string_view wanted) {
    const GumboVector* attrs = attributesOf(node);
    for (unsigned int i = 0; attrs != nullptr && i < attrs->length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(attrs->data[i]);
        if (name == attr->name && passes(strict, attr->value, wanted)) {
            return true;
        }
    }
    return false;
}

bool attributePresent(const GumboNode* node, std::string_view name) {
    const GumboVector* attrs = attributesOf(node);
    for (unsigned int i = 0; attrs != nullptr && i < attrs->length; ++i) {
        if (name == static_cast<const GumboAttribute*>(attrs->data[i])->name) {
            return true;
        }
    }
    return false;
}

// Pre-order walk over the descendants of start (start itself is not visited),
// with an explicit stack so that deep pages cannot exhaust the call stack.
template <typename Visit> void walkDescendants(const GumboNode* start, Visit&& visit) {
    std::vector<const GumboNode*> pending;
    auto pushChildren = [&](const GumboNode* node) {
        const GumboVector* children = childrenOf(node);
        for (unsigned int i = children ? children->length : 0; i > 0; --i) {
            pending.push_back(childAt(children, i - 1));
        }
    };
    pushChildren(start);
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (visit(node)) {
            return;
        }
        pushChildren(node);
    }
}

std::string joinArgs(std::initializer_list<std::string_view> rest) {
    std::string joined;
    for (std::string_view arg : rest) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += arg;
    }
    return joined;
}

} // namespace

Root Root::make(std::shared_ptr<const HtmlTree> tree, const GumboInternalNode* node) {
    Root root;
    root.pointer = node;
    root.nodeValue = dataOf(node);
    root.tree_ = std::move(tree);
    return root;
}

Root Root::failure(std::string message) {
    Root root;
    root.error = std::move(message);
    return root;
}

const GumboInternalNode* Root::node() const {
    if (pointer == nullptr) {
        throw SoupError("no element to read" + (error ? ": " + *error : std::string()));
    }
    return pointer;
}

Root htmlParse(std::string_view html) {
    std::shared_ptr<HtmlTree> tree = HtmlTree::parse(html);
    if (!tree) {
        return Root::failure("unable to parse the HTML");
    }
    const GumboVector* top = childrenOf(tree->document());
    for (unsigned int i = 0; top != nullptr && i < top->length; ++i) {
        if (isElementNode(childAt(top, i))) {
            return Root::make(tree, childAt(top, i));
        }
    }
    return Root::failure("unable to parse the HTML");
}

Root Root::findOnce(bool strict, std::string_view tag, std::initializer_list<std::string_view> rest) const {
    const GumboNode* start = node();
    const GumboNode* found = nullptr;
    const std::string_view* args = rest.begin();
    if (rest.size() == 0 || rest.size() == 2) {
        walkDescendants(start, [&](const GumboNode* candidate) {
            if (!isElementNode(candidate) || tagName(candidate) != tag) {
                return false;
            }
            if (rest.size() == 0 || attributeMatches(candidate, strict, args[0], args[1])) {
                found = candidate;
                return true;
            }
            return false;
        });
    }
    if (found == nullptr) {
        return failure("element `" + std::string(tag) + "` with attributes `" + joinArgs(rest) +
                       "` not found");
    }
    return make(tree_, found);
}

std::vector<Root> Root::findAllOfThem(bool strict, std::string_view tag,
                                      std::initializer_list<std::string_view> rest) const {
    const GumboNode* start = node();
    std::vector<std::string_view> args(rest);
    bool allValuesEmpty = true;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        allValuesEmpty = allValuesEmpty && args[i].empty();
    }
    std::vector<Root> found;
    walkDescendants(start, [&](const GumboNode* candidate) {
        if (dataOf(candidate) != tag) {
            return false;
        }
        bool collect = false;
        if (args.empty()) {
            collect = true;
        } else if (!hasAttributes(candidate)) {
            collect = allValuesEmpty;
        } else {
            // The last pair examined decides; an attribute that must be
            // absent but is present rejects the candidate at once.
            for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
                if (args[i + 1].empty()) {
                    if (attributePresent(candidate, args[i])) {
                        collect = false;
                        break;
                    }
                    collect = true;
                } else {
                    collect = attributeMatches(candidate, strict, args[i], args[i + 1]);
                }
            }
        }
        if (collect) {
            found.push_back(make(tree_, candidate));
        }
        return false;
    });
    return found;
}

Root Root::find(std::string_view tag, std::initializer_list<std::string_view> rest) const {
    return findOnce(false, tag, rest);
}

Root Root::findStrict(std::string_view tag, std::initializer_list<std::string_view> rest) const {
    return findOnce(true, tag, rest);
}

std::vector<Root> Root::findAll(std::string_view tag, std::initializer_list<std::string_view> rest) const {
    return findAllOfThem(false, tag, rest);
}

std::vector<Root> Root::findAllStrict(std::string_view tag,
                                      std::initializer_list<std::string_view> rest) const {
    return findAllOfThem(true, tag, rest);
}

Root Root::findNextElementSibling() const {
    const GumboNode* current = node();
    const GumboNode* parent = current->parent;
    const GumboVector* siblings = parent ? childrenOf(parent) : nullptr;
    for (unsigned int i = current->index_within_parent + 1; siblings != nullptr && i < siblings->length;
         ++i) {
        if (isElementNode(childAt(siblings, i))) {
            return make(tree_, childAt(siblings, i));
        }
    }
    return failure("no next element sibling found");
}

Root Root::previousSibling() const {
    const GumboNode* current = node();
    const GumboNode* parent = current->parent;
    const GumboVector* siblings = parent ? childrenOf(parent) : nullptr;
    if (siblings == nullptr || current->index_within_parent == 0) {
        return failure("no previous sibling found");
    }
    return make(tree_, childAt(siblings, current->index_within_parent - 1));
}

std::string Root::text() const {
    const GumboVector* children = childrenOf(node());
    for (unsigned int i = 0; children != nullptr && i < children->length; ++i) {
        const GumboNode* child = childAt(children, i);
        if (!isTextNode(child)) {
            continue;
        }
        std::string_view data = child->v.text.text;
        if (data.find_first_not_of(" \t\n\f\r") != std::string_view::npos) {
            return std::string(data);
        }
    }
    return std::string();
}

std::string Root::fullText() const {
    std::string result;
    const GumboNode* start = node();
    std::vector<const GumboNode*> pending;
    auto pushChildren = [&](const GumboNode* n) {
        const GumboVector* children = childrenOf(n);
        for (unsigned int i = children ? children->length : 0; i > 0; --i) {
            pending.push_back(childAt(children, i - 1));
        }
    };
    pushChildren(start);
    while (!pending.empty()) {
        const GumboNode* n = pending.back();
        pending.pop_back();
        if (isTextNode(n)) {
            result += n->v.text.text;
        } else if (isElementNode(n)) {
            pushChildren(n);
        }
    }
    return result;
}

std::vector<Root> Root::children() const {
    std::vector<Root> result;
    const GumboVector* children = childrenOf(node());
    for (unsigned int i = 0; children != nullptr && i < children->length; ++i) {
        result.push_back(make(tree_, childAt(children, i)));
    }
    return result;
}

bool Root::isElement() const {
    return isElementNode(node());
}

bool Root::isText() const {
    return isTextNode(node());
}

} // namespace Ovelin::soup
