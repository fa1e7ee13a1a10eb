#include "XmlParser.h"

#include "UnicodeSpace.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

namespace Ovelin::xmldom {

namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

std::string localName(const XML_Char* name) {
    std::string_view full(name);
    std::size_t colon = full.find(':');
    return std::string(colon == std::string_view::npos ? full : full.substr(colon + 1));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Builds the tree from the tokenizer's callbacks. Character data arrives in
// pieces; a run ends at the next piece of markup and then becomes the text of
// the element it sits in (replacing any earlier run).
class TreeBuilder {
public:
    TreeBuilder(Document& document, const ParseLimits& limits) : document_(document), limits_(limits) {}

    // Runs one tokenizer over text. Returns the expat error code (XML_ERROR_NONE
    // on success); byteIndex is where the tokenizer stopped.
    XML_Error run(std::string_view text, long long& byteIndex) {
        ParserPtr parser(XML_ParserCreate("UTF-8"));
        if (!parser) {
            failure_ = "out of memory";
            return XML_ERROR_NO_MEMORY;
        }
        parser_ = parser.get();
        sawElement_ = false;
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser_, &TreeBuilder::onText);
        XML_SetCdataSectionHandler(parser_, &TreeBuilder::onCdataStart, &TreeBuilder::onCdataEnd);
        XML_SetCommentHandler(parser_, &TreeBuilder::onComment);
        XML_SetProcessingInstructionHandler(parser_, &TreeBuilder::onProcInst);
        XML_SetXmlDeclHandler(parser_, &TreeBuilder::onXmlDecl);
        XML_SetDoctypeDeclHandler(parser_, &TreeBuilder::onDoctypeStart, &TreeBuilder::onDoctypeEnd);
        XML_SetEntityDeclHandler(parser_, &TreeBuilder::onEntityDecl);
        XML_SetSkippedEntityHandler(parser_, &TreeBuilder::onSkippedEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

        // XML_Parse takes an int length; feed very large texts in slices.
        constexpr std::size_t slice = 1u << 26;
        std::size_t offset = 0;
        XML_Status status = XML_STATUS_OK;
        do {
            std::size_t len = std::min(slice, text.size() - offset);
            bool last = offset + len == text.size();
            status =
                XML_Parse(parser_, text.data() + offset, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
            offset += len;
            if (status != XML_STATUS_OK || last) {
                break;
            }
        } while (true);
        byteIndex = XML_GetCurrentByteIndex(parser_);
        XML_Error code = status == XML_STATUS_OK ? XML_ERROR_NONE : XML_GetErrorCode(parser_);
        if (code != XML_ERROR_NONE && code != XML_ERROR_ABORTED && failure_.empty()) {
            failure_ = std::string(XML_ErrorString(code)) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                       std::to_string(XML_GetCurrentColumnNumber(parser_));
        }
        flush();
        parser_ = nullptr;
        return code;
    }

    bool sawElement() const { return sawElement_; }
    const std::string& failure() const { return failure_; }
    void clearFailure() { failure_.clear(); }

private:
    static TreeBuilder& self(void* data) { return *static_cast<TreeBuilder*>(data); }

    void stop(std::string reason) {
        if (failure_.empty()) {
            failure_ = std::move(reason);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    void flush() {
        if (runOpen_ && current_ != nullptr) {
            current_->text = trimUnicodeSpace(run_);
        }
        run_.clear();
        runOpen_ = false;
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
        TreeBuilder& b = self(data);
        b.flush();
        if (b.depth_ >= b.limits_.maxDepth) {
            b.stop("elements nested too deeply");
            return;
        }
        if (b.document_.nodeCount() >= b.limits_.maxElements) {
            b.stop("too many elements");
            return;
        }
        Node* node = b.document_.newNode();
        node->parent = b.current_;
        node->name = localName(name);
        for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
            node->attributes.push_back(Attribute{localName(a[0]), a[1]});
        }
        if (b.current_ != nullptr) {
            b.current_->children.push_back(node);
        }
        if (b.document_.root == nullptr) {
            b.document_.root = node;
        }
        b.current_ = node;
        b.sawElement_ = true;
        ++b.depth_;
    }

    static void XMLCALL onEnd(void* data, const XML_Char*) {
        TreeBuilder& b = self(data);
        b.flush();
        if (b.current_ != nullptr) {
            b.current_ = b.current_->parent;
        }
        --b.depth_;
    }

    static void XMLCALL onText(void* data, const XML_Char* s, int len) {
        TreeBuilder& b = self(data);
        if (b.inDoctype_) {
            return;
        }
        b.run_.append(s, static_cast<std::size_t>(len));
        b.runOpen_ = true;
    }

    // A CDATA section is a run of its own, even when empty.
    static void XMLCALL onCdataStart(void* data) {
        TreeBuilder& b = self(data);
        b.flush();
        b.runOpen_ = true;
    }
    static void XMLCALL onCdataEnd(void* data) { self(data).flush(); }

    static void XMLCALL onComment(void* data, const XML_Char*) { self(data).flush(); }

    static void XMLCALL onProcInst(void* data, const XML_Char* target, const XML_Char* content) {
        TreeBuilder& b = self(data);
        b.flush();
        b.document_.procInst = std::string("<?") + target + " " + content + "?>";
    }

    static void XMLCALL onXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding,
                                  int standalone) {
        TreeBuilder& b = self(data);
        if (version == nullptr) {
            return;
        }
        if (std::string_view(version) != "1.0") {
            b.stop(std::string("unsupported XML version ") + version);
            return;
        }
        if (encoding != nullptr && !equalsIgnoringCase(encoding, "utf-8")) {
            b.stop(std::string("unsupported encoding ") + encoding);
            return;
        }
        std::string content = std::string("version=\"") + version + "\"";
        if (encoding != nullptr) {
            content += std::string(" encoding=\"") + encoding + "\"";
        }
        if (standalone >= 0) {
            content += standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
        }
        b.document_.procInst = "<?xml " + content + "?>";
    }

    static void XMLCALL onDoctypeStart(void* data, const XML_Char* name, const XML_Char* sysid,
                                       const XML_Char* pubid, int hasInternalSubset) {
        TreeBuilder& b = self(data);
        b.flush();
        std::string directive = std::string("<!DOCTYPE ") + name;
        if (pubid != nullptr) {
            directive += std::string(" PUBLIC \"") + pubid + "\"";
            if (sysid != nullptr) {
                directive += std::string(" \"") + sysid + "\"";
            }
        } else if (sysid != nullptr) {
            directive += std::string(" SYSTEM \"") + sysid + "\"";
        }
        if (hasInternalSubset) {
            directive += " [...]";
        }
        b.document_.directives.push_back(directive + ">");
        b.inDoctype_ = true;
    }

    static void XMLCALL onDoctypeEnd(void* data) { self(data).inDoctype_ = false; }

    // Only the five predefined entities and character references are read:
    // declaring entities of one's own is refused, which also rules out any
    // expansion attack.
    static void XMLCALL onEntityDecl(void* data, const XML_Char* name, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).stop(std::string("entity declarations are not allowed: ") + name);
    }

    static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int) {
        self(data).stop(std::string("undefined entity: ") + name);
    }

    Document& document_;
    const ParseLimits& limits_;
    XML_Parser parser_ = nullptr;
    Node* current_ = nullptr;
    std::size_t depth_ = 0;
    std::string run_;
    bool runOpen_ = false;
    bool inDoctype_ = false;
    bool sawElement_ = false;
    std::string failure_;
};

ParseResult failed(std::string error) {
    ParseResult result;
    result.error = std::move(error);
    return result;
}

} // namespace

