#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/JsonValue.h"

namespace Ovelin {

// Folder name -> {uuid, puid}, remembering the order in which entries were created; every walk
// goes in that order.
class FolderTable {
public:
    struct Entry {
        std::string name;
        std::string uuid;
        std::string puid; // uuid of the parent, "" for a top folder
    };

    const Entry* find(std::string_view name) const;
    // Adds the entry unless the name is there already; returns the entry of the name.
    const Entry& add(std::string name, std::string uuid, std::string puid);
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    // Folder records of the import document, in creation order:
    // [{"title": name, "parent_uuid": puid, "uuid": uuid}, ...].
    JsonArray toRecords() const;

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

namespace utils {
// A random version-4 UUID in canonical lower-case form.
std::string NewUuid();
} // namespace utils

} // namespace Ovelin
