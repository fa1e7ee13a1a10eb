#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Ovelin {

enum class CustomIconType : int { ItemIcon = 0, VaultIcon = 1 };

// Custom icons of one vault (custom_icon), written on demand as
// <temp folder><uuid>.png for the user interface. Only canonical uuids ever
// become file names; rows with any other uuid have no file.
class IconManager : public IVaultManager {
public:
    explicit IconManager(Vault* owner) : IVaultManager(owner) {}

    bool createTables();
    bool addOrUpdateCustomIconData(const std::string& uuid,
                                   const std::unique_ptr<SecureMemory::ByteArray>& data, CustomIconType type,
                                   std::uint64_t updatedAt);
    bool deleteIconData(const std::string& uuid);
    bool deleteAllIcons();
    std::vector<std::tuple<std::string, std::string, std::int64_t>> getAllCustomIcons(CustomIconType type);
    std::vector<std::string> getCustomIconUUIDs();
    std::unique_ptr<SecureMemory::ByteArray> getIconDataForUUID(const std::string& uuid);
    std::string getCustomIconFilePath(const std::string& uuid);
    std::vector<std::string> getMissingCustomIconUUIDs();

    static std::string getFaviconFilePath(const std::string& domain);
    static bool loadLegacyIcons(const std::string& path);
    static std::string getLegacyIconName(std::int32_t id);
    static std::string iconForLegacyId(std::int32_t id) { return getLegacyIconName(id); }
    // Empty for a uuid that may not name a file.
    static std::string iconFilePath(const std::string& uuid);

    std::string lastError;
};

} // namespace Ovelin
