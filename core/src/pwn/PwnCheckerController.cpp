#include "pwn/PwnCheckerController.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "foundation/AccountServer.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/ByteArray.h"
#include "security/Crypto.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

#include <map>
#include <set>
#include <thread>

namespace Ovelin::Pwn {

namespace {

constexpr const char* kEnabledKey = "SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED";
constexpr const char* kMasterPwnedKey = "MASTER_PASSWORD_PWNED";
const VaultPair kEverything{"all", "all-teams"};

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

void notify(const std::string& name, const nlohmann::json& data, const std::string& vault = "primary",
            const std::string& team = "local", const std::string& type = "audit") {
    NotificationManager::instance().notify(name, type, data.dump(), vault, team);
}

bool unlocked() {
    return Core::instance().getAppState() == AppState::OPEN_UNLOCKED;
}

SecureSettings& settings() {
    return SecureSettings::instance();
}

std::string hexDigest(const secure_string& text) {
    auto digest = Crypto::sha1(text.data(), text.size(), false);
    return digest && digest->hasBytes() ? SecureMemory::ByteArray::toHex(digest.get()) : std::string();
}

} // namespace

PwnCheckerController::~PwnCheckerController() {
    running.store(false);
    waitForTasks();
}

PwnCheckerController& PwnCheckerController::instance() {
    return Core::instance().pwnCheckerController();
}

void PwnCheckerController::replaceTask(std::future<void>& slot, std::future<void> task) {
    std::future<void> previous;
    {
        std::lock_guard lock(taskMutex);
        previous = std::exchange(slot, std::move(task));
    }
    if (previous.valid())
        previous.wait();
}

void PwnCheckerController::waitForTasks() {
    std::future<void> automatic;
    std::future<void> vaults;
    {
        std::lock_guard lock(taskMutex);
        automatic = std::move(autoCheckTask);
        vaults = std::move(vaultCheckTask);
    }
    if (automatic.valid())
        automatic.wait();
    if (vaults.valid())
        vaults.wait();
}

bool PwnCheckerController::shouldStop() const {
    return !(running.load() && autoCheckEnabled.load() && unlocked() && !appExitFlag().load());
}

// ---- the automatic check -------------------------------------------------------

void PwnCheckerController::autoCheckPasswords(std::int64_t since, const VaultPair& pair) {
    if (!unlocked() || !autoCheckEnabled.load())
        return;
    if (running.load()) {
        if (since != 0)
            pendingSince.store(since);
        rerunRequested.store(true);
        return;
    }
    // Set here rather than in the task, so that a second request that comes
    // before the task begins is folded into a rerun.
    running.store(true);
    notify("pwned_checker_started", nullptr);
    replaceTask(autoCheckTask, std::async(std::launch::async, [this, since, pair] {
                    try {
                        runAutoCheck(since, pair);
                    } catch (const std::exception& e) {
                        running.store(false);
                        debug("Pwn::PwnCheckerController::runAutoCheck", e.what());
                    }
                }));
}

void PwnCheckerController::runAutoCheck(std::int64_t since, VaultPair pair) {
    running.store(true);
    rerunRequested.store(false);
    inError.store(false);
    errorCode.store(0);
    auto checker = std::make_unique<HIPBPwnChecker>();
    HashesByVault pending = checker->getHashesToCheck(since, pair);
    while (!pending.empty()) {
        if (!running.load() || !autoCheckEnabled.load() || !unlocked() || appExitFlag().load())
            break;
        HashesByVault batch = HIPBPwnChecker::takeBatch(pending);
        ResponsesByVault responses;
        for (const auto& [key, digests] : batch) {
            auto& list = responses[key];
            for (auto& [digest, response] : checker->fetchAll(digests)) {
                if (response.transferCode != 0) {
                    if (Logger::isLevelEnabled(LogLevel::Info))
                        LogMessage(LogLevel::Info, "Pwn::PwnCheckerController::runAutoCheck")
                            .append("Error while checking for compromised passwords")
                            .append(":")
                            .append(response.transferCode);
                    inError.store(true);
                    errorCode.store(response.transferCode);
                    continue;
                }
                list.push_back({digest, std::move(response)});
            }
        }
        checker->processResponses(responses);
        notifyIfFoundPwnItems(checker->getUpdatedCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    running.store(false);
    const std::int64_t requested = pendingSince.exchange(0);
    if (requested != 0)
        since = requested;
    if (inError.load()) {
        notify("pwn_check_error", {{"error_code", errorCode.load()}});
    } else if (rerunRequested.load()) {
        runAutoCheck(since, kEverything);
    } else {
        notify("pwn_check_finished", {{"pwned_count", checker->getUpdatedCount()}});
    }
}

void PwnCheckerController::notifyIfFoundPwnItems(std::int32_t count) {
    debug("Pwn::PwnCheckerController::notifyIfFoundPwnItems", std::to_string(count));
    if (count > 0)
        notify("alert_pwned_found", {{"pwned_count", count}, {"p", 54}}, "all", "all-teams", "alert");
}

void PwnCheckerController::stop() {
    if (!running.load())
        return;
    std::thread stopper([this] { stopRunningCheck(); });
    stopper.join();
}

void PwnCheckerController::stopRunningCheck() {
    if (!running.exchange(false))
        return;
    std::future<void> task;
    {
        std::lock_guard lock(taskMutex);
        task = std::move(autoCheckTask);
    }
    if (task.valid())
        task.wait();
    notify("pwned_checker_stopped", nullptr);
}

void PwnCheckerController::updateAutoCheckSetting() {
    const bool enabled =
        settings().isOpen() && settings().getIntValueForKey(kEnabledKey, 0, "primary", "local") != 0;
    autoCheckEnabled.store(enabled);
    if (enabled)
        autoCheckPasswords(0, kEverything);
    else if (running.load())
        stop();
}

// ---- master passwords ------------------------------------------------------------

void PwnCheckerController::autoCheckVaultPasswords(bool force, const std::string& vaultSelector,
                                                   const std::string& teamSelector) {
    if (!unlocked())
        return;
    if (!force && !AccountStatus::checkMasterPasswordCompromised())
        return;
    replaceTask(vaultCheckTask, std::async(std::launch::async, [this, vaultSelector, teamSelector] {
                    try {
                        runVaultPasswordCheck(vaultSelector, teamSelector);
                    } catch (const std::exception& e) {
                        debug("Pwn::PwnCheckerController::runVaultPasswordCheck", e.what());
                    }
                }));
}

nlohmann::json PwnCheckerController::checkVaultMasterPassword(Vault& vault) {
    VaultInfoStore* store = vault.vaultInfoStore();
    auto password = store ? store->getMPForVault(vault.getUuid()) : nullptr;
    if (!password)
        return {{"error", true}};
    const std::string digest = hexDigest(*password);
    password.reset();
    if (digest.empty())
        return {{"error", true}};
    return HIPBPwnChecker().checkHash(digest);
}

void PwnCheckerController::runVaultPasswordCheck(const std::string& vaultSelector, const std::string& teamSelector) {
    TeamManager& teams = Core::instance().teamManager();
    std::map<std::string, std::set<std::string>> found;
    const std::string masterTeam = teams.getMasterTeamId();
    for (const auto& vault : teams.getVaults(vaultSelector, teamSelector)) {
        if (!vault || !vault->isOpen())
            continue;
        const nlohmann::json result = checkVaultMasterPassword(*vault);
        const bool isMaster = vault->getTeamId() == masterTeam &&
                              vault->getUuid() == TeamManager::primaryVaultUuidFor(vault->getTeamId());
        if (result.value("error", true)) {
            if (isMaster && settings().getIntValueForKey(kMasterPwnedKey, 0, "primary", "local") != 0)
                found[vault->getTeamId()].insert(vault->getUuid());
        } else if (result.value("isPasswordPwned", false)) {
            found[vault->getTeamId()].insert(vault->getUuid());
            if (isMaster)
                settings().setIntValueForKey(kMasterPwnedKey, 1, "primary", "local");
        } else if (isMaster && settings().getIntValueForKey(kMasterPwnedKey, 0, "primary", "local") != 0) {
            settings().removeValueForKey(kMasterPwnedKey, "primary", "local");
        }
    }
    if (found.empty())
        return;
    nlohmann::json vaults = nlohmann::json::object();
    for (const auto& [team, uuids] : found)
        vaults[team] = nlohmann::json(std::vector<std::string>(uuids.begin(), uuids.end()));
    notifyVaultPasswordPwned(vaults);
}

void PwnCheckerController::notifyVaultPasswordPwned(const nlohmann::json& vaults) {
    notify("vault_password_pwned", {{"vaults", vaults}}, "primary", "local", "master");
}

// ---- single checks ----------------------------------------------------------------

nlohmann::json PwnCheckerController::checkSinglePassword(const secure_string* password) {
    if (!password || password->empty()) {
        debug("Pwn::PwnCheckerController::checkSinglePassword", "Password is null or empty.");
        return {{"success", false}};
    }
    const std::string digest = hexDigest(*password);
    if (digest.empty()) {
        debug("Pwn::PwnCheckerController::checkSinglePassword", "Failed to compute password hash.");
        return {{"success", false}};
    }
    nlohmann::json result = HIPBPwnChecker().checkHash(digest);
    result.erase("hash");
    result.erase("pwnedPasswordCount");
    return result;
}

void PwnCheckerController::checkItemPassword(const PwnCheckRequest& request) {
    HIPBPwnChecker().checkItemPassword(request);
}

} // namespace Ovelin::Pwn
