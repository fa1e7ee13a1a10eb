#include "framework/FolderTable.h"

#include <uuid/uuid.h>

namespace Ovelin {

const FolderTable::Entry* FolderTable::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

const FolderTable::Entry& FolderTable::add(std::string name, std::string uuid, std::string puid) {
    auto it = index_.find(name);
    if (it != index_.end())
        return entries_[it->second];
    index_.emplace(name, entries_.size());
    entries_.push_back(Entry{std::move(name), std::move(uuid), std::move(puid)});
    return entries_.back();
}

JsonArray FolderTable::toRecords() const {
    JsonArray out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) {
        JsonObject rec;
        rec["title"] = e.name;
        rec["parent_uuid"] = e.puid;
        rec["uuid"] = e.uuid;
        out.emplace_back(std::move(rec));
    }
    return out;
}

namespace utils {

std::string NewUuid() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

} // namespace utils

} // namespace Ovelin
