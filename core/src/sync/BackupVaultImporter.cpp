#include "sync/BackupVaultImporter.h"

#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/Keyfile.h"
#include "commands/items/ItemCommandServices.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "sync/Synchronizer.h"
#include "utils/FileUtils.h"
#include "vault/AttachmentManager.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultLog.h"

namespace Ovelin {

namespace {

constexpr const char* kContext = "Ovelin::VaultProcessor::processImportDataIntoExistingVault";
constexpr std::uint64_t kChangedTables = 7;
constexpr std::uint64_t kAttachmentFilesChanged = 0x20;

std::string optionalText(const nlohmann::json& data, const char* key) {
    auto found = data.find(key);
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A vault uuid names a folder: it must stay one path element.
bool isFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

std::string attachmentFile(const std::string& folder, const std::string& uuid) {
    return folder + uuid + ".ovelinattach";
}

// The files copied into the target's folder; removed again unless kept.
class CopiedFiles {
public:
    ~CopiedFiles() {
        if (m_keep)
            return;
        for (const std::string& path : m_paths)
            FileUtils::deleteFile(path);
    }
    void add(const std::string& path) { m_paths.push_back(path); }
    bool empty() const { return m_paths.empty(); }
    void keep() { m_keep = true; }

private:
    std::vector<std::string> m_paths;
    bool m_keep = false;
};

} // namespace

nlohmann::json BackupVaultImporter::importIntoExistingVault(const nlohmann::json& data,
                                                            std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string backupTempPath = optionalText(data, "backup_temp_path");
    const std::string backupVaultUuid = optionalText(data, "backup_vault_uuid");
    const KeyfileReadResult keyFile = keyfileFromCommandData(data);
    if (keyFile.code != 0)
        return makeErrorResponse("Error in Keyfile.", keyFile.code);

    TeamManager& teams = Core::instance().teamManager();
    std::shared_ptr<Vault> target = teams.getVault(vaultUuid, teamId);
    if (!target || !target->isOpen())
        return makeErrorResponse("Can't access vault", 0);
    if (!isFolderName(backupVaultUuid))
        return makeErrorResponse("Vault result is Invalid.", static_cast<int>(VaultOpenResult::FileMissing));

    // The backup vault, unlocked in its own folder.
    const std::string backupFolder = backupTempPath + backupVaultUuid + "/";
    VaultParams backupParams(backupVaultUuid, teamId);
    backupParams.fileName = VaultIds::kDefaultFileName;
    backupParams.folder = backupFolder;
    auto backup = std::make_shared<Vault>(backupParams);
    const VaultOpenResult opened =
        backup->unlockWithPassword(secret ? *secret : secure_string(), keyFile.key.get());
    switch (opened) {
    case VaultOpenResult::Opened:
        break;
    case VaultOpenResult::OpenFailed:
        return makeErrorResponse("Icorrect password", -991);
    case VaultOpenResult::NewerVersion:
        return makeErrorResponse("DB is advanced", -977);
    default:
        vaultDebug(kContext, "Vault result is Invalid.");
        return makeErrorResponse("Vault result is Invalid.", static_cast<int>(opened));
    }
    // A damaged backup would merge whatever rows still read and be reported
    // as imported: it is refused before anything is copied.
    if (backup->checkIntegrity() != 2) {
        vaultDebug(kContext, "the backup vault failed its integrity check");
        return makeErrorResponse("The backup vault is damaged.", 0);
    }
    // A business team's vault is rated with the current strength rules
    // before its fields reach the target.
    if (backup->getKind() == VaultKind::TeamPrimary || backup->getKind() == VaultKind::TeamSecondary) {
        SecurityInspector inspector(backup.get());
        const bool rated = inspector.recalculatePasswordsStrength();
        // ...and checked against the organisation's password rules.
        inspector.updateNonComplianceForAllItems(*backup);
        vaultDebug("processImportDataIntoExistingVault", "recalculatePasswordsStrength:", rated ? "1" : "0");
    }
    const std::vector<std::string> externalAttachments =
        backup->attachmentManager() ? backup->attachmentManager()->getAllExternalAttachmentUUIDs()
                                    : std::vector<std::string>();

    // The working copy: the target's database and meta file in the temporary
    // folder, copied while no write can run on the target.
    const std::string workingFolder = Config::instance().getTempPath() + "copiedVault/";
    FileUtils::deleteDirectory(workingFolder);
    bool copiedTarget = false;
    if (FileUtils::createDirectories(workingFolder))
        target->executeRead([&](sqlite3*) { copiedTarget = target->copyFilesTo(workingFolder); });
    if (!copiedTarget)
        return makeErrorResponse("Can't open vault", 0);

    std::shared_ptr<Vault> primary = teams.getPrimaryVault(teamId);
    if (!primary)
        return makeErrorResponse("Primary vault is not accessible", 0);
    std::unique_ptr<SecureMemory::ByteArray> key;
    if (primary->vaultInfoStore())
        key = primary->vaultInfoStore()->getDerivedKeyForVault(vaultUuid);
    if (!key || !key->hasBytes())
        key = target->storedDerivedKey();
    VaultParams workingParams(vaultUuid, teamId);
    workingParams.fileName = VaultIds::kDefaultFileName;
    workingParams.folder = workingFolder;
    auto working = std::make_shared<Vault>(workingParams);
    if (!key || working->open(*key) != VaultOpenResult::Opened)
        return makeErrorResponse("Can't open vault", 0);

    // Files first: a row never arrives without its file.
    CopiedFiles copied;
    for (const std::string& uuid : externalAttachments) {
        if (!VaultHelper::isCanonicalUuid(uuid))
            continue;
        const std::string source = attachmentFile(backupFolder, uuid);
        const std::string destination = attachmentFile(target->getFolder(), uuid);
        if (!FileUtils::fileExists(source) || FileUtils::fileExists(destination))
            continue;
        if (!FileUtils::copyFile(source, destination, false, false)) {
            vaultDebug(kContext, "an attachment file could not be copied:", uuid);
            if (FileUtils::fileExists(destination))
                FileUtils::deleteFile(destination);
            return nlohmann::json{{"success", false}};
        }
        copied.add(destination);
    }

    const std::string record = Synchronizer(working, backup, workingFolder).sync();
    const nlohmann::json result = nlohmann::json::parse(record, nullptr, false);
    const int code = result.is_object() && result.contains("real_sync_result") &&
                             result["real_sync_result"].is_number_integer()
                         ? result["real_sync_result"].get<int>()
                         : -1;
    // Any failed step means the merged copy is not the union of the two
    // vaults; it is not swapped in.
    if (code < 0 || (code & Synchronizer::kFailed) != 0)
        return makeErrorResponse("Sync Failed", 0);
    const std::string vaultName = working->getName();
    working->close();
    backup->close();

    if (!target->replaceDatabaseFile(workingFolder)) {
        vaultDebug(kContext, "Error while uploading to local.");
        return makeErrorResponse("Error while uploading to local.", 0);
    }
    copied.keep();
    const std::uint64_t mask = kChangedTables | (copied.empty() ? 0 : kAttachmentFilesChanged);
    target->setDirty(mask, true);
    ItemCommandServices::scheduleSync(vaultUuid, teamId, 5);
    NotificationManager::instance().notify("reload", "master", "{}", vaultUuid, teamId);
    EventManager::instance().logVaultEvent(
        "imported", teamId,
        {{"vault_uuid", vaultUuid},
         {"pwd_manager_name", optionalText(data, "import_export_pwd_manager_name")},
         {"import_file_type", optionalText(data, "import_export_file_type")}},
        {{"vault_name", vaultName}}, false);
    return nlohmann::json{{"success", true}};
}

} // namespace Ovelin
