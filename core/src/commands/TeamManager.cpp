#include "commands/TeamManager.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/VaultProcessor.h"
#include "events/AnalyticsManager.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "hub/AuxServices.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "network/NetConfig.h"
#include "pwn/PwnCheckerController.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/SecureSettings.h"
#include "security/TeamPwdManager.h"
#include "sync/SyncController.h"
#include "teams/LocalTeamAccount.h"
#include "teams/TeamAccountFactory.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultManager.h"
#include "websecurity/WebsiteSecurityServices.h"

#include <algorithm>

namespace Ovelin {

namespace {

template <class... Items> void debugLine(const char* context, const Items&... items) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    (line.append(items), ...);
}

constexpr int kOpened = static_cast<int>(VaultOpenResult::Opened);
constexpr int kNewerVersion = static_cast<int>(VaultOpenResult::NewerVersion);

TeamAccountInfo localAccountRecord() {
    return TeamAccountInfo(VaultIds::kLocalTeam, VaultIds::kLocalTeam, TeamCloudIds::kLocal, "", false,
                           static_cast<std::int64_t>(currentTimeSeconds()));
}

std::unique_ptr<secure_string> copySecret(const secure_string* text) {
    if (text == nullptr)
        return nullptr;
    // The text up to its first zero byte, as the C form of the password reads.
    return SecureMemory::makeSecureString(text->c_str());
}

std::unique_ptr<SecureMemory::ByteArray> copyBytes(const SecureMemory::ByteArray* bytes) {
    if (bytes == nullptr || !bytes->hasBytes())
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(bytes->data, bytes->length, true);
}

std::unique_ptr<SecureMemory::ByteArray> derivedKeyOf(const std::shared_ptr<Vault>& vault) {
    if (!vault || vault->vaultInfoStore() == nullptr)
        return nullptr;
    auto key = vault->vaultInfoStore()->getDerivedKeyForVault(vault->getUuid(), false);
    return key && key->hasBytes() ? std::move(key) : nullptr;
}

std::unique_ptr<secure_string> storedMasterPasswordOf(const std::shared_ptr<Vault>& vault) {
    if (!vault || vault->vaultInfoStore() == nullptr)
        return nullptr;
    auto password = vault->vaultInfoStore()->getMPForVault(vault->getUuid(), false);
    return password && !password->empty() ? std::move(password) : nullptr;
}

TeamPwdManager& teamAccounts() {
    return SecureSettings::instance().teamAccountsDatabase();
}

// The store is closed and neither of its files is left. A file that was never
// there counts as deleted.
bool deleteSecureSettingsFiles() {
    SecureSettings::instance().closeAndDeleteFiles();
    const Config& config = Config::instance();
    return !FileUtils::fileExists(config.getSecureSettingsDbPath()) &&
           !FileUtils::fileExists(config.getOldSettingsDbPath());
}

nlohmann::json openFailure(int status) {
    nlohmann::json reply = makeErrorResponse("Error in opening vault with the given credentials.",
                                             status == kNewerVersion ? kNewerVersion : status);
    reply["result"] = status;
    if (status == kNewerVersion)
        reply["error_code"] = -977;
    return reply;
}

} // namespace

TeamManager::TeamManager() : m_aggregator(std::make_shared<TeamVaultAggregator>()) {}

TeamManager::~TeamManager() = default;

TeamManager& TeamManager::instance() {
    return Core::instance().teamManager();
}

std::string TeamManager::primaryVaultUuidFor(const std::string& teamId) {
    return TeamVaultAggregator::primaryVaultIdFor(teamId);
}

std::string TeamManager::vaultsFolderFor(const std::string& teamId) const {
    return Config::instance().getVaultsFolderForTeam(teamId);
}

// ---- queries and setters ---------------------------------------------------------

