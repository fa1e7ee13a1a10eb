#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace Ovelin::soup {

// One parsed HTML page. Every allocation of the parser goes through this
// object's own list and is released in one flat pass, so that a deeply nested
// page cannot exhaust the stack while the tree is torn down.
class HtmlTree {
public:
    // Pages larger than this are refused before parsing.
    static constexpr std::size_t maxInputBytes = 16u << 20;
    // Pages whose elements nest deeper than this are refused before parsing.
    static constexpr std::size_t maxNesting = 1024;

    // Null when the text cannot be parsed.
    static std::shared_ptr<HtmlTree> parse(std::string_view html);

    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    const GumboInternalNode* document() const;

private:
    HtmlTree();
    struct Block;
    static void* allocate(void* self, std::size_t size);
    static void deallocate(void* self, void* ptr);

    Block* blocks_ = nullptr;
    GumboInternalOutput* output_ = nullptr;
};

} // namespace Ovelin::soup
