#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace Ovelin {

class Core;
class Vault;

// What the sharing and import/export commands need from their neighbours:
// the share-card module (building, reading and adding share cards), the
// importer that stores an importer program's result, and the audit and usage
// event logs. The event members are bound to the core's own managers by
// installShareServices; the share-card and importer members are bound by the
// modules that provide them. A share-card or importer member that nobody has
// bound answers with a failure, never with a success.
struct ShareHooks {
    // (share options, passphrase as it arrived) -> the generator's reply.
    std::function<nlohmann::json(const nlohmann::json& options, const std::string& passphrase)>
        generateShareCard;
    std::function<nlohmann::json(const nlohmann::json& options, const std::string& passphrase)>
        generateQRShareCard;
    // (file path or link, passphrase) -> the reader's reply.
    std::function<nlohmann::json(const std::string& path, const secure_string& passphrase)> getShareFromFile;
    std::function<nlohmann::json(const std::string& link, const secure_string& passphrase)> getShareFromLink;
    // (file path, link or QR text; per-item options; vault; passphrase) -> all added.
    using ImportShare = std::function<bool(const std::string& source, const nlohmann::json& options,
                                           Vault& vault, const secure_string& passphrase)>;
    ImportShare importShareFromFile;
    ImportShare importShareFromLink;
    ImportShare importShareFromQRCode;
    // (importer result, vault, folder name) -> stored.
    std::function<bool(const nlohmann::json& importData, Vault& vault, const std::string& folderName)>
        importJsonData2Vault;

    using LogEvent = std::function<void(const std::string& name, const std::string& teamId,
                                        const nlohmann::json& data, const nlohmann::json& secureData)>;
    LogEvent logSharingEvent;
    LogEvent logVaultEvent;
    std::function<void(const std::string& name, const nlohmann::json& data)> logUsageEvent;
    std::function<void()> logItemsCount;
    std::function<void(const std::string& vaultUuid, const std::string& teamId, int seconds)> scheduleSync;
};

class ShareServices {
public:
    ShareServices() = delete;

    // A copy of the current table; change it and install it back.
    static ShareHooks hooks();
    static void install(ShareHooks hooks);

    // The calls below go through the table; unbound members fail safely.
    static nlohmann::json generateShareCard(const nlohmann::json& options, const std::string& passphrase,
                                            bool qrCode);
    static nlohmann::json getShareFromFile(const std::string& path, const secure_string& passphrase);
    static nlohmann::json getShareFromLink(const std::string& link, const secure_string& passphrase);
    static bool importShareFromFile(const std::string& path, const nlohmann::json& options, Vault& vault,
                                    const secure_string& passphrase);
    static bool importShareFromLink(const std::string& link, const nlohmann::json& options, Vault& vault,
                                    const secure_string& passphrase);
    static bool importShareFromQRCode(const std::string& text, const nlohmann::json& options, Vault& vault,
                                      const secure_string& passphrase);
    static bool importJsonData2Vault(const nlohmann::json& importData, Vault& vault,
                                     const std::string& folderName);
    static void logSharingEvent(const std::string& name, const std::string& teamId,
                                const nlohmann::json& data, const nlohmann::json& secureData);
    static void logVaultEvent(const std::string& name, const std::string& teamId, const nlohmann::json& data,
                              const nlohmann::json& secureData);
    static void logUsageEvent(const std::string& name, const nlohmann::json& data);
    static void logItemsCount();
    static void scheduleSync(const std::string& vaultUuid, const std::string& teamId, int seconds);
};

// Binds the "sharing" command type and the share-card entry of the dispatcher
// and the event members of the table; called once where the core root starts
// its services.
void installShareServices(Core& core);

} // namespace Ovelin