std::vector<std::string> TeamManager::getAllTeamIds() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> ids;
    ids.reserve(m_teams.size());
    for (const auto& [id, account] : m_teams)
        ids.push_back(id);
    return ids;
}

bool TeamManager::hasTeam(const std::string& teamId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_teams.count(teamId) != 0;
}

bool TeamManager::hasBusinessTeam() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_teams.begin(), m_teams.end(),
                       [](const auto& team) { return team.first != VaultIds::kLocalTeam; });
}

bool TeamManager::hasLocalTeam() const {
    return hasTeam(VaultIds::kLocalTeam);
}

std::shared_ptr<ITeamAccount> TeamManager::getTeamAccount(const std::string& teamId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_teams.find(teamId);
    return found == m_teams.end() ? nullptr : found->second;
}

std::size_t TeamManager::teamCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_teams.size();
}

bool TeamManager::noTeams() const {
    return teamCount() == 0;
}

void TeamManager::storeAccount(const std::string& teamId, std::shared_ptr<ITeamAccount> account) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_teams[teamId] = std::move(account);
}

void TeamManager::eraseAccount(const std::string& teamId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_teams.erase(teamId);
}

std::shared_ptr<Vault> TeamManager::getMasterPrimaryVault() const {
    return m_aggregator->getPrimaryVault(getMasterTeamId());
}

std::string TeamManager::getMasterTeamId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_masterTeamId;
}

void TeamManager::setMasterTeamId(const std::string& teamId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_masterTeamId = teamId;
}

void TeamManager::setActiveVault(const std::string& vaultUuid, const std::string& teamId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_activeVaultUuid = vaultUuid;
    m_activeTeamId = teamId;
}

std::string TeamManager::activeVaultUuid() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_activeVaultUuid;
}

std::string TeamManager::activeTeamId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_activeTeamId;
}

std::vector<std::shared_ptr<Vault>> TeamManager::getActiveVaults() const {
    return m_aggregator->getVaults(activeVaultUuid(), activeTeamId());
}

bool TeamManager::closeAllTeams() {
    if (!m_aggregator->closeAllVaults())
        return false;
    Core::instance().setAppState(AppState::LOCKED_CLOSED);
    return true;
}

bool TeamManager::recalculatePasswordsStrength() {
    return m_aggregator->recalculatePasswordsStrength();
}

// ---- loading -------------------------------------------------------------------

bool TeamManager::setUpLocalTeam() {
    const std::string folder = vaultsFolderFor(VaultIds::kLocalTeam);
    if (folder.empty() || !FileUtils::fileExists(folder + VaultIds::kLocalPrimary + "/" +
                                                 VaultIds::kDefaultFileName + ".ovelindb"))
        return false;
    m_aggregator->addTeam(VaultIds::kLocalTeam, folder);
    storeAccount(VaultIds::kLocalTeam, std::make_shared<LocalTeamAccount>(localAccountRecord()));
    return true;
}

bool TeamManager::discoverTeams() {
    setUpLocalTeam();
    const std::string teamsFolder = Config::instance().getTeamsFolder();
    if (!teamsFolder.empty()) {
        for (const std::string& path : FileUtils::listSubdirectories(teamsFolder)) {
            std::string folder = path;
            while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
                folder.pop_back();
            const std::string teamId = FileUtils::getFileName(folder);
            if (teamId.empty() || teamId == VaultIds::kLocalTeam)
                continue;
            if (!FileUtils::fileExists(folder + "/" + VaultIds::kTeamPrimary + "/" + VaultIds::kDefaultFileName +
                                       ".ovelindb"))
                continue;
            // A folder whose name cannot be a team id has no vaults folder.
            const std::string vaults = vaultsFolderFor(teamId);
            if (!vaults.empty())
                m_aggregator->addTeam(teamId, vaults);
        }
    }
    Core::instance().setAppState(m_aggregator->getAllPrimaryVaults().empty() ? AppState::DATA_DOES_NOT_EXIST
                                                                             : AppState::CONFIGURED_BUT_NOT_OPENED);
    return true;
}

