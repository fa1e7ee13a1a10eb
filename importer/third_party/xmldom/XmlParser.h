#pragma once

#include "Document.h"

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace Ovelin::xmldom {

// Bounds that keep a hostile file from exhausting the stack or memory. Entity
// declarations are refused outright, so no entity can expand at all.
struct ParseLimits {
    std::size_t maxDepth = 512;
    std::size_t maxElements = 2'000'000;
};

// Exactly one of the two is set: a document, or the reason there is none.
struct ParseResult {
    std::unique_ptr<Document> document;
    std::string error;
};

// Parses a whole UTF-8 text into a tree of its elements. Never returns a
// partial tree: any syntax error, an undefined entity, an element left open,
// a declared encoding other than UTF-8 or version other than 1.0, and an empty
// input (error "EOF") give no document.
ParseResult parseXML(std::string_view text, const ParseLimits& limits = {});
// The same over a byte reader, read to its end.
ParseResult parse(std::istream& reader, const ParseLimits& limits = {});

} // namespace Ovelin::xmldom
