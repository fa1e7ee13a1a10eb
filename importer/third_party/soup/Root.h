#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;

namespace Ovelin::soup {

class HtmlTree;

// Raised when a handle that has no node (the result of a failed search) is
// read or searched.
class SoupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A handle on one node of a parsed page. Handles share the parsed tree and
// keep it alive; they are plain values and are copied freely. A failed search
// yields a handle with no node and an error.
class Root {
public:
    // The node the handle stands for, or null.
    const GumboInternalNode* pointer = nullptr;
    // The node's data when the handle was made: the tag name of an element,
    // the text of a text or comment node.
    std::string nodeValue;
    std::optional<std::string> error;

    // First element below this node named tag; the optional rest is one
    // attribute name and one value, matched by the word test (the value is one
    // of the attribute's white-space separated words).
    Root find(std::string_view tag, std::initializer_list<std::string_view> rest = {}) const;
    // As find, but the attribute value must equal the wanted value.
    Root findStrict(std::string_view tag, std::initializer_list<std::string_view> rest = {}) const;
    // Every node below this one whose data is tag, filtered by (name, value)
    // pairs: an empty value requires the attribute to be absent.
    std::vector<Root> findAll(std::string_view tag, std::initializer_list<std::string_view> rest = {}) const;
    std::vector<Root> findAllStrict(std::string_view tag,
                                    std::initializer_list<std::string_view> rest = {}) const;
    Root findNextElementSibling() const;
    // Previous sibling node of any kind, or a handle without node.
    Root previousSibling() const;
    // First direct text child that is not white space alone.
    std::string text() const;
    // Every text below the node, concatenated (comments left out).
    std::string fullText() const;
    // Children in order, of every kind.
    std::vector<Root> children() const;
    bool isElement() const;
    bool isText() const;

private:
    friend Root htmlParse(std::string_view html);
    static Root make(std::shared_ptr<const HtmlTree> tree, const GumboInternalNode* node);
    static Root failure(std::string message);
    const GumboInternalNode* node() const;
    Root findOnce(bool strict, std::string_view tag, std::initializer_list<std::string_view> rest) const;
    std::vector<Root> findAllOfThem(bool strict, std::string_view tag,
                                    std::initializer_list<std::string_view> rest) const;

    std::shared_ptr<const HtmlTree> tree_;
};

// Parses a whole page; the handle refers to its top-level element. On failure
// the handle has no node and the error "unable to parse the HTML".
Root htmlParse(std::string_view html);

} // namespace Ovelin::soup