nlohmann::json TeamManager::initializeTeams() {
    // The data root may have changed since the teams were last read: what
    // was registered from the old one is dropped first. Vaults are closed by
    // whoever changed the root.
    for (const std::string& teamId : m_aggregator->getTeamIds())
        m_aggregator->forgetTeam(teamId);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_teams.clear();
    }
    discoverTeams();
    return {{"success", true}, {"primary_vaults", getPrimaryVaultsMeta()}};
}

bool TeamManager::refreshTeamsFromRootPath() {
    m_aggregator->closeAllVaults();
    for (const std::string& teamId : getAllTeamIds())
        m_aggregator->forgetTeam(teamId);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_teams.clear();
    }
    return discoverTeams();
}

void TeamManager::loadTeamsFromDB() {
    static constexpr const char* kContext = "Ovelin::TeamManager::loadTeamsFromDB";
    const std::string masterTeamId = getMasterTeamId();
    for (const TeamAccountInfo& record : teamAccounts().getAllTeamAccounts()) {
        if (!m_aggregator->hasTeam(record.team_id)) {
            debugLine(kContext, " ERROR.........  ", record.team_id);
            continue;
        }
        const AuthID authId = TeamAccountFactory::authIdFor(record);
        if (record.team_id != VaultIds::kLocalTeam) {
            // The team's cloud account is known from the user information of
            // its primary vault; the master team may still be without one.
            const std::string text = SecureSettings::instance().getValueForKey(
                "userinfo", "{}", VaultIds::kTeamPrimary, record.team_id);
            const nlohmann::json userInfo = nlohmann::json::parse(text, nullptr, false);
            bool valid = userInfo.is_object() && !userInfo.empty();
            if (!valid && record.team_id == masterTeamId)
                valid = !authManager().hasAuth(authId);
            if (!valid) {
                debugLine(kContext, " ERROR.........  ", record.team_id);
                continue;
            }
        }
        std::shared_ptr<ITeamAccount> account;
        if (record.cloud_id == TeamCloudIds::kLocal)
            account = std::make_shared<LocalTeamAccount>(record);
        else
            account = TeamAccountFactory::makeCloudAccount(record);
        // A team whose cloud has no account class here is still known, so its
        // vaults open with the others; it only lacks the account object.
        storeAccount(record.team_id, std::move(account));
    }
}

bool TeamManager::openOrCreateSecureSettings() {
    static constexpr const char* kContext = "Ovelin::TeamManager::openOrCreateSecureSettings";
    std::shared_ptr<Vault> master = getMasterPrimaryVault();
    if (!master) {
        debugLine(kContext, "active master vault doesn't exists.");
        return false;
    }
    SecureSettings& settings = SecureSettings::instance();
    if (settings.isOpen()) {
        debugLine(kContext, "securesettings is already opened");
        return true;
    }
    std::unique_ptr<secure_string> stored = master->secureSettingsPassword();
    std::unique_ptr<secure_string> used = settings.openOrCreate(stored);
    if (!used) {
        debugLine(kContext, "unable to create/open  SECURE SETTINGS");
        return false;
    }
    debugLine(kContext, "password of SECURE SETTINGS");
    if (!stored || *stored != *used)
        master->setSecureSettingsPassword(*used);
    initWebsiteSecurityData(Core::instance());
    Pwn::PwnCheckerController::instance().updateAutoCheckSetting();
    loadTeamsFromDB();
    settings.openOrCreateSecuredUrlsDB();
    settings.loadStoredCredentials();
    if (settings.getIntValueForKey(NetConfig::pinningDisabledKey, 0) == 0) {
        const nlohmann::json pinned =
            nlohmann::json::parse(settings.getValueForKey(NetConfig::pinnedCertKey, "{}"), nullptr, false);
        if (pinned.is_object())
            NetConfig::instance().updatePinnedCertOfDomains(pinned);
    }
    return true;
}

