#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "framework/JsonValue.h"

namespace Ovelin {

namespace xmldom {
class Node;
}

// What the two KeePass XML formats share: the attachment pool, binary values
// (gzip-compressed or not, by reference or inline) and the entry's attachments.
class KeePassXmlReader {
public:
    // Attachment pool: pool ID -> standard base64 of the stored file bytes.
    using Pool = std::map<std::string, std::string, std::less<>>;

    // Largest file a compressed value may expand to; a bigger one is refused
    // rather than held in memory.
    static constexpr std::size_t maxInflatedBytes = 256u << 20;

    // Every Binary below meta. When tolerant, an entry that cannot be read
    // (no ID, not base64, not gzip) is left out; otherwise it throws.
    static Pool readPool(xmldom::Node* meta, bool tolerant);
    // The bytes a binary element holds: base64 text, gunzipped when its
    // Compressed attribute says True. Empty text gives empty bytes.
    static std::string binaryBytes(const xmldom::Node& value);
    // gzip stream -> bytes; a stream that breaks off after some output gives
    // that output, one that is no gzip stream at all throws.
    static std::string gunzip(std::string_view compressed);
    // The entry's attachments: each Binary's Value names a pool entry by Ref or
    // carries the file itself. A Binary without Value throws.
    static JsonArray attachments(xmldom::Node& entry, const Pool& pool);
    // The text of the first element so named below node; throws when missing.
    static std::string requiredText(xmldom::Node& node, std::string_view name);
};

} // namespace Ovelin
