#include "share/ShareServices.h"

#include "commands/CommandRouter.h"
#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"
#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"
#include "share/ShareProcessor.h"

#include <mutex>
#include <shared_mutex>

namespace Ovelin {

namespace {

std::shared_mutex& hooksLock() {
    static std::shared_mutex lock;
    return lock;
}

ShareHooks& table() {
    static ShareHooks hooks;
    return hooks;
}

nlohmann::json unavailable() {
    return makeErrorResponse("Share cards are not available.", 0);
}

} // namespace

ShareHooks ShareServices::hooks() {
    std::shared_lock lock(hooksLock());
    return table();
}

void ShareServices::install(ShareHooks hooks) {
    std::unique_lock lock(hooksLock());
    table() = std::move(hooks);
}

nlohmann::json ShareServices::generateShareCard(const nlohmann::json& options, const std::string& passphrase,
                                                bool qrCode) {
    const ShareHooks h = hooks();
    const auto& generate = qrCode ? h.generateQRShareCard : h.generateShareCard;
    return generate ? generate(options, passphrase) : unavailable();
}

nlohmann::json ShareServices::getShareFromFile(const std::string& path, const secure_string& passphrase) {
    const ShareHooks h = hooks();
    return h.getShareFromFile ? h.getShareFromFile(path, passphrase) : unavailable();
}

nlohmann::json ShareServices::getShareFromLink(const std::string& link, const secure_string& passphrase) {
    const ShareHooks h = hooks();
    return h.getShareFromLink ? h.getShareFromLink(link, passphrase) : unavailable();
}

bool ShareServices::importShareFromFile(const std::string& path, const nlohmann::json& options, Vault& vault,
                                        const secure_string& passphrase) {
    const ShareHooks h = hooks();
    return h.importShareFromFile && h.importShareFromFile(path, options, vault, passphrase);
}

bool ShareServices::importShareFromLink(const std::string& link, const nlohmann::json& options, Vault& vault,
                                        const secure_string& passphrase) {
    const ShareHooks h = hooks();
    return h.importShareFromLink && h.importShareFromLink(link, options, vault, passphrase);
}

bool ShareServices::importShareFromQRCode(const std::string& text, const nlohmann::json& options,
                                          Vault& vault, const secure_string& passphrase) {
    const ShareHooks h = hooks();
    return h.importShareFromQRCode && h.importShareFromQRCode(text, options, vault, passphrase);
}

bool ShareServices::importJsonData2Vault(const nlohmann::json& importData, Vault& vault,
                                         const std::string& folderName) {
    const ShareHooks h = hooks();
    return h.importJsonData2Vault && h.importJsonData2Vault(importData, vault, folderName);
}

void ShareServices::logSharingEvent(const std::string& name, const std::string& teamId,
                                    const nlohmann::json& data, const nlohmann::json& secureData) {
    const ShareHooks h = hooks();
    if (h.logSharingEvent)
        h.logSharingEvent(name, teamId, data, secureData);
}

void ShareServices::logVaultEvent(const std::string& name, const std::string& teamId,
                                  const nlohmann::json& data, const nlohmann::json& secureData) {
    const ShareHooks h = hooks();
    if (h.logVaultEvent)
        h.logVaultEvent(name, teamId, data, secureData);
}

void ShareServices::logUsageEvent(const std::string& name, const nlohmann::json& data) {
    const ShareHooks h = hooks();
    if (h.logUsageEvent)
        h.logUsageEvent(name, data);
}

void ShareServices::logItemsCount() {
    const ShareHooks h = hooks();
    if (h.logItemsCount)
        h.logItemsCount();
}

void ShareServices::scheduleSync(const std::string& vaultUuid, const std::string& teamId, int seconds) {
    const ShareHooks h = hooks();
    if (h.scheduleSync)
        h.scheduleSync(vaultUuid, teamId, seconds);
}

void installShareServices(Core& core) {
    core.commandRouter().setProcessor("sharing", [](const std::string& action, const nlohmann::json& data) {
        return ShareProcessor::processCommand(action, data);
    });
    core.commandRouter().setShareCardHandler([](const std::string& commandText) {
        return nlohmann::json::parse(ShareProcessor::processShare(commandText));
    });

    ShareHooks h = ShareServices::hooks();
    h.logSharingEvent = [](const std::string& name, const std::string& teamId, const nlohmann::json& data,
                           const nlohmann::json& secureData) {
        EventManager::instance().logSharingEvent(name, teamId, data, secureData, false);
    };
    h.logVaultEvent = [](const std::string& name, const std::string& teamId, const nlohmann::json& data,
                         const nlohmann::json& secureData) {
        EventManager::instance().logVaultEvent(name, teamId, data, secureData, false);
    };
    h.logUsageEvent = [](const std::string& name, const nlohmann::json& data) {
        AnalyticsManager::instance().logAnalyticsEventNow(name, data);
    };
    h.logItemsCount = [] { AnalyticsEvents::logItemsCount(); };
    h.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId, int seconds) {
        ItemCommandServices::scheduleSync(vaultUuid, teamId, seconds);
    };
    ShareServices::install(std::move(h));
}

} // namespace Ovelin