bool TeamManager::eraseAllTeams() {
    const bool ok = m_aggregator->removeAllTeams();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_teams.clear();
    }
    bool result = false;
    if (ok && deleteSecureSettingsFiles()) {
        const std::string teamsFolder = Config::instance().getTeamsFolder();
        result = teamsFolder.empty() || !FileUtils::directoryExists(teamsFolder) ||
                 FileUtils::deleteDirectory(teamsFolder);
    }
    if (result) {
        Core::instance().setAppState(AppState::DATA_DOES_NOT_EXIST);
        setMasterTeamId("");
    }
    return result;
}

// ---- unlock ----------------------------------------------------------------------

nlohmann::json TeamManager::openAllTeams(VaultPasswordInfo credentials, const std::string& teamId) {
    std::shared_ptr<Vault> primary = m_aggregator->getPrimaryVault(teamId);
    if (!primary)
        return makeErrorResponse("Primary Vault not found.", 0);
    if (primary->isOpen())
        return VaultProcessor::unlockWithPassword(std::move(credentials));
    setMasterTeamId(teamId);
    const int status = unlockMasterTeam(credentials, false);
    debugLine("Ovelin::TeamManager::openAllTeams", "unlock status : ", std::to_string(status));
    if (status != kOpened)
        return openFailure(status);
    nlohmann::json reply = nlohmann::json::object();
    reply["success"] = true;
    reply["primary_vaults"] = getPrimaryVaultsMeta();
    reply["vaults"] = getAllOpenVaultsMeta();
    return reply;
}

int TeamManager::unlockMasterTeam(const VaultPasswordInfo& credentials, bool useDerivedKey) {
    const std::string masterTeamId = getMasterTeamId();
    std::shared_ptr<VaultManager> manager = m_aggregator->getVaultManager(masterTeamId);
    if (!manager)
        throw std::out_of_range("master team " + masterTeamId + " is not registered");
    VaultOpenResult result = VaultOpenResult::OpenFailed;
    if (useDerivedKey) {
        if (credentials.derivedKey && credentials.derivedKey->hasBytes())
            result = manager->unlockWithDerivedKey(*credentials.derivedKey);
    } else if (credentials.masterPassword) {
        const SecureMemory::ByteArray* keyFile =
            credentials.keyFile && credentials.keyFile->hasBytes() ? credentials.keyFile.get() : nullptr;
        result = manager->unlockWithPassword(*credentials.masterPassword, keyFile);
    }
    const int status = static_cast<int>(result);
    if (status != kOpened)
        return status;

    openOrCreateSecureSettings();
    initTeamAfterUnlock(masterTeamId);
    std::shared_ptr<Vault> master = manager->getPrimaryVault();
    const bool upgradeRequired = master && master->isKDFUpgradeRequired();
    int opened = 0;
    if (useDerivedKey) {
        // Without the password the other teams' keys open with the master
        // password the master primary vault keeps.
        VaultPasswordInfo stored(storedMasterPasswordOf(master), nullptr, nullptr);
        opened = unlockOtherTeams(stored, !upgradeRequired);
    } else {
        opened = unlockOtherTeams(credentials, !upgradeRequired);
    }
    debugLine("Ovelin::TeamManager::unlockMasterTeam", "Total teams unlocked : ", std::to_string(opened));
    Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    AuxServices::instance().initializeServices();
    std::int64_t businessTeams = 0;
    for (const std::string& id : getAllTeamIds())
        businessTeams += id != VaultIds::kLocalTeam ? 1 : 0;
    if (businessTeams > 1)
        AnalyticsManager::instance().logAnalyticsEventNow("multiple_business_accounts", {{"value", businessTeams}});
    return kOpened;
}

