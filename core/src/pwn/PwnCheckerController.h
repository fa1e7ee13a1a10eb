#pragma once

#include "pwn/PwnChecker.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace Ovelin {
class Vault;
}

namespace Ovelin::Pwn {

// Decides when passwords are checked against the compromised-password range
// service and runs the checks in the background: the automatic check of the
// item passwords (in batches, with progress and result notifications), the
// check of the vaults' master passwords, and single checks on request. One
// per core root; destroying it waits for its tasks.
class PwnCheckerController {
public:
    PwnCheckerController() = default;
    ~PwnCheckerController();
    PwnCheckerController(const PwnCheckerController&) = delete;
    PwnCheckerController& operator=(const PwnCheckerController&) = delete;

    static PwnCheckerController& instance();

    void autoCheckPasswords(std::int64_t since, const VaultPair& pair);
    void checkVaultPasswords(std::int64_t since, const VaultPair& pair) { autoCheckPasswords(since, pair); }
    void autoCheckVaultPasswords(bool force, const std::string& vaultSelector, const std::string& teamSelector);
    nlohmann::json checkSinglePassword(const secure_string* password);
    void checkItemPassword(const PwnCheckRequest& request);
    void stop();
    void updateAutoCheckSetting();
    void notifyIfFoundPwnItems(std::int32_t count);
    bool shouldStop() const;

    bool isRunning() const { return running.load(); }
    bool isInError() const { return inError.load(); }
    std::int32_t getErrorCode() const { return errorCode.load(); }
    bool isAutoCheckEnabled() const { return autoCheckEnabled.load(); }

    // Waits for both tasks (tests and shutdown).
    void waitForTasks();

private:
    void runAutoCheck(std::int64_t since, VaultPair pair);
    void runVaultPasswordCheck(const std::string& vaultSelector, const std::string& teamSelector);
    nlohmann::json checkVaultMasterPassword(Vault& vault);
    void notifyVaultPasswordPwned(const nlohmann::json& vaults);
    void stopRunningCheck();
    void replaceTask(std::future<void>& slot, std::future<void> task);

    std::atomic<bool> running{false};
    std::atomic<bool> inError{false};
    std::atomic<bool> autoCheckEnabled{false};
    std::atomic<bool> rerunRequested{false};
    std::atomic<std::int64_t> pendingSince{0};
    std::atomic<std::int32_t> errorCode{0};
    std::mutex taskMutex;
    std::future<void> autoCheckTask;
    std::future<void> vaultCheckTask;
};

} // namespace Ovelin::Pwn
