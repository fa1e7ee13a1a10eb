#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// One attachment of an item. The bytes never live here: they travel beside the
// record as a SecureMemory::ByteArray.
class Attachment {
public:
    Attachment() = default;
    Attachment(std::string uuid, std::string itemUuid, std::string name, std::int32_t size, std::string mime,
               std::int64_t updatedAt, std::int64_t createdAt, std::int32_t deleted, std::int32_t orde,
               std::int32_t internal)
        : uuid(std::move(uuid)), item_uuid(std::move(itemUuid)), name(std::move(name)), size(size),
          mime(std::move(mime)), updated_at(updatedAt), created_at(createdAt), deleted(deleted),
          internal(internal), orde(orde) {}

    std::string uuid;
    std::string item_uuid;
    std::string name;
    std::int32_t size = 0;
    std::string mime;
    std::int64_t updated_at = 0;
    std::int64_t created_at = 0;
    std::int32_t deleted = 0;
    std::int32_t internal = 1;
    std::int32_t orde = 0;
};

} // namespace Ovelin
