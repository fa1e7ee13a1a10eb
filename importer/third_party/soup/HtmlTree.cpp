#include "HtmlTree.h"

#include <gumbo.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin::soup {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// Elements that never hold content, and elements whose end tag may be left
// out (the next sibling closes them): neither can build a deep chain alone.
bool neverNests(std::string_view name) {
    return isOneOf(name, {"area",    "base",   "br",       "col",   "embed", "hr",    "img",      "input",
                          "link",    "meta",   "source",   "track", "wbr",   "param", "keygen",   "basefont",
                          "bgsound", "frame",  "p",        "li",    "dt",    "dd",    "tr",       "td",
                          "th",      "option", "optgroup", "tbody", "thead", "tfoot", "colgroup", "rb",
                          "rt",      "rp",     "rtc",      "html",  "head",  "body",  "caption"});
}

bool isRawText(std::string_view name) {
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// An estimate of how deep the page nests its elements, made with a quick scan
// of its tags. Tree construction costs time in proportion to the depth for
// every element, so a page nested thousands deep would keep the parser busy
// for minutes; such pages are refused before parsing.
std::size_t estimatedDepth(std::string_view html, std::size_t stopAbove) {
    std::vector<std::string> open;
    std::unordered_map<std::string, std::size_t> openCount;
    std::size_t pos = 0;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.compare(pos, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", pos + 4);
            pos = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        std::size_t at = pos + 1;
        bool closing = at < html.size() && html[at] == '/';
        if (closing) {
            ++at;
        }
        if (at >= html.size() || !std::isalpha(static_cast<unsigned char>(html[at]))) {
            pos = at;
            continue;
        }
        std::string name;
        while (at < html.size() && (std::isalnum(static_cast<unsigned char>(html[at])) || html[at] == '-' ||
                                    html[at] == ':' || html[at] == '_')) {
            name += lower(html[at++]);
        }
        // Skip the rest of the tag, quoted attribute values included.
        char quote = 0;
        while (at < html.size() && (quote != 0 || html[at] != '>')) {
            if (quote == 0 && (html[at] == '"' || html[at] == '\'')) {
                quote = html[at];
            } else if (quote != 0 && html[at] == quote) {
                quote = 0;
            }
            ++at;
        }
        pos = at;
        if (closing) {
            auto it = openCount.find(name);
            if (it != openCount.end() && it->second > 0) {
                // Close everything down to the innermost element of that name.
                while (!open.empty()) {
                    std::string top = std::move(open.back());
                    open.pop_back();
                    --openCount[top];
                    if (top == name) {
                        break;
                    }
                }
            }
            continue;
        }
        if (isRawText(name)) {
            std::string endTag = "</" + name;
            std::size_t cursor = pos;
            std::size_t found = std::string_view::npos;
            while (cursor < html.size()) {
                std::size_t lt = html.find("</", cursor);
                if (lt == std::string_view::npos) {
                    break;
                }
                bool same = lt + endTag.size() <= html.size();
                for (std::size_t i = 0; same && i < endTag.size(); ++i) {
                    same = lower(html[lt + i]) == endTag[i];
                }
                if (same) {
                    found = lt;
                    break;
                }
                cursor = lt + 2;
            }
            pos = found == std::string_view::npos ? html.size() : found;
            continue;
        }
        if (neverNests(name)) {
            continue;
        }
        open.push_back(name);
        ++openCount[name];
        if (open.size() > stopAbove) {
            return open.size();
        }
    }
    return open.size();
}

} // namespace

// Header in front of every parser allocation: a doubly linked list of live
// blocks, aligned so that the memory behind it suits any type.
struct alignas(std::max_align_t) HtmlTree::Block {
    Block* prev;
    Block* next;
};

HtmlTree::HtmlTree() = default;

HtmlTree::~HtmlTree() {
    // The output is not handed back to the parser (its release walks the tree
    // recursively); every block it still holds is freed here instead.
    while (blocks_ != nullptr) {
        Block* next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
}

void* HtmlTree::allocate(void* self, std::size_t size) {
    auto* tree = static_cast<HtmlTree*>(self);
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) {
        // The parser cannot recover from a failed allocation.
        std::abort();
    }
    block->prev = nullptr;
    block->next = tree->blocks_;
    if (tree->blocks_ != nullptr) {
        tree->blocks_->prev = block;
    }
    tree->blocks_ = block;
    return block + 1;
}

void HtmlTree::deallocate(void* self, void* ptr) {
    if (ptr == nullptr) {
        return;
    }
    auto* tree = static_cast<HtmlTree*>(self);
    Block* block = static_cast<Block*>(ptr) - 1;
    if (block->prev != nullptr) {
        block->prev->next = block->next;
    } else {
        tree->blocks_ = block->next;
    }
    if (block->next != nullptr) {
        block->next->prev = block->prev;
    }
    std::free(block);
}

std::shared_ptr<HtmlTree> HtmlTree::parse(std::string_view html) {
    if (html.size() > maxInputBytes || estimatedDepth(html, maxNesting) > maxNesting) {
        return nullptr;
    }
    std::shared_ptr<HtmlTree> tree(new HtmlTree());
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &HtmlTree::allocate;
    options.deallocator = &HtmlTree::deallocate;
    options.userdata = tree.get();
    // Parse errors are reported to no one. Each recorded error copies the stack
    // of open elements, which makes a deeply nested page cost quadratic memory.
    options.max_errors = 0;
    tree->output_ = gumbo_parse_with_options(&options, html.data(), html.size());
    if (tree->output_ == nullptr || tree->output_->document == nullptr) {
        return nullptr;
    }
    return tree;
}

const GumboInternalNode* HtmlTree::document() const {
    return output_->document;
}

} // namespace Ovelin::soup
