#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/JsonValue.h"

namespace Ovelin {

// One entry of importLogs.itemMetaList.
struct ItemMeta {
    JsonValue title = "";
    std::int64_t itemNumber = 0;
    bool hasTitle = true; // a few formats leave the title out
};

// The skeleton every format's Parse follows: the whole-import guard, the per-item guard, the item
// log and the assembly of the import document.
//
//   std::string MyFormat::Parse(const std::string& path, const std::string& cardType) {
//       ImportFrame frame;                       // with import logs
//       return frame.run([&] {
//           ... read the file; throw on failures that end the import ...
//           frame.setFolders(folderTable.toRecords());
//           for (each row) frame.item({title, number}, [&] { frame.currentField = ...; return item; });
//       });
//   }
//
// run() returns the serialised document; after a failure that escapes every per-item guard it
// writes the failure document and a line break to the output itself and returns "".
class ImportFrame {
public:
    enum class Logs { With, Without };
    explicit ImportFrame(Logs logs = Logs::With);
    // Where the failure document goes (standard output unless a test says otherwise).
    void setOutput(std::ostream& out) { out_ = &out; }

    std::string run(const std::function<void()>& body);

    // Per-item guard: clears currentField and builds the item. On success the item and a successful
    // log entry are appended; if the build throws, the item is dropped and a failed entry naming
    // currentField is logged instead. Without logs, the failure is not caught.
    void item(const ItemMeta& meta, const std::function<JsonValue()>& build);
    // Appends an item outside any guard.
    void addItem(const JsonValue& item);
    // Logs a failed entry for a record that produced no item.
    void addFailedEntry(const ItemMeta& meta, const std::string& fields);
    void addSuccessEntry(const ItemMeta& meta);

    void setFolders(JsonArray folders) { folders_ = std::move(folders); }
    // When false, a finished document has no "folders" member.
    void setWriteFolders(bool write) { writeFolders_ = write; }
    // Extra top-level members of a finished document.
    JsonObject& extraMembers() { return extra_; }

    std::size_t itemCount() const { return itemCount_; }
    // Room for the items of an input of that size, reserved up front: pages never written cost no
    // memory, and the item text is never copied while it grows.
    void expectInputSize(std::uintmax_t bytes);
    std::int64_t failedItemCount() const { return failed_; }

    // The name of the field being handled; copied into a failed log entry.
    std::string currentField;

    // The finished document; takes the items over, so it is called once, at the end.
    std::string finishedDocument();
    std::string failureDocument(const std::exception& failure);

private:
    // Writes the object's members in byte order with "items" (the serialised items) in its place.
    void writeWithItems(const JsonObject& members, std::string& out, bool consumeItems);
    Logs logs_;
    std::ostream* out_;
    // Items and log entries are kept serialised and comma-separated: a large import then holds
    // little more than its output.
    std::string itemsText_;
    std::size_t itemCount_ = 0;
    std::string metaText_;
    std::size_t metaCount_ = 0;
    std::int64_t failed_ = 0;
    JsonArray folders_;
    bool writeFolders_ = true;
    JsonObject extra_;
};

} // namespace Ovelin