int TeamManager::unlockOtherTeams(const VaultPasswordInfo& credentials, bool runUpgrade) {
    static constexpr const char* kContext = "Ovelin::TeamManager::unlockOtherTeams";
    const std::vector<std::string> ids = getAllTeamIds();
    const std::string masterTeamId = getMasterTeamId();
    int opened = 0;
    for (const std::string& teamId : ids) {
        if (teamId == masterTeamId) {
            ++opened;
            continue;
        }
        std::unique_ptr<SecureMemory::ByteArray> teamKey;
        if (credentials.masterPassword && SecureSettings::instance().isOpen())
            teamKey = teamAccounts().getTeamPassword(*credentials.masterPassword, teamId);
        if (!teamKey) {
            debugLine(kContext, teamId, " team password not found in active team");
            eraseAccount(teamId);
            continue;
        }
        std::shared_ptr<VaultManager> manager = m_aggregator->getVaultManager(teamId);
        const int status = manager ? static_cast<int>(manager->unlockWithDerivedKey(*teamKey))
                                   : static_cast<int>(VaultOpenResult::FileMissing);
        if (status == kOpened) {
            initTeamAfterUnlock(teamId);
            ++opened;
        } else {
            debugLine(kContext, teamId, " invalid team password found in active team ", std::to_string(status));
            eraseAccount(teamId);
        }
    }
    if (runUpgrade)
        upgradeKDFIterationsForAllTeams();
    if (opened != static_cast<int>(ids.size()))
        debugLine(kContext, "NOT ALL accounts ARE OPENED... THERE SEEMS TO BE AN ISSUE...");
    return opened;
}

bool TeamManager::initTeamAfterUnlock(const std::string& teamId) {
    std::shared_ptr<VaultManager> manager = m_aggregator->getVaultManager(teamId);
    if (!manager)
        throw std::out_of_range("team " + teamId + " is not registered");
    if (teamId == VaultIds::kLocalTeam)
        manager->copyMissingCustomIcons();
    try {
        manager->refreshLoginCaches(false);
    } catch (const std::exception& e) {
        // The lookup caches are derived data; they catch up on the next fill.
        debugLine("Ovelin::TeamManager::initTeamAfterUnlock", e.what());
    }
    manager->rebuildIdenticalPasswords();
    return true;
}

void TeamManager::upgradeKDFIterationsForAllTeams() {
    if (!SecureSettings::instance().isOpen())
        return;
    const std::vector<TeamAccountInfo> rows = teamAccounts().getAllTeamAccounts();
    std::shared_ptr<Vault> master = getMasterPrimaryVault();
    std::unique_ptr<secure_string> masterPassword = storedMasterPasswordOf(master);
    if (!masterPassword)
        return;
    SecureSettings& settings = SecureSettings::instance();
    const bool biometric = settings.getIntValueForKey("SP_TOUCH_ID_ENABLED", 0) != 0 ||
                           settings.getIntValueForKey("SP_FINGERPRINT_SCANNER", 0) != 0;
    for (const TeamAccountInfo& row : rows) {
        std::shared_ptr<Vault> primary = m_aggregator->getPrimaryVault(row.team_id);
        if (!primary || !primary->isOpen())
            continue;
        std::unique_ptr<SecureMemory::ByteArray> newKey = primary->upgradeKDFIterationsIfRequired();
        if (newKey) {
            RecoveryDataUploadWorker::updateVaultRecoveryData(primary->getUuid(), primary->getTeamId(), true);
            teamAccounts().updateTeamPassword(*masterPassword, *newKey, row.team_id);
        }
        if (auto manager = m_aggregator->getVaultManager(row.team_id))
            manager->upgradeKDFIterationsForAllVaults();
        if (master && primary == master && biometric && newKey)
            NotificationManager::instance().notify("master_derived_key_upgraded", "master", "", "primary",
                                                   "local");
    }
}

// ---- adding, creating, restoring and removing ---------------------------------------