ParseResult parseXML(std::string_view text, const ParseLimits& limits) {
    if (text.empty()) {
        return failed("EOF");
    }
    auto document = std::make_unique<Document>();
    TreeBuilder builder(*document, limits);
    std::size_t offset = 0;
    while (true) {
        long long index = 0;
        std::string_view rest = text.substr(offset);
        XML_Error code = builder.run(rest, index);
        if (code == XML_ERROR_NONE) {
            break;
        }
        // A text without any element (only white space, a declaration,
        // comments) is a document without a root, not an error.
        if (code == XML_ERROR_NO_ELEMENTS && !builder.sawElement()) {
            break;
        }
        // Further top-level elements after the root are kept as nodes of their
        // own; text between them is ignored. Each is read by a fresh tokenizer.
        if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT && builder.sawElement() && index >= 0 &&
            static_cast<std::size_t>(index) < rest.size()) {
            std::size_t next = rest.find('<', static_cast<std::size_t>(index));
            if (next == std::string_view::npos) {
                break;
            }
            builder.clearFailure();
            offset += next;
            continue;
        }
        return failed(builder.failure());
    }
    ParseResult result;
    result.document = std::move(document);
    return result;
}

ParseResult parse(std::istream& reader, const ParseLimits& limits) {
    std::string text((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    if (reader.bad()) {
        return failed("read error");
    }
    return parseXML(text, limits);
}

} // namespace Ovelin::xmldom
