#include "framework/ImportFrame.h"

#include <algorithm>
#include <iostream>

#include "framework/ImportFailure.h"
#include "framework/JsonWriter.h"

namespace Ovelin {

namespace {

JsonValue metaEntry(const ItemMeta& meta, bool success, const std::string* fields) {
    JsonObject e;
    e["success"] = success;
    if (meta.hasTitle)
        e["title"] = meta.title;
    e["itemNumber"] = meta.itemNumber;
    if (fields)
        e["fields"] = *fields;
    return JsonValue(std::move(e));
}

} // namespace

ImportFrame::ImportFrame(Logs logs) : logs_(logs), out_(&std::cout) {}

std::string ImportFrame::run(const std::function<void()>& body) {
    try {
        body();
        return finishedDocument();
    } catch (const std::exception& e) {
        std::string doc = failureDocument(e);
        doc += '\n';
        out_->write(doc.data(), static_cast<std::streamsize>(doc.size()));
        out_->flush();
        return {};
    }
}

void ImportFrame::item(const ItemMeta& meta, const std::function<JsonValue()>& build) {
    currentField.clear();
    if (logs_ == Logs::Without) {
        addItem(build());
        return;
    }
    try {
        JsonValue built = build();
        addItem(built);
        addSuccessEntry(meta);
    } catch (const std::exception&) {
        addFailedEntry(meta, currentField);
    }
}

void ImportFrame::expectInputSize(std::uintmax_t bytes) {
    constexpr std::uintmax_t kMax = std::uintmax_t(1) << 32;
    if (bytes == static_cast<std::uintmax_t>(-1) || bytes > kMax)
        return;
    itemsText_.reserve(static_cast<std::size_t>(std::min(bytes * 4 + 4096, kMax)));
}

void ImportFrame::addItem(const JsonValue& item) {
    if (itemCount_++)
        itemsText_ += ',';
    JsonWriter::write(item, itemsText_);
}

void ImportFrame::addFailedEntry(const ItemMeta& meta, const std::string& fields) {
    if (metaCount_++)
        metaText_ += ',';
    JsonWriter::write(metaEntry(meta, false, &fields), metaText_);
    ++failed_;
}

void ImportFrame::addSuccessEntry(const ItemMeta& meta) {
    if (metaCount_++)
        metaText_ += ',';
    JsonWriter::write(metaEntry(meta, true, nullptr), metaText_);
}

void ImportFrame::writeWithItems(const JsonObject& members, std::string& out, bool consumeItems) {
    // Everything before "items" is written into a prefix that is then put in front of the item
    // text in place, so the items are not copied into a second buffer.
    std::string prefix = "{";
    std::string suffix;
    bool first = true;
    bool itemsDone = false;
    auto key = [&](std::string& to, std::string_view k) {
        if (!first)
            to += ',';
        first = false;
        JsonWriter::writeString(k, to);
        to += ':';
    };
    for (const auto& [k, v] : members) {
        if (!itemsDone && k > "items") {
            key(prefix, "items");
            prefix += '[';
            itemsDone = true;
        }
        std::string& to = itemsDone ? suffix : prefix;
        key(to, k);
        JsonWriter::write(v, to);
    }
    if (!itemsDone) {
        key(prefix, "items");
        prefix += '[';
    }
    if (consumeItems) {
        out = std::move(itemsText_);
        itemsText_.clear();
        out.reserve(out.size() + prefix.size() + suffix.size() + 2);
        out.insert(0, prefix);
    } else {
        out = prefix + itemsText_;
    }
    out += ']';
    out += suffix;
    out += '}';
}

std::string ImportFrame::finishedDocument() {
    JsonObject doc = extra_;
    doc["error"] = false;
    if (logs_ == Logs::With) {
        JsonObject logs;
        logs["itemMetaList"] = metaCount_ == 0 ? JsonValue() : JsonValue(JsonRaw{"[" + metaText_ + "]"});
        logs["failedItemCount"] = failed_;
        doc["importLogs"] = std::move(logs);
    }
    if (writeFolders_)
        doc["folders"] = folders_;
    std::string out;
    writeWithItems(doc, out, true);
    return out;
}

std::string ImportFrame::failureDocument(const std::exception& failure) {
    JsonObject doc;
    doc["error"] = true;
    doc["message"] = failureMessage(failure);
    doc["details"] = failureDetails(failure);
    doc["folders"] = JsonValue::array();
    std::string out;
    writeWithItems(doc, out, false);
    return out;
}

} // namespace Ovelin