std::shared_ptr<ITeamAccount> TeamManager::accountForAddedTeam(const TeamAccountInfo& info) const {
    if (info.cloud_id == TeamCloudIds::kOneDriveTeam || info.cloud_id == TeamCloudIds::kGoogleDriveTeam)
        return TeamAccountFactory::makeCloudAccount(info);
    if (info.team_id == VaultIds::kLocalTeam)
        return std::make_shared<LocalTeamAccount>(info);
    return nullptr;
}

bool TeamManager::addTeam(const SecureMemory::ByteArray& derivedKey, const TeamAccountInfo& info,
                          const VaultPasswordInfo& credentials) {
    static constexpr const char* kContext = "Ovelin::TeamManager::addTeam";
    std::unique_ptr<secure_string> masterPassword;
    if (noTeams()) {
        masterPassword = copySecret(credentials.masterPassword.get());
        if (!masterPassword) {
            debugLine(kContext, "Team password is not valid");
            return false;
        }
    } else {
        std::shared_ptr<Vault> master = getMasterPrimaryVault();
        masterPassword = storedMasterPasswordOf(master);
        if (!masterPassword) {
            debugLine(kContext, "Failed to get password for ", master ? master->getUuid() : std::string(),
                      " : ", master ? master->getTeamId() : getMasterTeamId());
            return false;
        }
    }
    if (!teamAccounts().addTeamAccount(*masterPassword, info, derivedKey)) {
        debugLine(kContext, "FAILED TO ADD TEAM......");
        return false;
    }
    // A business team whose cloud has no account class here is still known.
    storeAccount(info.team_id, accountForAddedTeam(info));
    m_aggregator->rebuildLoginCaches(false);
    return true;
}

bool TeamManager::createTeamWithNewVault(const TeamAccountInfo& info, const VaultParams& params,
                                         const VaultPasswordInfo& credentials) {
    if (noTeams()) {
        setMasterTeamId(info.team_id);
        setActiveVault(params.uuid, params.teamId);
    }
    std::shared_ptr<Vault> vault = createNewVault(params, credentials);
    if (!vault)
        return false;
    std::unique_ptr<SecureMemory::ByteArray> key = derivedKeyOf(vault);
    return key && addTeam(*key, info, credentials);
}

bool TeamManager::replaceTeamWithRestoredVault(const TeamAccountInfo& info, const VaultParams& params,
                                               const VaultPasswordInfo& credentials) {
    if (!removeTeam(info.team_id))
        return false;
    if (noTeams()) {
        setMasterTeamId(info.team_id);
        setActiveVault(params.uuid, params.teamId);
    }
    std::shared_ptr<Vault> vault = restoreVault(params, credentials);
    if (!vault)
        return false;
    std::unique_ptr<SecureMemory::ByteArray> key = derivedKeyOf(vault);
    std::unique_ptr<secure_string> stored = storedMasterPasswordOf(vault);
    if (!key)
        return false;
    VaultPasswordInfo onlyPassword(std::move(stored), nullptr, nullptr);
    return addTeam(*key, info, onlyPassword);
}

