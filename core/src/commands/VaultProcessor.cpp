#include "commands/VaultProcessor.h"

#include "audit/IdenticalPasswords.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/VaultKeyProcessor.h"
#include "commands/entities/Keyfile.h"
#include "commands/items/ItemProcessor.h"
#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "events/EventManager.h"
#include "alerts/AlertManager.h"
#include "security/AccountStatus.h"
#include "favicon/FaviconController.h"
#include "pwn/PwnCheckerController.h"
#include "websecurity/WebsiteSecurityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "foundation/MasterPasswordReminder.h"
#include "hub/HubServices.h"
#include "hub/LockedVault.h"
#include "hub/LockedVaultsManager.h"
#include "hub/MetaUpdateTracker.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "hub/RecoveryHandler.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/BackupVaultImporter.h"
#include "sync/CloudCommandProcessor.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/IconManager.h"
#include "audit/SecurityInspector.h"
#include "foundation/Config.h"
#include "security/Crypto.h"
#include "vault/LogsManager.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultManager.h"
#include "vault/legacy/Keychain.h"
#include "vault/legacy/Keychain2Vault.h"

namespace Ovelin {

namespace {

TeamManager& teams() {
    return Core::instance().teamManager();
}

NotificationManager& notifications() {
    return NotificationManager::instance();
}

// The restore folder holds the downloaded copy's sync state (the revision it came from): it becomes the
// vault's sync working folder, so the first round starts from that copy instead of downloading it
// again. The vault itself is already in place; a failed copy only costs that download, so it is logged
// and the restore goes on.
void adoptRestoredSyncState(const std::string& restorePath, const std::string& target, const std::string& teamId) {
    const std::string syncFolder = Config::instance().getSyncFolderPath(target, teamId);
    bool moved = !syncFolder.empty();
    if (moved) {
        FileUtils::createDirectory(syncFolder, true);
        moved = FileUtils::deleteDirectoryContents(syncFolder) &&
                FileUtils::copyDirectory(restorePath, syncFolder.back() == '/' ? syncFolder : syncFolder + "/");
    }
    if (!moved && Logger::isLevelEnabled(LogLevel::Warning))
        LogMessage(LogLevel::Warning, "Ovelin::VaultProcessor::validateAndRestoreVault")
            .append("the restored vault's sync state could not be kept; its first sync starts from the cloud");
    FileUtils::deleteDirectory(restorePath);
}

// A restored business vault is rated with the current strength rules; a vault whose icon is neither a
// stock icon nor a custom icon that can be shown gets a stock icon.
void finishRestoredVault(const std::shared_ptr<Vault>& vault) {
    if (!vault)
        return;
    if (vault->getKind() == VaultKind::TeamPrimary || vault->getKind() == VaultKind::TeamSecondary)
        SecurityInspector(vault.get()).recalculatePasswordsStrength();
    const std::string icon = vault->getIcon();
    const bool stock = StringUtils::startsWith(icon, "vault/", true);
    IconManager* icons = vault->iconManager();
    if (!stock && (icons == nullptr || icons->getCustomIconFilePath(icon).empty()))
        vault->setIcon("vault/v" + std::to_string(3 + Crypto::randomBelow(7)), false);
}

std::string primaryVaultUuidForTeam(const std::string& teamId) {
    return TeamManager::primaryVaultUuidFor(teamId);
}

std::string contextData(int context) {
    return nlohmann::json{{"context", context}}.dump();
}

bool sameSecret(const secure_string* a, const secure_string* b) {
    return a && b && a->size() == b->size() && *a == *b;
}

bool sameBytes(const SecureMemory::ByteArray* a, const SecureMemory::ByteArray* b) {
    const bool aEmpty = !a || !a->hasBytes();
    const bool bEmpty = !b || !b->hasBytes();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return a->length == b->length && std::equal(a->data, a->data + a->length, b->data);
}

std::unique_ptr<SecureMemory::ByteArray> copyBytes(const SecureMemory::ByteArray* bytes) {
    if (!bytes || !bytes->hasBytes())
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(bytes->data, bytes->length, true);
}

std::unique_ptr<secure_string> copySecret(const secure_string& text) {
    return std::make_unique<secure_string>(text);
}

// Opens the secure settings of the installation with the password the master
// primary vault keeps for them (made and stored on first use).
void openSecureSettingsWith(Vault& primary) {
    SecureSettings& settings = SecureSettings::instance();
    if (settings.isOpen())
        return;
    std::unique_ptr<secure_string> password = primary.secureSettingsPassword();
    std::unique_ptr<secure_string> used = settings.openOrCreate(password);
    if (used && (!password || *password != *used))
        primary.setSecureSettingsPassword(*used);
    if (settings.isOpen()) {
        initWebsiteSecurityData(Core::instance());
        Pwn::PwnCheckerController::instance().updateAutoCheckSetting();
        settings.loadStoredCredentials();
    }
}

// The team's identical-password index takes in a vault that was created,
// added or restored (force: rebuild its rows whole).
void refreshIdenticalPasswords(const std::shared_ptr<Vault>& vault, bool force) {
    auto primary = vault ? teams().getPrimaryVault(vault->getTeamId()) : nullptr;
    if (primary && primary->identicalPasswords())
        primary->identicalPasswords()->updateForVault(vault, force);
}

// Unlocks the master team with the password and key file; the state becomes
// OPEN_UNLOCKED when the primary vault opened (the team's other vaults open
// with it, or stay closed when they fail).
VaultOpenResult unlockMasterTeam(const secure_string& password, const SecureMemory::ByteArray* keyFile) {
    if (!teams().getMasterPrimaryVault())
        return VaultOpenResult::FileMissing;
    VaultPasswordInfo credentials(copySecret(password), copyBytes(keyFile), nullptr);
    return static_cast<VaultOpenResult>(teams().unlockMasterTeam(credentials, false));
}

// The stored password of the master primary vault matches, and so does the
// key file: a vault that needs one is never unlocked without it.
bool matchesStoredCredentials(Vault& primary, const VaultPasswordInfo& credentials) {
    VaultInfoStore* store = primary.vaultInfoStore();
    if (!store || !credentials.masterPassword)
        return false;
    auto storedPassword = store->getMPForVault(primary.getUuid(), false);
    if (!sameSecret(storedPassword.get(), credentials.masterPassword.get()))
        return false;
    const bool keyFileGiven = credentials.keyFile && credentials.keyFile->hasBytes();
    if (primary.hasKeyFile() && !keyFileGiven)
        return false;
    if (!keyFileGiven)
        return true;
    auto storedKeyFile = store->getKeyFileForVault(primary.getUuid(), false);
    return sameBytes(storedKeyFile.get(), credentials.keyFile.get());
}

nlohmann::json openError(VaultOpenResult result) {
    const int code = static_cast<int>(result);
    nlohmann::json reply = makeErrorResponse("Error in opening vault with the given credentials.",
                                             result == VaultOpenResult::NewerVersion ? -977 : code);
    reply["result"] = code;
    return reply;
}

// The key-file bytes of the command, or null when none was named.
std::unique_ptr<SecureMemory::ByteArray> keyBytes(const KeyfileReadResult& keyFile) {
    return copyBytes(keyFile.key.get());
}

// The cloud of a vault as its sync user information records it: per vault in
// the local team, once for the whole team elsewhere.
int cloudIdOf(const std::string& vaultUuid, const std::string& teamId) {
    if (!SecureSettings::instance().isOpen())
        return 0;
    const bool local = teamId == "local";
    const std::string text = SecureSettings::instance().getValueForKey(
        "userinfo", "{}", local ? vaultUuid : std::string("team-primary"), teamId);
    const nlohmann::json info = nlohmann::json::parse(text, nullptr, false);
    if (!info.is_object())
        return 0;
    const auto found = info.find("cloud_id");
    return found != info.end() && found->is_number_integer() ? found->get<int>() : 0;
}

nlohmann::json vaultNotFound(const std::string& vaultUuid, const std::string& teamId) {
    return makeErrorResponse("Vault not found for given UUID <" + vaultUuid + " : " + teamId + ">", 0);
}

// The team's primary vault keeps a vault's password (and key file) as an item
// whose uuid is that vault's uuid. Nothing is written while it is closed.
VaultPasswordItemResult keepPasswordAsItem(const std::shared_ptr<Vault>& primary, const VaultParams& params,
                                           const secure_string& password,
                                           const SecureMemory::ByteArray* keyFile, bool updateOnly) {
    if (!primary || !primary->isOpen())
        return {};
    return primary->saveVaultPasswordAsItem(params, password, keyFile, updateOnly);
}

// A text member of the command data; empty when absent or not text.
std::string optionalText(const nlohmann::json& data, const char* key) {
    const auto found = data.find(key);
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int32_t& kdfIterationsForNewVaults() {
    static std::int32_t iterations = VaultIds::kCurrentKdfIterations;
    return iterations;
}

// The audit event of a changed vault password: a recovery reset, the master
// password, or another vault's password.
void logPasswordChangedEvent(const Vault& vault, bool recoveryFlow, bool masterPrimary, bool keyFileInUse) {
    EventManager& events = EventManager::instance();
    const std::string& teamId = vault.getTeamId();
    if (recoveryFlow)
        events.logRecoveryEvent("master_password_reset", teamId, {{"is_first_device", true}},
                                nlohmann::json::object(), false);
    else if (masterPrimary)
        events.logUserEvent("master_password_changed", teamId, {{"keyfile_in_use", keyFileInUse}},
                            nlohmann::json::object(), false);
    else
        events.logVaultEvent("password_changed", teamId, {{"keyfile_in_use", keyFileInUse}},
                             {{"vault_name", vault.getName()}}, false);
}

// The team-level audit event of a newly added primary vault; false when the
// vault called for none.
bool logTeamVaultAddedEvent(const std::string& vaultUuid, const std::string& teamId, bool hadBusinessTeam) {
    const bool primaryVault = vaultUuid == "primary" || vaultUuid == "team-primary";
    if (!primaryVault)
        return false;
    EventManager& events = EventManager::instance();
    if (teamId == "local")
        return events.logAppEvent("personal_vault_added", nlohmann::json::object(), nlohmann::json::object(),
                                  false);
    if (!hadBusinessTeam)
        return false;
    const bool logged = events.logAppEvent("secondary_business_account_added", {{"email", teamId}},
                                           nlohmann::json::object(), false);
    std::int64_t businessTeams = 0;
    for (const std::string& id : Core::instance().teamManager().getAllTeamIds())
        businessTeams += id != "local" ? 1 : 0;
    if (businessTeams > 1)
        AnalyticsManager::instance().logAnalyticsEventNow("multiple_business_accounts", {{"value", businessTeams}});
    return logged;
}

} // namespace

// ---- master actions ------------------------------------------------------------

nlohmann::json VaultProcessor::processMasterAction(const std::string& action, const nlohmann::json& data,
                                                   std::unique_ptr<secure_string>& secret) {
    if (!secret || secret->empty())
        return makeErrorResponse("Master password can not be empty", 0);
    if (action == "open")
        return openMasterTeam(data, secret);
    if (action == "unlock_password") {
        // An unreadable key file counts as none here.
        const KeyfileReadResult keyFile = keyfileFromCommandData(data);
        VaultPasswordInfo credentials(std::move(secret), keyBytes(keyFile), nullptr);
        return unlockWithPassword(std::move(credentials));
    }
    if (action == "verify_password")
        return verifyPassword(data, secret);
    if (action == "change_password")
        return changePassword(data, secret);
    if (action == "verify_team_password")
        return verifyTeamPassword(data, secret);
    if (action == "upgrade_db5")
        return upgradeLegacyDatabase(data, secret);
    if (action == "import_backupvault_into_existing_vault")
        return BackupVaultImporter::importIntoExistingVault(data, secret);
    if (action == "create" || action == "validate_restore_vault")
        return makeErrorResponse("Use processMasterSecure method of commandprocessor", 0);
    return makeErrorResponse(
        StringUtils::format("Unknown Value:'%s' for key -%s- for type =Master=.", action.c_str(), "action"),
        0);
}

nlohmann::json VaultProcessor::openMasterTeam(const nlohmann::json& data,
                                              std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const KeyfileReadResult keyFile = keyfileFromCommandData(data);
    if (keyFile.code != 0)
        return makeErrorResponse("Error in Keyfile.", keyFile.code);
    VaultPasswordInfo credentials(std::move(secret), keyBytes(keyFile), nullptr);
    nlohmann::json result = openAllTeams(std::move(credentials), teamId);
    const std::string method = data.value("method", std::string("master_password"));
    if (result.value("success", false)) {
        teams().finishUnlock();
        onMasterVaultOpened();
        if (method == "master_password")
            MPReminder::onMasterPasswordEntered();
        else if (method == "biometric")
            MPReminder::checkDue(true);
    }
    if (!data.value("ignoreEventToServer", false))
        EventManager::instance().logUserEvent(result.value("success", false) ? "app_unlocked" : "app_unlock_failed",
                                              "", {{"lock_type", "hard"}, {"method", method}},
                                              nlohmann::json::object(), false);
    return result;
}

nlohmann::json VaultProcessor::openAllTeams(VaultPasswordInfo credentials, const std::string& teamId) {
    return teams().openAllTeams(std::move(credentials), teamId);
}

nlohmann::json VaultProcessor::unlockWithPassword(VaultPasswordInfo credentials) {
    Core& core = Core::instance();
    const AppState state = core.getAppState();
    bool unlocked = false;
    auto primary = teams().getMasterPrimaryVault();
    if (state != AppState::NONE && primary && credentials.masterPassword) {
        if (primary->isOpen()) {
            // Locked while open, or already unlocked: the vault stays open, so
            // the password is checked against the one stored for it.
            if (matchesStoredCredentials(*primary, credentials)) {
                core.setAppState(AppState::OPEN_UNLOCKED);
                unlocked = true;
            }
        } else {
            unlocked = unlockMasterTeam(*credentials.masterPassword, credentials.keyFile.get()) ==
                       VaultOpenResult::Opened;
        }
    }
    if (!unlocked)
        return makeErrorResponse("Error in unlocking vault with the given credentials.", 0);
    nlohmann::json reply = nlohmann::json::object();
    reply["success"] = true;
    reply["vaults"] = teams().getAllOpenVaultsMeta();
    notifications().notify("opened", "master", contextData(1), "primary", "local");
    return reply;
}

nlohmann::json VaultProcessor::openWithDerivedKey(const nlohmann::json& data,
                                                  std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.at("team_id").get<std::string>();
    auto primary = teams().getPrimaryVault(teamId);
    if (!primary)
        return makeErrorResponse("Active Primary Vault not found.", 0);
    if (!secret || secret->empty())
        return makeErrorResponse("Error in opening vault with the given credentials.", 0);
    if (primary->isOpen()) {
        auto stored = VaultKeyProcessor::toHex(
            primary->vaultInfoStore()
                ? primary->vaultInfoStore()->getDerivedKeyForVault(primary->getUuid()).get()
                : nullptr);
        const bool equal = sameSecret(stored.get(), secret.get());
        nlohmann::json reply = {{"success", equal}};
        if (equal)
            reply["vaults"] = teams().getAllOpenVaultsMeta();
        return reply;
    }
    teams().setMasterTeamId(teamId);
    auto key = SecureMemory::ByteArray::fromHex(secret->data(), secret->size(), true);
    const VaultOpenResult result =
        key ? static_cast<VaultOpenResult>(
                  teams().unlockMasterTeam(VaultPasswordInfo(nullptr, nullptr, std::move(key)), true))
            : VaultOpenResult::OpenFailed;
    if (result != VaultOpenResult::Opened) {
        nlohmann::json reply = openError(result);
        reply["hint"] = primary->getHint();
        return reply;
    }
    onMasterVaultOpened();
    nlohmann::json reply = {{"success", true}, {"vaults", teams().getAllOpenVaultsMeta()}};
    if (primary->isKDFUpgradeRequired())
        notifications().notify("biometric_key_upgrade_required", "master", "", "primary", "local");
    else
        teams().finishUnlock();
    return reply;
}

nlohmann::json VaultProcessor::upgradeKDFIterations(const nlohmann::json& data,
                                                    std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.at("team_id").get<std::string>();
    auto primary = teams().getPrimaryVault(teamId);
    if (!primary)
        return makeErrorResponse("Active Primary Vault not found.", 0);
    bool upgraded = false;
    if (primary->isOpen() && secret) {
        auto expected = VaultKeyProcessor::toHex(primary->deriveStoredKey().get());
        if (sameSecret(expected.get(), secret.get()))
            upgraded = primary->upgradeKDFIterationsIfRequired() != nullptr;
    }
    // The hub's recovery secret was made from the old key.
    if (upgraded) {
        RecoveryDataUploadWorker::updateVaultRecoveryData(primary->getUuid(), teamId, true);
        teams().finishUnlock();
    }
    return {{"success", upgraded}};
}

nlohmann::json VaultProcessor::verifyPassword(const nlohmann::json& data,
                                              std::unique_ptr<secure_string>& secret) {
    bool ignoreKeyFile = false;
    if (data.contains("ignoreKeyfile") && !data["ignoreKeyfile"].is_null())
        ignoreKeyFile = data["ignoreKeyfile"].get<bool>();
    auto primary = teams().getMasterPrimaryVault();
    if (!primary || !primary->isOpen() || !primary->vaultInfoStore())
        return {{"success", false}};
    auto stored = primary->vaultInfoStore()->getMPForVault(primary->getUuid());
    bool ok = sameSecret(stored.get(), secret.get());
    if (ok && !ignoreKeyFile && primary->hasKeyFile()) {
        const KeyfileReadResult keyFile = keyfileFromCommandData(data);
        auto storedKeyFile = primary->vaultInfoStore()->getKeyFileForVault(primary->getUuid());
        ok = keyFile.key && keyFile.key->hasBytes() && sameBytes(keyFile.key.get(), storedKeyFile.get());
    }
    if (ok)
        Core::instance().touchCredentialVerifiedTime();
    return {{"success", ok}};
}

nlohmann::json VaultProcessor::verifyTeamPassword(const nlohmann::json& data,
                                                  std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.value("team_id", std::string());
    auto primary = teams().getPrimaryVault(teamId);
    if (!primary || !primary->isOpen() || !primary->vaultInfoStore())
        return {{"success", false}};
    auto stored = primary->vaultInfoStore()->getMPForVault(primary->getUuid());
    return {{"success", sameSecret(stored.get(), secret.get())}};
}

nlohmann::json VaultProcessor::changePassword(const nlohmann::json& data,
                                              std::unique_ptr<secure_string>& secret) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    TeamManager& registry = teams();
    auto vault = registry.getVault(vaultUuid, teamId);
    auto primary = registry.getPrimaryVault(teamId);
    if (!vault)
        return makeErrorResponse("Vault doesnot exists for the given UUID.", 0);
    if (!primary)
        return makeErrorResponse("Primary vault not accessible", 0);
    const bool isMasterTeam = teamId == registry.getMasterTeamId();
    const bool isSecondary = !vault->isPrimaryKind();
    if (!isMasterTeam && !isSecondary && !registry.getMasterPrimaryVault())
        return makeErrorResponse("Active Primary vault not accessible", 0);

