#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/ImportFrame.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// The run of an importer that reads one whole export document (JSON, XML, HTML or plain text)
// rather than CSV rows. It keeps the import document of ImportFrame and adds what these formats
// differ in: a unit of the export may turn into several items, the log entry may learn its title
// only while the unit converts, and some formats report no items at all when the run fails.
//
//   std::string MyFormat::Parse(const std::string& path, const std::string&) {
//       FormatRun run;
//       return run.run([&] {
//           ... read the export; anything thrown here ends the run with the failure document ...
//           for (each unit) run.unit({title, number}, [&] { run.currentField() = ...; return item; });
//           run.setFolders(folders.toRecords());
//       });
//   }
class FormatRun {
public:
    // What the failure document lists under "items".
    enum class ItemsOnFailure {
        SoFar, // the items converted before the failure
        None,  // an empty list, whatever was converted
    };

    explicit FormatRun(ItemsOnFailure onFailure = ItemsOnFailure::SoFar,
                       ImportFrame::Logs logs = ImportFrame::Logs::With);

    // Where the failure document goes (standard output unless a test says otherwise).
    void setOutput(std::ostream& out);

    // Runs the import: returns the finished document, or "" after a failure that escaped every
    // unit, whose failure document and a line break have then been written to the output.
    std::string run(const std::function<void()>& body);

    // One unit that converts to one item. The current field label is cleared first; a failure
    // while converting drops the item and logs the unit as failed with that label.
    void unit(const ItemMeta& meta, const std::function<JsonValue()>& convert);
    // One unit that converts to any number of items: all of them, or none when it fails.
    void unitOfMany(const ItemMeta& meta, const std::function<JsonArray()>& convert);
    // As unitOfMany, but the conversion may still change the log entry (for instance a title that
    // is only known once the unit has been read); the changed entry is logged, failed or not.
    void unitWithMeta(ItemMeta meta, const std::function<JsonArray(ItemMeta&)>& convert);

    // Appends an item outside any unit (formats that have no per-item recovery).
    void addItem(JsonValue item);

    // The label of the field being mapped; reported for a failed unit.
    std::string& currentField() { return frame_.currentField; }
    const std::string& currentField() const { return frame_.currentField; }

    void setFolders(JsonArray folders) { frame_.setFolders(std::move(folders)); }
    // When false, a finished document has no "folders" member.
    void setWriteFolders(bool write) { frame_.setWriteFolders(write); }

    std::size_t itemCount() const { return frame_.itemCount() + held_.size(); }
    std::int64_t failedItemCount() const { return frame_.failedItemCount(); }

    // The underlying document frame, for what this class does not cover.
    ImportFrame& frame() { return frame_; }

private:
    void append(JsonValue item);

    ImportFrame frame_;
    ItemsOnFailure onFailure_;
    ImportFrame::Logs logs_;
    // With ItemsOnFailure::None, items wait here until the run has read the whole export.
    std::vector<JsonValue> held_;
};

} // namespace Ovelin