bool TeamManager::addTeamWithCopiedVaults(const TeamAccountInfo& info, const VaultPasswordInfo& credentials,
                                          const secure_string* secureSettingsPassword) {
    static constexpr const char* kContext = "Ovelin::TeamManager::addTeamWithCopiedVaults";
    if (noTeams())
        setMasterTeamId(info.team_id);
    const std::string folder = vaultsFolderFor(info.team_id);
    if (folder.empty())
        return false;
    m_aggregator->addTeam(info.team_id, folder);
    std::shared_ptr<VaultManager> manager = m_aggregator->getVaultManager(info.team_id);
    VaultOpenResult status = VaultOpenResult::OpenFailed;
    if (manager && credentials.masterPassword) {
        const SecureMemory::ByteArray* keyFile =
            credentials.keyFile && credentials.keyFile->hasBytes() ? credentials.keyFile.get() : nullptr;
        status = manager->unlockWithPassword(*credentials.masterPassword, keyFile);
    }
    if (status != VaultOpenResult::Opened) {
        debugLine(kContext, "unable to restore new vault");
        return false;
    }
    debugLine(kContext, " ..vaultrestored");
    if (!openOrCreateSecureSettings()) {
        debugLine(kContext, " CAN'T OPEN/CREATE SECURE SETTINGS...");
        return false;
    }
    Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    std::shared_ptr<Vault> primary = m_aggregator->getVault(primaryVaultUuidFor(info.team_id), info.team_id);
    if (!primary)
        return false;
    if (secureSettingsPassword != nullptr && !secureSettingsPassword->empty())
        primary->setSecureSettingsPassword(*secureSettingsPassword);
    std::unique_ptr<SecureMemory::ByteArray> key = derivedKeyOf(primary);
    return key && addTeam(*key, info, credentials);
}

std::shared_ptr<Vault> TeamManager::createNewVault(const VaultParams& params,
                                                   const VaultPasswordInfo& credentials) {
    const std::string folder = vaultsFolderFor(params.teamId);
    if (folder.empty() || !FileUtils::createDirectory(folder, false))
        throw CommandException("Vault creation failed: insufficient write permission.", -981);
    m_aggregator->addTeam(params.teamId, folder);
    std::shared_ptr<Vault> vault = m_aggregator->createVault(params, credentials);
    if (!vault) {
        debugLine("Ovelin::TeamManager::createNewVault", "unable to create new vault");
        return nullptr;
    }
    openOrCreateSecureSettings();
    Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    return vault;
}

std::shared_ptr<Vault> TeamManager::restoreVault(const VaultParams& params, const VaultPasswordInfo& credentials) {
    static constexpr const char* kContext = "Ovelin::TeamManager::restoreVault";
    const std::string folder = vaultsFolderFor(params.teamId);
    debugLine(kContext, folder);
    if (folder.empty())
        return nullptr;
    m_aggregator->addTeam(params.teamId, folder);
    std::shared_ptr<Vault> vault = m_aggregator->restoreVault(params, credentials);
    if (!vault) {
        debugLine(kContext, "unable to restore new vault");
        return nullptr;
    }
    debugLine(kContext, "vaultrestored");
    openOrCreateSecureSettings();
    Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    return vault;
}

bool TeamManager::removeTeam(const std::string& teamId) {
    const std::string folder = vaultsFolderFor(teamId);
    bool removed = m_aggregator->removeTeam(teamId);
    if (removed && SecureSettings::instance().isOpen())
        removed = teamAccounts().removeTeamAccount(teamId);
    if (removed && !folder.empty() && FileUtils::directoryExists(folder))
        removed = FileUtils::deleteDirectory(folder);
    if (removed)
        eraseAccount(teamId);
    if (noTeams())
        Core::instance().setAppState(AppState::DATA_DOES_NOT_EXIST);
    return removed;
}

bool TeamManager::emptyAllTeams(const std::string& teamSlug) {
    static constexpr const char* kContext = "Ovelin::TeamManager::emptyAllTeams";
    bool result = true;
    const std::string masterTeamId = getMasterTeamId();
    for (const TeamAccountInfo& row : teamAccounts().getAllTeamAccounts()) {
        if (row.team_slug != teamSlug)
            continue;
        const bool syncRemoved = SyncController::instance().removeTeamSyncWorkers(row.team_id);
        debugLine(kContext, "sync workers removed : ", syncRemoved ? "true" : "false");
        if (row.team_id != masterTeamId) {
            result = result && removeTeam(row.team_id);
            AccountStatus::clearStateFlags();
        } else if (result) {
            result = m_aggregator->emptyTeam(row.team_id);
        }
    }
    return result;
}

