#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;

// Commands of type "icon": custom icons of items, templates and vaults (kept
// per vault, shown from image files in the temporary folder) and the website
// icons of items. Icon uuids name files, so only canonical uuids are taken.
class IconProcessor {
public:
    IconProcessor() = delete;

    static void processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data);

    // Images saved from files must be smaller than this.
    static constexpr std::int64_t kMaxIconBytes = 100000;
    static constexpr std::int32_t kOversizedIconCode = -987;

private:
    using VaultList = std::vector<std::shared_ptr<Vault>>;
    static nlohmann::json processGetAllCustomIcons(const VaultList& vaults, const nlohmann::json& data);
    static nlohmann::json processGetIcon(const VaultList& vaults, const nlohmann::json& data);
    static nlohmann::json processSaveIcon(const VaultList& vaults, const nlohmann::json& data);
    static nlohmann::json processDeleteIcon(const nlohmann::json& data);
    static nlohmann::json processGetFavUrlForDomain(const nlohmann::json& data);
    static nlohmann::json processCopyIconVault(const nlohmann::json& data);
    static nlohmann::json processGetIconBase64(const VaultList& vaults, const nlohmann::json& data);
    static nlohmann::json createIconWithBase64Data(nlohmann::json data);
};

} // namespace Ovelin