    const std::string hint = data.value("hint", vault->getHint());
    const bool haveKeyFile = data.value("have_keyfile", false);
    std::int32_t iterations = data.value("iterations", VaultIds::kCurrentKdfIterations);
    if (iterations == 0)
        iterations = vault->getKdfIterations();
    std::unique_ptr<SecureMemory::ByteArray> keyFile;
    if (haveKeyFile) {
        const KeyfileReadResult read = keyfileFromCommandData(data);
        if (read.code != 0)
            return makeErrorResponse("Error in Keyfile.", read.code);
        keyFile = keyBytes(read);
        if (!keyFile && primary->vaultInfoStore())
            keyFile = primary->vaultInfoStore()->getKeyFileForVault(vaultUuid, false);
    }
    if (!secret || secret->empty())
        return makeErrorResponse("Master password can not be empty", 0);
    if (!vault->changePassword(*secret, hint, keyFile.get(), iterations, true))
        return makeErrorResponse("Primary vault not accessible", 0);

    nlohmann::json reply = nlohmann::json::object();
    bool ok = false;
    if (isSecondary) {
        // The registry gets the key the re-key produced, never the old one:
        // the next unlock opens this vault with it.
        auto newKey = vault->storedDerivedKey();
        VaultInfoStore* store = primary->vaultInfoStore();
        if (newKey && newKey->hasBytes() && primary->isOpen() && store) {
            const bool stored = store->addOrUpdateVaultInfo(vaultUuid, copySecret(*secret), newKey, keyFile);
            // An item that keeps this vault's password follows the change; none
            // is made when the user never asked for one.
            VaultParams descriptor(vaultUuid, teamId);
            descriptor.name = vault->getName();
            descriptor.keyFilePath = optionalText(data, "keyfile");
            const VaultPasswordItemResult item =
                keepPasswordAsItem(primary, descriptor, *secret, keyFile.get(), true);
            ok = stored && (item.skipped || item.updated || item.added);
            // A business team's other devices learn the new password from the
            // team registry in its primary vault.
            if (ok && vault->getKind() == VaultKind::TeamSecondary && primary->sharedVaults()) {
                ok = primary->sharedVaults()->setVaultPasswordInfo(vaultUuid, copySecret(*secret), newKey,
                                                                   keyFile, false);
                primary->setDirty(0x80800, false);
            }
        }
    } else {
        if (isMasterTeam)
            reply["primary_vault"] = vault->infoJson();
        MPReminder::reset();
        Core::instance().touchCredentialVerifiedTime();
        ok = true;
    }
    if (ok) {
        vault->setDirty(512, true);
        notifications().notify("reload", "master", "", "primary", "local");
        if (vaultUuid == "primary" || vaultUuid == "team-primary")
            notifications().notify("vault_mp_changed", "vault", "{}", vaultUuid, teamId);
        notifications().notify("local_vault_changed", "master", "{}", vaultUuid, teamId);
        if (vaultUuid == "primary" && teamId == "local")
            SecureSettings::instance().removeValueForKey("MASTER_PASSWORD_PWNED");
        logPasswordChangedEvent(*vault, data.value("is_recovery_flow", false), !isSecondary && isMasterTeam,
                                keyFile != nullptr);
    }
    // The hub learns the new vault key through the next sharing meta sync.
    HubVaultSharing::instance().updateVaultShareInfo(vaultUuid, teamId);
    RecoveryDataUploadWorker::updateVaultRecoveryData(vaultUuid, teamId, true);
    reply["success"] = ok;
    return reply;
}

// ---- create and add ---------------------------------------------------------

nlohmann::json VaultProcessor::processSecureVaultAction(const std::string& action, const secure_json& data,
                                                        std::unique_ptr<secure_string>& secret) {
    if (action == "create")
        return createVault(data, secret);
    if (action == "validate_restore_vault") {
        std::unique_ptr<secure_string> password = std::move(secret);
        return validateAndRestoreVault(data, VaultPasswordInfo(std::move(password), nullptr, nullptr));
    }
    if (action == "validate_restore_by_derived_key")
        return addVaultWithDerivedKey(data, secret);
    return nlohmann::json::object();
}

nlohmann::json VaultProcessor::createVault(const secure_json& secureData,
                                           std::unique_ptr<secure_string>& secret) {
    const nlohmann::json data = JsonUtils::toPlainJson(secureData);
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    TeamManager& registry = teams();

    const bool noTeamBefore = registry.getAllTeamIds().empty();
    const bool hadBusinessTeam = registry.hasBusinessTeam();
    const KeyfileReadResult keyFile = keyfileFromCommandData(data);
    if (keyFile.code != 0)
        return makeErrorResponse("Error in Keyfile.", keyFile.code);
    const std::unique_ptr<SecureMemory::ByteArray> keyFileBytes = keyBytes(keyFile);
    const std::string vaultName = data.at("vault_name").get<std::string>();
    const std::string vaultIcon = data.at("vault_icon").get<std::string>();
    if (!secret || secret->empty())
        return makeErrorResponse("Master password can not be empty", 0);

    const bool isLocalPrimary = teamId == "local" && vaultUuid == "primary";
    const bool isSecondary = vaultUuid != "primary" && vaultUuid != "team-primary";
    VaultParams params(vaultUuid, teamId);
    params.fileName = VaultIds::kDefaultFileName;
    params.name = vaultName;
    params.icon = vaultIcon;
    params.keyFilePath = optionalText(data, "keyfile");
    params.savePasswordAsItem = data.value("save_mp_as_item", false);
    std::shared_ptr<Vault> vault;
    if (isLocalPrimary) {
        vault = createLocalPrimaryVault(params, *secret, keyFileBytes.get());
    } else if (teamId != "local" && vaultUuid == "team-primary") {
        vault = createBusinessTeam(data, params, *secret, keyFileBytes.get());
    } else if (isSecondary && teamId == "local") {
        // The holder refuses any uuid that is not canonical: it names a folder.
        if (auto manager = registry.getVaultManager(teamId))
            vault = manager->createVault(params, *secret, keyFileBytes.get(), kdfIterationsForNewVaults());
        if (vault && params.savePasswordAsItem)
            keepPasswordAsItem(registry.getPrimaryVault(teamId), params, *secret, keyFileBytes.get(), false);
    }
    if (!vault)
        return makeErrorResponse("Error in creating vault with the given credentials.", 0);
    if (noTeamBefore)
        AnalyticsManager::instance().setBackfillRequired(false);

    nlohmann::json reply = nlohmann::json::object();
    reply["success"] = true;
    reply["created_team_id"] = teamId;
    reply["created_vault_uuid"] = vaultUuid;
    reply["vaults"] = registry.getAllOpenVaultsMeta();
    reply["primary_vaults"] = registry.getPrimaryVaultsMeta();
    refreshIdenticalPasswords(vault, false);
    if (vault->isPrimaryKind() && registry.getAllTeamIds().size() == 1)
        notifications().notify("opened", "master", contextData(2), vaultUuid, teamId);
    if (!logTeamVaultAddedEvent(vaultUuid, teamId, hadBusinessTeam))
        EventManager::instance().logVaultEvent("created", teamId, {{"vault_uuid", vaultUuid}},
                                               {{"vault_name", vaultName}}, false);
    AnalyticsEvents::logVaultAdded(vaultUuid, teamId, true);
    notifications().notify("vault_created", "vault", "{}", vaultUuid, teamId);
    notifications().notify("reload", "master", "{}", vaultUuid, teamId);
    RecoveryDataUploadWorker::updateVaultRecoveryData(vaultUuid, teamId, false);
    return reply;
}

std::shared_ptr<Vault> VaultProcessor::createLocalPrimaryVault(const VaultParams& params,
                                                               const secure_string& password,
                                                               const SecureMemory::ByteArray* keyFile) {
    TeamManager& registry = teams();
    // An existing primary vault is never created over.
    if (registry.hasTeam("local") || registry.getPrimaryVault("local"))
        return nullptr;
    const TeamAccountInfo local("local", "local", 1, "", false, static_cast<std::int64_t>(currentTimeSeconds()));
    VaultPasswordInfo credentials(copySecret(password), copyBytes(keyFile), nullptr);
    std::shared_ptr<Vault> vault;
    if (registry.createTeamWithNewVault(local, params, credentials))
        vault = registry.getVault("primary", "local");
    if (!vault) {
        // Nothing of a half-made team may block the next attempt.
        registry.removeTeam("local");
        return nullptr;
    }
    return vault;
}

std::shared_ptr<Vault> VaultProcessor::createBusinessTeam(const nlohmann::json& data, VaultParams& params,
                                                          const secure_string& password,
                                                          const SecureMemory::ByteArray* keyFile) {
    TeamManager& registry = teams();
    if (registry.hasTeam(params.teamId) || registry.getPrimaryVault(params.teamId))
        return nullptr;
    const nlohmann::json syncInfo = SyncHelper::getRequiredSyncInfoFromData(data, params.name, params.teamId, "");
    if (!syncInfo.is_object() || syncInfo.empty())
        return nullptr;
    const int cloudId = syncInfo.value("cloud_id", 0);
    if (!SyncHelper::isBusinessCloud(cloudId))
        return nullptr;
    const nlohmann::json userInfo = syncInfo.value("user_info", nlohmann::json::object());
    params.creatorInfo = VaultHelper::getVaultCreatorInfo(data, userInfo, AccountStatus::teamUserId());
    if (params.creatorInfo.teamSlug.empty())
        throw CommandException("Team slug can't be empty for non local team", 0);
    const TeamAccountInfo info(params.teamId, userInfo.value("email", std::string()), cloudId,
                               params.creatorInfo.teamSlug, !registry.hasBusinessTeam(),
                               static_cast<std::int64_t>(currentTimeSeconds()));
    VaultPasswordInfo credentials(copySecret(password), copyBytes(keyFile), nullptr);
    std::shared_ptr<Vault> vault;
    if (registry.createTeamWithNewVault(info, params, credentials))
        vault = registry.getVault("team-primary", params.teamId);
    if (!vault)
        registry.removeTeam(params.teamId);
    return vault;
}

namespace {

// The password as the readers of the older formats take it; wiped when done.
class PlainPassword {
public:
    explicit PlainPassword(const secure_string& secret) : m_text(secret.data(), secret.size()) {}
    ~PlainPassword() { SecureMemory::wipe(m_text.data(), m_text.size()); }
    PlainPassword(const PlainPassword&) = delete;
    PlainPassword& operator=(const PlainPassword&) = delete;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// An older vault file that opened with the password and did not fail its
// integrity check. Format 4 files have no check of their own.
std::unique_ptr<Keychain> openUsableLegacyFile(const std::string& path, const std::string& password) {
    if (path.empty() || !FileUtils::fileExists(path))
        return nullptr;
    if (Keychain::isFormat4File(path))
        return Keychain4::openDatabase(path, password);
    std::unique_ptr<Keychain> reader = Keychain5::openDatabase(path, password);
    if (reader && reader->checkIntegrity() == -1)
        return nullptr;
    return reader;
}

} // namespace

nlohmann::json VaultProcessor::upgradeLegacyDatabase(const nlohmann::json& data,
                                                     std::unique_ptr<secure_string>& secret) {
    const std::string path = data.value("path", std::string());
    const std::string cloudPath = data.value("path_cloud", std::string());
    nlohmann::json reply = nlohmann::json::object();

    std::unique_ptr<Keychain> reader;
    {
        const PlainPassword password(*secret);
        reader = openUsableLegacyFile(path, password.text());
        if (!reader) {
            if (FileUtils::getFileSize(path) < 1)
                reply["error_code"] = -998;
            // A damaged or unreadable local file is never imported: only a
            // usable cloud copy takes its place.
            reader = openUsableLegacyFile(cloudPath, password.text());
        }
    }
    if (!reader) {
        reply = makeErrorResponse("Incorrectpasswordorinvalidfile.", -991);
        return reply;
    }
    const int version = reader->getVersion();
    if (version < 1 || version > 5) {
        reply = makeErrorResponse("Incorrectpasswordorinvalidfile.", -991);
        return reply;
    }

    VaultParams params("primary", "local");
    params.fileName = VaultIds::kDefaultFileName;
    params.name = data.value("vault_name", std::string());
    params.icon = data.value("vault_icon", std::string());
    params.keyFilePath = data.value("keyfile", std::string());
    params.savePasswordAsItem = data.value("save_mp_as_item", false);
    const AppState stateBefore = Core::instance().getAppState();
    std::shared_ptr<Vault> vault = createLocalPrimaryVault(params, *secret, nullptr);
    secret.reset();
    if (!vault) {
        reply["success"] = false;
        return reply;
    }

    // A conversion that fails half-way takes the new vault with it, so a
    // retry starts from a clean data root.
    bool converted = false;
    try {
        Keychain2Vault(*reader, vault);
        const std::int64_t lastUpdate = reader->getLastUpdateTime();
        if (lastUpdate > 0)
            vault->setLastModifiedTime(static_cast<std::uint64_t>(lastUpdate));
        converted = true;
    } catch (...) {
        removeNewLocalTeam(stateBefore);
        throw;
    }
    reader.reset();

    refreshIdenticalPasswords(vault, true);
    FaviconController::instance().updateAllFavUrlsAndNotify(
        static_cast<std::int32_t>(FavIconRefreshReason::VaultContentAdded), nlohmann::json::object());
    reply["primary_vaults"] = teams().getPrimaryVaultsMeta();
    notifications().notify("opened", "master", contextData(6), "primary", "local");
    notifications().notify("reload", "master", "", "primary", "local");
    notifications().notify("vault_restored", "vault", "", vault->getUuid(), vault->getTeamId());
    reply["success"] = converted;
    return reply;
}

void VaultProcessor::removeNewLocalTeam(AppState stateBefore) {
    TeamManager& registry = teams();
    if (auto manager = registry.getVaultManager("local"))
        manager->removeAllVaults();
    registry.removeTeam("local");
    SecureSettings::instance().close();
    Core::instance().setAppState(stateBefore);
}

nlohmann::json VaultProcessor::addVaultWithDerivedKey(const secure_json& data,
                                                      std::unique_ptr<secure_string>& secret) {
    std::unique_ptr<SecureMemory::ByteArray> key;
    if (secret && !secret->empty())
        key = SecureMemory::ByteArray::fromHex(secret->data(), secret->size(), true);
    return validateAndRestoreVault(data, VaultPasswordInfo(nullptr, nullptr, std::move(key)));
}

namespace {

// Lists a restored business vault in its team's primary vault before the vault
// itself is opened, and retires its locked placeholder. True in the second
// member when the vault had been shown as locked.
std::pair<bool, bool> registerRestoredTeamVault(const std::shared_ptr<Vault>& primary, const std::string& target,
                                                const std::string& metaUuid, const std::string& teamId,
                                                const nlohmann::json& secondaryMeta) {
    if (!primary || !primary->sharedVaults())
        return {false, false};
    SecondaryVault::Info record;
    record.vault_uuid = target;
    record.team_id = teamId;
    record.meta_info = secondaryMeta;
    record.updated_at = currentTimeSeconds();
    bool wasLocked = false;
    LockedVaultsManager* locked = primary->lockedVaultsManager();
    if (locked) {
        const auto row = locked->getLockedVault(metaUuid);
        wasLocked = row && row->status == LockedVault::Status::Locked;
    }
    if (!primary->sharedVaults()->saveVaultRecord(record))
        return {false, wasLocked};
    primary->setDirty(0x80800, false);
    if (LogsManager* logs = primary->logsManager())
        logs->addEventForVault("restored", "", target, teamId);
    if (locked)
        locked->removeLockedVault(metaUuid, LockedVault::Status::Unlocked);
    primary->setDirty(0x200000, false);
    SyncController::instance().scheduleSyncForVault({VaultIds::kTeamPrimary, teamId}, 5);
    return {true, wasLocked};
}

// The business branch of adding an existing vault: the files are checked
// before anything is registered, the vault is listed in its team's primary
// vault (a secondary vault) or becomes a new team (the team's first vault).
nlohmann::json restoreBusinessVault(const nlohmann::json& data, VaultParams& params, VaultPasswordInfo credentials,
                                    const std::string& target, const std::string& restorePath, bool noTeamBefore,
                                    bool hadBusinessTeam, bool businessSecondary, bool teamHasVaults) {
    const std::string& teamId = params.teamId;
    const std::string metaUuid = params.sourceUuid;
    const std::string metaName = params.name;
    TeamManager& registry = teams();

    VaultOpenResult check = VaultOpenResult::OpenFailed;
    try {
        if (credentials.derivedKey && credentials.derivedKey->hasBytes())
            check = VaultHelper::validateFile(restorePath + "vault.ovelindb", credentials.derivedKey.get());
        else if (credentials.masterPassword)
            check = VaultHelper::validateVaultFolder(restorePath, *credentials.masterPassword,
                                                     credentials.keyFile.get());
    } catch (const nlohmann::json::exception&) {
        check = VaultOpenResult::NotAVault;
    }
    if (check == VaultOpenResult::NewerVersion)
        return {{"error_code", -978}, {"success", false}};
    if (check != VaultOpenResult::Opened) {
        EventManager::instance().logVaultEvent("incorrect_password_restore", teamId,
                                               {{"vault_uuid", metaUuid}, {"vault_cloud_location", ""}},
                                               {{"vault_name", metaName}}, false);
        return makeErrorResponse("Error in opening vault with the given credentials.", static_cast<int>(check));
    }

    nlohmann::json secondaryMeta = VaultHelper::prepareSecondaryVaultMeta(data, metaName);
    if (businessSecondary && (!secondaryMeta.is_object() || secondaryMeta.empty()))
        return makeErrorResponse("Invalid info for adding secondary vault", 0);
    if (secondaryMeta.is_object())
        secondaryMeta["vault_name"] = metaName;
    params.creatorInfo = VaultHelper::getVaultCreatorInfo(data, nlohmann::json::object(), AccountStatus::teamUserId());
    if (params.creatorInfo.teamSlug.empty())
        return makeErrorResponse("Team slug can't be empty for non local team", 0);
    const nlohmann::json syncInfo = SyncHelper::getRequiredSyncInfoFromData(data, metaName, teamId, "");
    if (!syncInfo.is_object() || syncInfo.empty())
        return makeErrorResponse("Invalid sync data", 0);

    std::shared_ptr<Vault> vault;
    bool wasLocked = false;
    bool registered = false;
    if (teamHasVaults) {
        if (businessSecondary) {
            const auto [saved, locked] =
                registerRestoredTeamVault(registry.getPrimaryVault(teamId), target, metaUuid, teamId, secondaryMeta);
            registered = saved;
            wasLocked = locked;
        }
        if (!businessSecondary || registered)
            vault = registry.restoreVault(params, credentials);
    } else {
        const nlohmann::json teamSync = data.value("sync_info", nlohmann::json::object());
        const int cloudId = teamSync.is_object() ? teamSync.value("cloud_id", 0) : 0;
        std::string email;
        if (teamSync.is_object() && teamSync.contains("user_info") && teamSync["user_info"].is_object())
            email = teamSync["user_info"].value("email", std::string());
        const TeamAccountInfo info(teamId, email, cloudId, params.creatorInfo.teamSlug, !hadBusinessTeam,
                                   static_cast<std::int64_t>(currentTimeSeconds()));
        if (!registry.createTeamWithRestoredVault(info, params, credentials)) {
            registry.removeTeam(teamId);
            return makeErrorResponse("Can't delete existing team directory", -967);
        }
        vault = registry.getVault(target, teamId);
    }
    if (!vault) {
        // Nothing half-added may stay behind: the listing, or the new team.
        if (registered)
            VaultProcessor::removeUnrestoredVault(target, teamId);
        if (teamHasVaults)
            FileUtils::deleteDirectory(restorePath);
        else
            registry.removeTeam(teamId);
        return makeErrorResponse("Error in creating vault", 3);
    }
    adoptRestoredSyncState(restorePath, target, teamId);

    nlohmann::json reply = nlohmann::json::object();
    reply["success"] = true;
    reply["path"] = vault->getFolder();
    reply["result"] = static_cast<int>(VaultOpenResult::Opened);
    reply["vault_uuid"] = target;
    reply["primary_vaults"] = registry.getPrimaryVaultsMeta();
    reply["vaults"] = registry.getAllOpenVaultsMeta();
    reply["created_team_id"] = teamId;
    reply["created_vault_uuid"] = target;
    FaviconController::instance().updateAllFavUrlsAndNotify(
        static_cast<std::int32_t>(FavIconRefreshReason::VaultContentAdded), nlohmann::json::object());
    refreshIdenticalPasswords(vault, true);
    finishRestoredVault(vault);
    if (vault->isPrimaryKind() && registry.getAllTeamIds().size() == 1) {
        notifications().notify("opened", "master", contextData(5), target, teamId);
        reply["context"] = 5;
    }
    CloudCommandProcessor::enableSyncForVault(target, teamId, metaName, syncInfo);
    if (noTeamBefore)
        AnalyticsManager::instance().setBackfillRequired(false);
    if (!hadBusinessTeam)
        RecoveryHandler::uploadRecoveryDataNow(true);
    logTeamVaultAddedEvent(target, teamId, hadBusinessTeam);
    EventManager::instance().logVaultEvent("restored", teamId,
                                           {{"vault_uuid", metaUuid}, {"vault_cloud_location", ""}},
                                           {{"vault_name", metaName}}, false);
    AnalyticsEvents::logVaultAdded(target, teamId, false);
    notifications().notify("vault_restored", "vault", "{}", target, teamId);
    notifications().notify("reload", "master", "{}", "all", teamId);
    RecoveryDataUploadWorker::updateVaultRecoveryData(metaUuid, teamId, false);
    if (wasLocked)
        EventManager::instance().logSharingEvent("shared_vault_unlocked", teamId,
                                                 {{"vault_uuid", metaUuid}, {"permission", vault->permissionsJson()}},
                                                 {{"vault_name", metaName}}, false);
    return reply;
}

} // namespace

nlohmann::json VaultProcessor::validateAndRestoreVault(const secure_json& secureData,
                                                       VaultPasswordInfo credentials) {
    const nlohmann::json data = JsonUtils::toPlainJson(secureData);
    const std::string teamId = data.at("team_id").get<std::string>();
    const nlohmann::json meta = data.at("vault_meta_json");
    std::string restorePath = data.at("restore_path").get<std::string>();
    if (!restorePath.empty() && restorePath.back() != '/')
        restorePath += '/';
    const std::string metaUuid = meta.value("vault_uuid", std::string());
    const std::string metaName = meta.value("vault_name", std::string());
    TeamManager& registry = teams();
    const bool noTeamBefore = registry.getAllTeamIds().empty();
    const bool hadBusinessTeam = registry.hasBusinessTeam();

    const KeyfileReadResult keyFile = keyfileFromCommandData(data);
    if (keyFile.code != 0)
        return makeErrorResponse("Error in Keyfile.", keyFile.code);
    credentials.keyFile = keyBytes(keyFile);
    if (!credentials.masterPassword && !(credentials.derivedKey && credentials.derivedKey->hasBytes()))
        return makeErrorResponse("Master password can not be empty", 0);
    const bool business = teamId != "local";

    // The uuid comes from a downloaded or unpacked vault.json and becomes a
    // folder name: only the fixed names and canonical uuids are taken.
    const bool primaryLike = metaUuid == "primary" || metaUuid == "team-primary" || metaUuid == "sync";
    if (!primaryLike && !VaultHelper::isCanonicalUuid(metaUuid))
        return makeErrorResponse("Invalid vault uuid in the vault meta.", 0);

    const std::vector<std::string> existing = registry.getTeamVaultUuids(teamId);
    std::string target;
    if (existing.empty())
        target = primaryVaultUuidForTeam(teamId);
    else
        target = primaryLike ? generateUuid() : metaUuid;
    const bool duplicate =
        !existing.empty() && std::find(existing.begin(), existing.end(), target) != existing.end();
    if (duplicate && business)
        return makeErrorResponse("This vault has already been added", -974);
    if (duplicate)
        target = generateUuid();
    const bool businessSecondary = business && target != VaultIds::kTeamPrimary;

    if (!FileUtils::fileExists(restorePath + "vault.ovelindb")) {
        nlohmann::json reply = makeErrorResponse("Error in opening vault with the given credentials.",
                                                 static_cast<int>(VaultOpenResult::FileMissing));
        return reply;
    }

    VaultParams params(target, teamId);
    params.fileName = VaultIds::kDefaultFileName;
    params.folder = restorePath;
    params.name = metaName;
    params.icon = meta.value("vault_icon", std::string());
    params.sourceUuid = metaUuid;
    params.readOnly =
        !data.value("vault_permission", nlohmann::json::object()).value("have_write_permission", true);
    params.keyFilePath = optionalText(data, "keyfile");
    params.savePasswordAsItem = data.value("save_mp_as_item", false);

    if (business)
        return restoreBusinessVault(data, params, std::move(credentials), target, restorePath, noTeamBefore,
                                    hadBusinessTeam, businessSecondary, !existing.empty());

    const bool newTeam = !registry.hasTeam(teamId);
    auto manager = registry.addTeam(teamId);
    VaultOpenResult result =
        manager ? manager->restoreVaultFromDir(params, credentials) : VaultOpenResult::FileMissing;
    if (result != VaultOpenResult::Opened) {
        if (newTeam) {
            if (manager)
                manager->removeAllVaults();
            registry.removeTeam(teamId);
        }
        if (result == VaultOpenResult::NewerVersion)
            return {{"error_code", -978}, {"success", false}};
        return makeErrorResponse("Error in opening vault with the given credentials.",
                                 static_cast<int>(result));
    }
    auto vault = registry.getVault(target, teamId);
    if (vault && params.savePasswordAsItem && credentials.masterPassword &&
        !credentials.masterPassword->empty())
        keepPasswordAsItem(registry.getPrimaryVault(teamId), params, *credentials.masterPassword,
                           credentials.keyFile.get(), false);
    if (vault)
        adoptRestoredSyncState(restorePath, target, teamId);
    else
        FileUtils::deleteDirectory(restorePath);

    nlohmann::json reply = nlohmann::json::object();
    reply["success"] = true;
    reply["path"] = vault ? vault->getFolder() : std::string();
    reply["result"] = static_cast<int>(VaultOpenResult::Opened);
    reply["vault_uuid"] = target;
    reply["created_team_id"] = teamId;
    reply["created_vault_uuid"] = target;
    FaviconController::instance().updateAllFavUrlsAndNotify(
        static_cast<std::int32_t>(FavIconRefreshReason::VaultContentAdded), nlohmann::json::object());
    if (newTeam && vault) {
        // The first vault of the first team unlocks the application.
        if (noTeamBefore)
            registry.setMasterTeamId(teamId);
        openSecureSettingsWith(*vault);
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    }
    refreshIdenticalPasswords(vault, true);
    finishRestoredVault(vault);
    // A copy restored from a cloud keeps syncing with it.
    if (vault) {
        const nlohmann::json syncInfo = SyncHelper::getRequiredSyncInfoFromData(data, metaName, teamId, "");
        if (syncInfo.is_object() && !syncInfo.empty())
            CloudCommandProcessor::enableSyncForVault(target, teamId, metaName, syncInfo);
    }
    reply["primary_vaults"] = registry.getPrimaryVaultsMeta();
    reply["vaults"] = registry.getAllOpenVaultsMeta();
    if (vault && vault->isPrimaryKind() && registry.getAllTeamIds().size() == 1) {
        notifications().notify("opened", "master", contextData(5), target, teamId);
        reply["context"] = 5;
    }
    if (noTeamBefore)
        AnalyticsManager::instance().setBackfillRequired(false);
    // The first business vault on this device: every vault of the team needs its recovery secret.
    if (!hadBusinessTeam)
        RecoveryHandler::uploadRecoveryDataNow(true);
    logTeamVaultAddedEvent(target, teamId, hadBusinessTeam);
    if (teamId != "local")
        EventManager::instance().logVaultEvent("restored", teamId,
                                               {{"vault_uuid", metaUuid}, {"vault_cloud_location", ""}},
                                               {{"vault_name", metaName}}, false);
    AnalyticsEvents::logVaultAdded(target, teamId, false);
    notifications().notify("vault_restored", "vault", "{}", target, teamId);
    notifications().notify("reload", "master", "{}", "all", teamId);
    RecoveryDataUploadWorker::updateVaultRecoveryData(metaUuid, teamId, false);
    return reply;
}

// ---- removal and erase ------------------------------------------------------------

const char* VaultProcessor::removeReasonToString(int reason) {
    static const char* const texts[] = {
        "removed_manually", "removed_from_cloud", "removed_from_another_device",
        "password_changed", "access_revoked",     "hub_changed",
        "hub_removed"};
    return reason >= 0 && reason < 7 ? texts[reason] : "";
}

std::string VaultProcessor::cloudConnectedEventName(int cloudId) {
    if (cloudId == 15)
        return "one_drive_connected";
    if (cloudId == 16)
        return "google_drive_connected";
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "getEventForCloudID").append("Invalid remoteID for team adaptor.");
    return "";
}

int VaultProcessor::hubPermissionLevel(bool first, bool second, bool third) {
    if (first)
        return second ? 3 : 2;
    return third ? 1 : 0;
}

nlohmann::json VaultProcessor::removeVault(const std::string& vaultUuid, const std::string& teamId,
                                           bool savePassword, int reason, bool lockSharedVault) {
    TeamManager& registry = teams();
    auto vault = registry.getVault(vaultUuid, teamId);
    if (!vault)
        return {{"success", false}};
    if (Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, "Ovelin::VaultProcessor::removeVault")
            .append(" Removing Vault :: ")
            .append(" Vault Name : ")
            .append(vault->getName());
    auto primary = registry.getPrimaryVault(teamId);
    if (!primary)
        return {{"success", false}};
    nlohmann::json info = vault->infoJson();
    const int locationKind = vault->locationKind();
    const VaultKind kind = vault->getKind();
    // A vault removed on another device is gone from the registry already.
    const bool reasonCountsForRegistry = reason != 2;

    // A vault shared with the user keeps its unlock data in the shared tables.
    SharedVaults* registryTable = primary->sharedVaults();
    bool sharedRecord = false;
    std::optional<LockedVault::Info> placeholder;
    if (kind == VaultKind::TeamSecondary) {
        const auto record = registryTable ? registryTable->getVaultRecord(vaultUuid, false) : std::nullopt;
        if (!record)
            return {{"success", false}};
        sharedRecord = record->isShared;
        // A vault whose password the hub can no longer resolve stays listed as locked.
        if (lockSharedVault && teamId != "local" && record->deleted == 0 && record->meta_info.is_object() &&
            !record->meta_info.empty()) {
            placeholder = LockedVault::Info{vaultUuid, record->meta_info, LockedVault::Status::Locked};
            placeholder->metaInfo["vault_meta_json"] = vault->metaJson();
        }
    }
    // Read while the registry record still stands; the record said above
    // which table keeps them.
    std::unique_ptr<secure_string> password;
    std::unique_ptr<SecureMemory::ByteArray> keyFile;
    VaultInfoStore* store = primary->isOpen() ? primary->vaultInfoStore() : nullptr;
    if (savePassword && store) {
        password = store->getMPForVault(vaultUuid, sharedRecord);
        keyFile = store->getKeyFileForVault(vaultUuid, sharedRecord);
    }
    if (kind == VaultKind::TeamSecondary && reasonCountsForRegistry) {
        if (LogsManager* logs = primary->logsManager())
            logs->addEventForVault("removed", "", vaultUuid, teamId);
        registryTable->removeVaultRecord(vaultUuid);
        primary->setDirty(0x80800, false);
    }
    if (password && !password->empty()) {
        VaultParams descriptor(vaultUuid, teamId);
        descriptor.name = vault->getName();
        keepPasswordAsItem(primary, descriptor, *password, keyFile.get(), false);
    }
    password.reset();
    const bool autoRemoved = !vault->isPrimaryKind() && reason >= 1 && reason <= 6;
    const std::vector<std::string> favDomains =
        vault->isOpen() && vault->itemManager() ? vault->itemManager()->getAllFavIconDomains(0)
                                                : std::vector<std::string>();

    // The vault's sync ends first, so that no round touches the files below.
    if (vault->isPrimaryKind())
        SyncController::instance().removeTeamSyncWorkers(teamId);
    else
        SyncController::instance().removeSyncWorker({vaultUuid, teamId});
    auto manager = registry.getVaultManager(teamId);
    nlohmann::json reply = nlohmann::json::object();
    bool removed = false;
    if (vault->isPrimaryKind()) {
        // A primary vault takes its whole team with it.
        removed = manager && manager->removeAllVaults();
        if (removed) {
            AccountStatus::clearStateFlags();
            registry.removeTeam(teamId);
            if (registry.getAllTeamIds().empty())
                Core::instance().setAppState(AppState::DATA_DOES_NOT_EXIST);
        }
        auto master = registry.getMasterPrimaryVault();
        reply["primary_vault"] = master ? master->infoJson() : nlohmann::json::object();
        reply["primary_vaults"] = registry.getPrimaryVaultsMeta();
    } else {
        RecoveryDataUploadWorker::instance().removeVpUploadStatus(vaultUuid, teamId);
        HubVaultSharing::instance().removeSharedVaultInfo(vaultUuid, teamId);
        SharingSyncWorker::instance().vaultMounter().removeQueuedVault(teamId, vaultUuid);
        removed = manager && manager->removeVault(vaultUuid);
    }
    reply["success"] = removed;
    if (!removed)
        return reply;
    if (placeholder && primary->lockedVaultsManager() && primary->lockedVaultsManager()->addLockedVault(*placeholder)) {
        primary->setDirty(0x200000, false);
        EventManager::instance().logVaultEvent("shared_vault_locked", teamId, {{"vault_uuid", vaultUuid}},
                                               {{"vault_name", vault->getName()}}, false);
    }
    FaviconController::instance().removeUnusedFavDomains(favDomains);
    notifications().notify("reload", "master", "", vaultUuid, teamId);
    notifications().notify("vault_erased", "vault", "", vaultUuid, teamId);
    EventManager::instance().logVaultEvent("removed", teamId, {{"remove_reason", removeReasonToString(reason)}},
                                           {{"vault_name", vault->getName()}}, false);
    AnalyticsManager::instance().logAnalyticsEventWithVaultCount(
        "vaults_count", static_cast<std::int64_t>(registry.getAllVaults().size()));

    if (autoRemoved) {
        if (primary->isOpen()) {
            if (LogsManager* logs = primary->logsManager())
                logs->addEventForVault("auto-removed", "", vaultUuid, teamId);
        }
        info["remove_reason"] = reason;
        info["cloud_id"] = cloudIdOf(vaultUuid, teamId);
        info["vault_cloud_space"] = locationKind;
        info["p"] = 65;
        if (reason != 2)
            notifications().notify("secondary_vault_removed", "alert", info.dump(), vaultUuid, teamId);
    }
    return reply;
}

bool VaultProcessor::removeUnrestoredVault(const std::string& vaultUuid, const std::string& teamId) {
    auto primary = teams().getPrimaryVault(teamId);
    if (!primary)
        return false;
    SyncController::instance().removeSyncWorker({vaultUuid, teamId});
    SharedVaults* registry = primary->sharedVaults();
    const bool listed = registry && registry->getVaultRecord(vaultUuid, true).has_value();
    if (!listed || !registry->removeVaultRecord(vaultUuid))
        return false;
    primary->setDirty(0x80800, false);
    if (LogsManager* logs = primary->logsManager())
        logs->addEventForVault("auto-removed", "", vaultUuid, teamId);
    SyncController::instance().scheduleSyncForVault({VaultIds::kTeamPrimary, teamId}, 5);
    HubVaultSharing::instance().removeSharedVaultInfo(vaultUuid, teamId);
    return true;
}

bool VaultProcessor::removeAllVaults() {
    TeamManager& registry = teams();
    const bool ok = registry.teamVaultAggregator()->removeAllTeams();
    if (ok)
        registry.clear();
    return ok;
}

bool VaultProcessor::eraseAllTeams() {
    return teams().eraseAllTeams();
}

void VaultProcessor::onMasterVaultOpened() {
    notifications().notify("opened", "master", contextData(1), "primary", "local");
    AlertManager::instance().onMasterPasswordUnlock();
    FaviconController::instance().refreshFavUrlsAfterUnlock();
    Pwn::PwnCheckerController::instance().autoCheckPasswords(0, {"all", "all-teams"});
    // The autofill caches catch up with what changed while the vaults were closed.
    for (const std::string& teamId : teams().getAllTeamIds())
        if (auto manager = teams().getVaultManager(teamId))
            manager->refreshLoginCaches(false);
}

std::uint64_t VaultProcessor::localPrimaryItemCount() {
    auto primary = teams().getPrimaryVault("local");
    if (!primary || !primary->isOpen() || !primary->itemManager())
        return 0;
    const int count = primary->itemManager()->getItemCount();
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

void VaultProcessor::stopAllSyncs() {
    SyncController::instance().stopSyncWorkers();
}

void VaultProcessor::setKdfIterationsForNewVaults(std::int32_t iterations) {
    kdfIterationsForNewVaults() = iterations > 0 ? iterations : VaultIds::kCurrentKdfIterations;
    TeamVaultAggregator::setKdfIterationsForNewVaults(iterations);
}

void VaultProcessor::startAllSyncs() {
    SyncController::instance().startSyncWorkers();
}

// ---- type "vault" ---------------------------------------------------------------

nlohmann::json VaultProcessor::getRemoteIdForVault(const std::string& vaultUuid, const std::string& teamId) {
    if (teamId.empty())
        return makeErrorResponse("The teamID is empty.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("The vaultUUID is empty.", 0);
    const std::vector<std::string> uuids =
        vaultUuid == "all" ? teams().getTeamVaultUuids(teamId) : std::vector<std::string>{vaultUuid};
    SecureSettings& settings = SecureSettings::instance();
    nlohmann::json ids = nlohmann::json::object();
    if (teamId == "local") {
        for (const std::string& uuid : uuids) {
            const nlohmann::json info =
                nlohmann::json::parse(settings.getValueForKey("userinfo", "{}", uuid, "local"));
            ids[uuid] = info.value("cloud_id", 1);
        }
    } else {
        const nlohmann::json info =
            nlohmann::json::parse(settings.getValueForKey("userinfo", "{}", "team-primary", teamId));
        for (const std::string& uuid : uuids)
            ids[uuid] = info.value("cloud_id", 0);
    }
    return {{teamId, ids}, {"success", true}};
}

nlohmann::json VaultProcessor::changeVaultName(const nlohmann::json& data) {
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string teamId = data.at("team_id").get<std::string>();
    TeamManager& registry = teams();
    auto vault = registry.getVault(vaultUuid, teamId);
    if (!vault)
        return vaultNotFound(vaultUuid, teamId);
    if (!data.contains("vault_name") || !data["vault_name"].is_string())
        return makeErrorResponse("VAULT_NAME not found in data.", 0);
    const std::string name = data["vault_name"].get<std::string>();
    const std::string oldName = vault->getName();
    vault->setName(name, true);

    // The item that keeps this vault's password in the primary vault carries
    // the vault's name in its title.
    auto primary = registry.getPrimaryVault(teamId);
    if (primary && primary->isOpen() && primary->itemManager()) {
        std::unique_ptr<Item> passwordItem = primary->itemManager()->getItemForUuid(vaultUuid);
        if (passwordItem && passwordItem->uuid == vaultUuid) {
            passwordItem->setTitle("Ovelin Vault-" + name);
            passwordItem->meta_updated_at = static_cast<std::int64_t>(currentTimeSeconds());
            if (primary->updateItem(passwordItem))
                ItemProcessor::postItemActionNotification(passwordItem, primary, "itemchanged");
        }
    }
    // A business team's other vaults are listed by name in its primary vault.
    if (teamId != "local" && vaultUuid != "team-primary" && primary && primary->isOpen() &&
        primary->sharedVaults()) {
        primary->sharedVaults()->setVaultName(name, vaultUuid);
        primary->setDirty(0x80800, false);
    }
    notifications().notify("reload", "vault", "", vaultUuid, teamId);
    EventManager::instance().logVaultEvent("name_changed", teamId, {{"vault_uuid", vaultUuid}},
                                           {{"old_vault_name", oldName}, {"new_vault_name", name}}, false);
    return {{"success", true}};
}

nlohmann::json VaultProcessor::changeVaultIcon(const nlohmann::json& data) {
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string teamId = data.at("team_id").get<std::string>();
    TeamManager& registry = teams();
    auto vault = registry.getVault(vaultUuid, teamId);
    if (!vault)
        return vaultNotFound(vaultUuid, teamId);
    auto primary = registry.getPrimaryVault(teamId);
    if (!primary)
        return makeErrorResponse("Primary vault not found for given teamID : " + teamId, 0);
    if (!data.contains("vault_icon") || !data["vault_icon"].is_string())
        return makeErrorResponse("vault_icon not found in data.", 0);
    const std::string icon = data["vault_icon"].get<std::string>();
    const std::string sourceUuid = data.value("icon_src_vault_uuid", std::string());

    // Custom vault icons all live in the team's primary vault, whichever
    // vault shows them; a built-in icon needs no copy.
    const auto primaryHas = [&] {
        return primary->isOpen() && primary->iconManager() &&
               primary->iconManager()->getIconDataForUUID(icon);
    };
    if (!StringUtils::startsWith(icon, "vault/", true) && !primaryHas()) {
        auto source = registry.getVault(sourceUuid, teamId);
        if (!source || !source->isOpen())
            return makeErrorResponse("Source icon vault not found.", 0);
        std::unique_ptr<SecureMemory::ByteArray> iconData =
            source->iconManager() ? source->iconManager()->getIconDataForUUID(icon) : nullptr;
        if (!iconData)
            return makeErrorResponse("Vault icon data not found.", 0);
        if (primary->isOpen() && primary->iconManager() &&
            primary->iconManager()->addOrUpdateCustomIconData(icon, iconData, CustomIconType::VaultIcon,
                                                              currentTimeSeconds()))
            primary->setDirty(64, true);
    }
    vault->setIcon(icon, true);
    notifications().notify("reload", "vault", "", vaultUuid, teamId);
    return {{"success", true}};
}

nlohmann::json VaultProcessor::emptyTrash(const std::string& vaultUuid, const std::string& teamId) {
    bool ok = true;
    for (const auto& vault : teams().getVaults(vaultUuid, teamId)) {
        if (!vault->isOpen() || vault->isReadOnly() || !vault->itemManager())
            continue;
        // Once one vault failed, the later ones keep their trash.
        if (!ok)
            continue;
        const auto trashed = vault->itemManager()->getTrashedItemUUIDs();
        std::vector<std::string> hosts;
        for (const auto& url : vault->itemManager()->getFavIconURLsforItems(trashed))
            hosts.push_back(UrlUtils::getHostOrDomain(url, true));
        ok = vault->itemManager()->deletedAllTrashedItems();
        if (ok && !trashed.empty()) {
            vault->setDirty(0x6, true);
            FaviconController::instance().removeUnusedFavDomains(hosts);
            EventManager::instance().logItemEvent(
                "item_trash_deleted", vault->getTeamId(),
                {{"vault_uuid", vault->getUuid()}, {"item_uuid", trashed}, {"items_count", trashed.size()}},
                nlohmann::json::object(), false);
        }
    }
    notifications().notify("reload", "master", "", vaultUuid, teamId);
    AnalyticsEvents::logItemsCount();
    return {{"success", ok}};
}

nlohmann::json VaultProcessor::processGetCloudVaultInfo(const nlohmann::json& data) {
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string teamId = data.at("team_id").get<std::string>();
    auto primary = teams().getPrimaryVault(teamId);
    if (!primary || !primary->isOpen() || !primary->sharedVaults())
        return makeErrorResponse("Primary vault not found for given team", 0);
    std::optional<SecondaryVault::Info> record = primary->sharedVaults()->getVaultRecord(vaultUuid, false);
    if (!record)
        return makeErrorResponse("Sharing info not found.", 0);
    record->sync_url = primary->sharedVaults()->getVaultSyncURL(vaultUuid);
    return VaultHelper::getCloudVaultInfo(*record);
}

nlohmann::json VaultProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    TeamManager& registry = teams();
    if (action == "get_all_vaults")
        return {{"vaults", registry.getAllOpenVaultsMeta()},
                {"locked_vaults", HubServices::lockedVaults(registry)},
                {"success", true}};
    if (action == "get_remote_id_for_vault")
        return getRemoteIdForVault(vaultUuid, teamId);
    if (action == "fetch_latest_vault_metas")
        return MetaUpdateTracker().fetchLatestVaultMetas();
    if (vaultUuid.empty() || teamId.empty())
        return makeErrorResponse("Empty vaultUUID or teamID, please send the missing", 0);
    const auto notFound = [&] { return vaultNotFound(vaultUuid, teamId); };
    if (action == "change_vault_name")
        return changeVaultName(data);
    if (action == "change_vault_icon")
        return changeVaultIcon(data);
    if (action == "empty_trash")
        return emptyTrash(vaultUuid, teamId);
    if (action == "get_cloud_vault_location")
        return processGetCloudVaultInfo(data);
    if (action == "get_vault_meta") {
        auto vault = registry.getVault(vaultUuid, teamId);
        if (!vault || !vault->isOpen())
            return makeErrorResponse("Wrong vaultUUID or teamID", 0);
        nlohmann::json meta = vault->metaJson();
        meta["team_id"] = teamId;
        return {{"vault", meta}, {"success", true}};
    }
    if (action == "export_keyfile_for_vault") {
        auto vault = registry.getVault(vaultUuid, teamId);
        if (!vault)
            return notFound();
        auto primary = registry.getPrimaryVault(teamId);
        if (!primary || !primary->vaultInfoStore())
            return makeErrorResponse("Couldn't access primary vault", 0);
        auto keyFile = primary->vaultInfoStore()->getKeyFileForVault(vaultUuid, false);
        const std::string path = data.value("path", std::string());
        const bool written =
            keyFile && keyFile->hasBytes() && !path.empty() && writeKeyfile(keyFile.get(), path);
        return {{"success", written}};
    }
    if (action == "vacuum_database") {
        bool ok = true;
        for (const auto& vault : registry.getVaults(vaultUuid, teamId)) {
            if (vault->isOpen() && ok)
                ok = vault->compactDatabase();
        }
        return {{"success", ok}};
    }
    if (action == "get_last_password_changed_meta") {
        // Read from the vault's meta file, so it also answers while the
        // vaults are closed.
        nlohmann::json meta = VaultHelper::readVaultJson(vaultUuid, teamId, "");
        if (!meta.is_object() || meta.empty())
            return {{"success", false}};
        meta["success"] = true;
        return meta;
    }
    return makeErrorResponse("Unknown command ->" + action + "<- for Ovelin::VaultProcessor::processCommand",
                             0);
}

} // namespace Ovelin