// ---- registry shortcuts ------------------------------------------------------------

std::shared_ptr<VaultManager> TeamManager::getVaultManager(const std::string& teamId) const {
    return m_aggregator->getVaultManager(teamId);
}

std::shared_ptr<VaultManager> TeamManager::addTeam(const std::string& teamId) {
    if (auto existing = m_aggregator->getVaultManager(teamId))
        return existing;
    const std::string folder = vaultsFolderFor(teamId);
    if (folder.empty())
        return nullptr;
    m_aggregator->addTeam(teamId, folder);
    if (!hasTeam(teamId)) {
        std::shared_ptr<ITeamAccount> account;
        if (teamId == VaultIds::kLocalTeam)
            account = std::make_shared<LocalTeamAccount>(localAccountRecord());
        storeAccount(teamId, std::move(account));
    }
    return m_aggregator->getVaultManager(teamId);
}

void TeamManager::clear() {
    for (const std::string& teamId : m_aggregator->getTeamIds())
        m_aggregator->forgetTeam(teamId);
    std::lock_guard<std::mutex> guard(m_lock);
    m_teams.clear();
}

void TeamManager::forgetTeam(const std::string& teamId) {
    m_aggregator->forgetTeam(teamId);
    eraseAccount(teamId);
}

std::shared_ptr<Vault> TeamManager::getVault(const std::string& vaultUuid, const std::string& teamId) const {
    return m_aggregator->getVault(vaultUuid, teamId);
}

std::shared_ptr<Vault> TeamManager::getPrimaryVault(const std::string& teamId) const {
    return m_aggregator->getPrimaryVault(teamId);
}

std::vector<std::shared_ptr<Vault>> TeamManager::getVaults(const std::string& vaultUuid,
                                                           const std::string& teamId) const {
    std::vector<std::shared_ptr<Vault>> candidates;
    if (teamId == "all-teams") {
        candidates = m_aggregator->getAllVaults();
    } else if (auto manager = m_aggregator->getVaultManager(teamId)) {
        candidates = manager->getAllVaults();
    }
    std::vector<std::shared_ptr<Vault>> selected;
    for (const auto& vault : candidates)
        if (vault && (vaultUuid == "all" || vault->getUuid() == vaultUuid))
            selected.push_back(vault);
    return selected;
}

std::vector<std::shared_ptr<Vault>> TeamManager::getAllVaults() const {
    return m_aggregator->getAllVaults();
}

std::vector<std::shared_ptr<Vault>> TeamManager::getAllOpenVaults() const {
    return m_aggregator->getAllOpenVaults();
}

std::vector<std::string> TeamManager::getTeamVaultUuids(const std::string& teamId) const {
    std::vector<std::string> uuids;
    for (const auto& vault : getVaults("all", teamId))
        uuids.push_back(vault->getUuid());
    return uuids;
}

nlohmann::json TeamManager::getAllOpenVaultsMeta() const {
    nlohmann::json metas = nlohmann::json::array();
    const nlohmann::json byTeam = m_aggregator->getAllOpenVaultsMeta();
    for (const auto& [teamId, list] : byTeam.items())
        for (const auto& meta : list)
            if (meta.is_object())
                metas.push_back(meta);
    return metas;
}

nlohmann::json TeamManager::getPrimaryVaultsMeta() const {
    nlohmann::json metas = nlohmann::json::object();
    for (const std::string& teamId : m_aggregator->getTeamIds()) {
        if (auto primary = m_aggregator->getPrimaryVault(teamId)) {
            nlohmann::json meta = primary->metaJson();
            meta["team_id"] = teamId;
            meta["vault_uuid"] = primary->getUuid();
            meta["open"] = primary->isOpen();
            metas[teamId] = std::move(meta);
        }
    }
    return metas;
}

bool TeamManager::closeAllVaults() {
    return m_aggregator->closeAllVaults();
}

} // namespace Ovelin
