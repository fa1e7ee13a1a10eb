#include "keepass/KeePassXmlReader.h"

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ValueHelpers.h"
#include "xmldom/Node.h"

#include <zlib.h>

namespace Ovelin {

namespace {

bool saysCompressed(const xmldom::Node& node) {
    std::string flag = node.getAttributeValue("Compressed");
    return flag == "True" || flag == "true" || flag == "1";
}

} // namespace

std::string KeePassXmlReader::gunzip(std::string_view compressed) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper is required.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw ImportFailure("cannot start decompression");
    }
    struct Guard {
        z_stream& s;
        ~Guard() { inflateEnd(&s); }
    } guard{stream};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    unsigned char chunk[1024];
    while (true) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        int rc = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = sizeof chunk - stream.avail_out;
        out.append(reinterpret_cast<const char*>(chunk), produced);
        if (out.size() > maxInflatedBytes) {
            throw ImportFailure("attachment too large");
        }
        if (rc == Z_STREAM_END) {
            return out;
        }
        bool stalled = rc == Z_BUF_ERROR && produced == 0;
        if (rc != Z_OK || stalled) {
            // A broken stream still gives what it produced; a stream that
            // produced nothing was never gzip (or was empty).
            if (out.empty()) {
                throw ImportFailure("not a gzip stream");
            }
            return out;
        }
    }
}

std::string KeePassXmlReader::binaryBytes(const xmldom::Node& value) {
    if (value.text.empty()) {
        return std::string();
    }
    std::string raw = utils::Base64Decode(value.text);
    return saysCompressed(value) ? gunzip(raw) : raw;
}

KeePassXmlReader::Pool KeePassXmlReader::readPool(xmldom::Node* meta, bool tolerant) {
    Pool pool;
    for (xmldom::Node* binary : meta->findByName("Binary")) {
        try {
            const xmldom::Attribute* id = binary->getAttribute("ID");
            if (id == nullptr) {
                throw ImportFailure("attachment pool entry without ID");
            }
            std::string bytes = binaryBytes(*binary);
            pool[id->value] = bytes.empty() ? std::string() : utils::Base64Encode(bytes);
        } catch (const std::exception&) {
            if (!tolerant) {
                throw;
            }
        }
    }
    return pool;
}

JsonArray KeePassXmlReader::attachments(xmldom::Node& entry, const Pool& pool) {
    JsonArray list;
    for (xmldom::Node* binary : entry.findByName("Binary")) {
        xmldom::Node* value = binary->findOneByName("Value");
        if (value == nullptr) {
            throw ImportFailure("attachment without Value");
        }
        std::string data;
        if (const xmldom::Attribute* ref = value->getAttribute("Ref")) {
            auto it = pool.find(ref->value);
            if (it != pool.end()) {
                data = it->second;
            }
        } else {
            // The file stored in the entry itself rather than in the pool.
            std::string bytes = binaryBytes(*value);
            if (!bytes.empty()) {
                data = utils::Base64Encode(bytes);
            }
        }
        if (data.empty()) {
            continue;
        }
        xmldom::Node* key = binary->findOneByName("Key");
        JsonObject attachment;
        attachment["name"] = key ? key->text : std::string();
        attachment["format"] = "base64";
        attachment["compressed"] = false;
        attachment["kind"] = utils::GetMimeTypeForAttachment(utils::Base64Decode(data));
        attachment["data"] = std::move(data);
        list.emplace_back(std::move(attachment));
    }
    return list;
}

std::string KeePassXmlReader::requiredText(xmldom::Node& node, std::string_view name) {
    xmldom::Node* found = node.findOneByName(name);
    if (found == nullptr) {
        throw ImportFailure("missing element " + std::string(name));
    }
    return found->text;
}

std::vector<xmldom::Node*> KeePassXmlReader::currentEntries(xmldom::Node& root) {
    std::vector<xmldom::Node*> entries;
    for (xmldom::Node* entry : root.findByName("Entry")) {
        if (!(entry->parent && entry->parent->name == "History")) {
            entries.push_back(entry);
        }
    }
    return entries;
}

void KeePassXmlReader::convertEntries(ImportFrame& frame, const std::vector<xmldom::Node*>& entries,
                                      std::string& title,
                                      const std::function<JsonValue(xmldom::Node&)>& card) {
    std::int64_t number = 0;
    for (xmldom::Node* entry : entries) {
        ItemMeta meta{"", ++number};
        frame.currentField.clear();
        title.clear();
        try {
            JsonValue item = card(*entry);
            frame.addItem(item);
            meta.title = title;
            frame.addSuccessEntry(meta);
        } catch (const std::exception&) {
            meta.title = title;
            frame.addFailedEntry(meta, frame.currentField);
        }
    }
}

KeePassXmlReader::DetachedHistory::DetachedHistory(xmldom::Node& entry)
    : entry_(entry), history_(entry.findOneByName("History")) {
    if (history_ == nullptr) {
        throw ImportFailure("entry without History");
    }
    entry_.removeChild(history_);
}

KeePassXmlReader::DetachedHistory::~DetachedHistory() { entry_.appendChild(history_); }

std::vector<xmldom::Node*> KeePassXmlReader::splitStrings(xmldom::Node& entry, std::string& title,
                                                          std::string& note) {
    std::vector<xmldom::Node*> strings = entry.findByName("String");
    std::ptrdiff_t titleAt = -1;
    std::ptrdiff_t notesAt = -1;
    int unnamed = 0;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        xmldom::Node* key = strings[i]->findOneByName("Key");
        if (key == nullptr) {
            throw ImportFailure("String without Key");
        }
        if (key->text == "Title") {
            titleAt = static_cast<std::ptrdiff_t>(i);
        } else if (key->text == "Notes") {
            notesAt = static_cast<std::ptrdiff_t>(i);
        } else if (key->text.empty()) {
            key->text = "Field " + std::to_string(++unnamed);
        }
    }

    std::string found = "No title";
    if (titleAt >= 0) {
        found = requiredText(*strings[static_cast<std::size_t>(titleAt)], "Value");
    }
    title = found;
    note = notesAt >= 0 ? requiredText(*strings[static_cast<std::size_t>(notesAt)], "Value") : "";

    std::vector<xmldom::Node*> others;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (static_cast<std::ptrdiff_t>(i) != titleAt && static_cast<std::ptrdiff_t>(i) != notesAt) {
            others.push_back(strings[i]);
        }
    }
    return others;
}

} // namespace Ovelin
