// The check of a Google Workspace team for a private copy of the team's
// primary vault that is still being synchronised into the user's own
// app-data space: the sync worker runs it after every good round and alerts
// the user interface when that copy changed since it was last seen.
#include "sync/SyncWorker.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "sync/OvelinDBFileHandler.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <exception>

namespace Ovelin {

namespace {

constexpr const char* kChecksumKey = "last_md5checksum_for_appdata_vault";
constexpr const char* kSyncFile = "/vault.ovelindbsync";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool hasErrorCode(const nlohmann::json& value) {
    return value.is_object() && value.contains("error_code");
}

std::string storedChecksum(Vault& vault) {
    VaultSettings* settings = vault.vaultSettings();
    if (!settings)
        return {};
    auto value = settings->getStringForKey(kChecksumKey, vault.getUuid());
    return value ? std::string(value->c_str()) : std::string();
}

void storeChecksum(Vault& vault, const std::string& checksum) {
    if (VaultSettings* settings = vault.vaultSettings())
        settings->setStringForKey(kChecksumKey, std::make_unique<secure_string>(checksum.c_str()),
                                  vault.getUuid());
}

// The private copy's meta, read from a download into a folder of its own;
// null when any step fails.
nlohmann::json downloadPrivateCopyMeta(const nlohmann::json& userInfo) {
    const std::string folder = Config::instance().getTempPath() + generateUuid() + "restore/";
    if (Config::instance().getTempPath().empty() || !FileUtils::createDirectories(folder))
        return nullptr;
    nlohmann::json meta;
    {
        OvelinDBFileHandler handler(folder, getCloudNameForRemoteID(RemoteID::GoogleDriveTeam));
        nlohmann::json ownDrive = userInfo;
        ownDrive["cloud_id"] = RemoteID::GoogleDrive;
        std::unique_ptr<IRemoteAdaptor> adaptor = SyncUtils::createRemote(ownDrive, false);
        const nlohmann::json fileMeta =
            nlohmann::json::parse(adaptor->getFileMeta(kSyncFile), nullptr, false);
        if (!hasErrorCode(fileMeta)) {
            const nlohmann::json download =
                nlohmann::json::parse(adaptor->download(kSyncFile, handler.syncFilePath()), nullptr, false);
            if (!download.is_discarded() && !hasErrorCode(download) && handler.split())
                meta = FileUtils::readJSONFromFilePath(handler.dbAndMetaFilePaths().second);
        }
    }
    // Only the meta is wanted: the downloaded vault does not stay in the
    // temporary folder.
    FileUtils::deleteDirectory(folder);
    return meta;
}

} // namespace

void SyncWorker::checkPrivateVaultCopy() {
    if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED ||
        cloudType() != RemoteID::GoogleDriveTeam || vaultUuid != VaultIds::kTeamPrimary)
        return;
    try {
        const nlohmann::json info =
            JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(vaultUuid, teamId));
        if (!info.is_object() || !info.contains("has_appdata_access"))
            return;
        // A malformed record is the caller's type error: "type must be boolean".
        const bool access = info["has_appdata_access"].get<bool>();
        if (access && !AccountStatus::useAppConfigurationDataForPrimaryVault())
            m_texts.push_back(runAsync(
                &SyncWorker::checkAppDataVaultCopy,
                [this](const std::string& text) { handleAppDataVaultCheck(text); }, std::string()));
    } catch (const std::exception& e) {
        // Raised at the end of a good round: it must not undo that round.
        logDebug("Ovelin::SyncWorker::checkPrivateVaultCopy", e.what());
    }
}

std::string SyncWorker::checkAppDataVaultCopy(std::string) {
    nlohmann::json result = {{"notification_required", false}};
    try {
        IRemoteAdaptor* adaptor = cloudWorker->remote();
        if (!adaptor)
            return result.dump();
        const nlohmann::json answer =
            nlohmann::json::parse(adaptor->checkIfVaultExistsInAppDataSpace(kSyncFile), nullptr, false);
        const auto exists =
            answer.is_object() ? answer.find("is_vault_exists_in_app_data_folder") : answer.end();
        if (!answer.is_object() || exists == answer.end() || !exists->is_boolean() || !exists->get<bool>())
            return result.dump();
        auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
        if (!vault || !vault->isOpen())
            return result.dump();
        const auto found = answer.find("md5Checksum");
        const std::string checksum =
            found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
        const std::string stored = storedChecksum(*vault);
        if (stored.empty()) {
            // The first private copy seen is only remembered.
            storeChecksum(*vault, checksum);
            return result.dump();
        }
        if (stored == checksum)
            return result.dump();
        const nlohmann::json info =
            JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(vaultUuid, teamId));
        const nlohmann::json meta = downloadPrivateCopyMeta(info);
        if (meta.is_null())
            return result.dump();
        result["vault_meta_json"] = meta;
        result["latest_md5Checksum"] = checksum;
        result["notification_required"] = true;
    } catch (const std::exception& e) {
        logDebug("Ovelin::SyncWorker::checkAppDataVaultCopy", e.what());
        result = {{"notification_required", false}};
    }
    return result.dump();
}

void SyncWorker::handleAppDataVaultCheck(const std::string& text) {
    const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (!result.is_object() || !result.value("notification_required", false))
        return;
    auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen())
        return;
    const auto meta = result.find("vault_meta_json");
    const std::string data = meta != result.end() && !meta->is_null() ? meta->dump() : std::string("{}");
    NotificationManager::instance().notify("private_vault_syncing_to_appdata_error", "alert", data, vaultUuid,
                                           teamId);
    const auto checksum = result.find("latest_md5Checksum");
    storeChecksum(*vault, checksum != result.end() && checksum->is_string() ? checksum->get<std::string>()
                                                                            : std::string());
}

} // namespace Ovelin
