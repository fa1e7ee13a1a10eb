#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// One folder (shown as a tag). Folders form a tree through parent_uuid; a root
// has an empty parent.
class Folder {
public:
    Folder() = default;
    Folder(std::string uuid, std::string title, std::string parentUuid, std::string icon,
           std::uint64_t updatedAt, bool deleted)
        : uuid(std::move(uuid)), title(std::move(title)), parent_uuid(std::move(parentUuid)),
          icon(std::move(icon)), deleted(deleted), updated_at(updatedAt) {}

    nlohmann::json& toJson(nlohmann::json& out) const {
        out = nlohmann::json::object();
        out["title"] = title;
        out["parent_uuid"] = parent_uuid;
        out["icon"] = icon;
        out["updated_at"] = updated_at;
        out["uuid"] = uuid;
        out["vault_uuid"] = vault_uuid;
        out["team_id"] = team_id;
        return out;
    }

    std::string uuid;
    std::string title;
    std::string parent_uuid;
    std::string icon;
    bool deleted = false;
    std::uint64_t updated_at = 0;
    std::string titlePath;
    std::string vault_uuid;
    std::string team_id;
};

} // namespace Ovelin
