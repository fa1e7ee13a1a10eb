#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/JsonValue.h"

namespace Ovelin {

class ImportFrame;

namespace xmldom {
class Node;
}

// What the two KeePass XML formats share: the attachment pool, binary values
// (gzip-compressed or not, by reference or inline), the entry's attachments,
// the entry loop and the split of an entry's strings.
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

    // Every Entry below root that is not an older version kept in a History.
    static std::vector<xmldom::Node*> currentEntries(xmldom::Node& root);
    // Converts each entry under the per-item guard, numbering them from 1. The
    // title is learnt while converting, so `title` is cleared before each entry
    // and logged with it whether the conversion succeeds or fails.
    static void convertEntries(ImportFrame& frame, const std::vector<xmldom::Node*>& entries,
                               std::string& title, const std::function<JsonValue(xmldom::Node&)>& card);

    // Takes the entry's History out of it for as long as it lives, so that the
    // entry's own searches do not find the older versions; puts it back as the
    // entry's last child. Throws when the entry has no History.
    class DetachedHistory {
    public:
        explicit DetachedHistory(xmldom::Node& entry);
        ~DetachedHistory();
        DetachedHistory(const DetachedHistory&) = delete;
        DetachedHistory& operator=(const DetachedHistory&) = delete;
        xmldom::Node& node() const { return *history_; }

    private:
        xmldom::Node& entry_;
        xmldom::Node* history_;
    };

    // The String elements other than Title and Notes, in order; a String with an
    // empty Key is renamed "Field N". `title` gets the Title value ("No title"
    // without one) before Notes is read, so a failing Notes still names the
    // entry; `note` gets the Notes value or "". Throws on a String without Key.
    static std::vector<xmldom::Node*> splitStrings(xmldom::Node& entry, std::string& title, std::string& note);
};

} // namespace Ovelin
