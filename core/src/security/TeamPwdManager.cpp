#include "security/TeamPwdManager.h"

#include "foundation/Logger.h"
#include "security/Crypto.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

void trace(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::unique_ptr<SecureMemory::ByteArray> keyMaterial(const secure_string& masterPassword) {
    return Crypto::sha512(masterPassword.data(), masterPassword.size(), true);
}

// The sealed key as the column keeps it; null when it cannot be sealed.
std::unique_ptr<secure_string> seal(const secure_string& masterPassword, const SecureMemory::ByteArray& teamKey,
                                    const std::string& rowUuid) {
    if (!teamKey.hasBytes())
        return nullptr;
    auto material = keyMaterial(masterPassword);
    if (!material || !material->hasBytes())
        return nullptr;
    auto sealed = Crypto::encrypt(teamKey.data, static_cast<std::uint64_t>(teamKey.length), material->data,
                                  static_cast<std::uint64_t>(material->length), rowUuid.c_str());
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    return SecureMemory::ByteArray::toSecureHex(sealed.get());
}

std::unique_ptr<SecureMemory::ByteArray> unseal(const secure_string& masterPassword, const secure_string& hex,
                                                const std::string& rowUuid) {
    if (hex.empty())
        return nullptr;
    auto sealed = SecureMemory::ByteArray::fromHex(hex.data(), hex.size(), true);
    auto material = keyMaterial(masterPassword);
    if (!sealed || !sealed->hasBytes() || !material || !material->hasBytes())
        return nullptr;
    auto plain = Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), material->data,
                                 static_cast<std::uint64_t>(material->length), rowUuid.c_str(), true);
    if (!plain || !plain->hasBytes())
        return nullptr;
    return plain;
}

} // namespace

SafeQL& TeamPwdManager::checkedDatabase() {
    if (m_store == nullptr || !m_store->isOpen())
        throw std::runtime_error("Database isn't open!");
    return m_store->database();
}

bool TeamPwdManager::addTeamAccount(const secure_string& masterPassword, const TeamAccountInfo& info,
                                    const SecureMemory::ByteArray& teamKey) {
    const std::string rowUuid = generateUuid();
    auto sealed = seal(masterPassword, teamKey, rowUuid);
    if (!sealed)
        return false;
    SafeQL& db = checkedDatabase();
    try {
        db.executor_bind_single("INSERT INTO team_accounts (team_id, team_slug, email_id, vault_password, "
                                "cloud_id, uuid, created_time) VALUES (?, ?, ?, ?, ?, ?, ?);",
                                std::make_tuple(info.team_id, info.team_slug, info.email_id, *sealed,
                                                info.cloud_id, rowUuid, info.created_time));
    } catch (const safeql_exception& e) {
        trace("Ovelin::TeamPwdManager::addTeamAccount", e.what());
        return false;
    }
    return true;
}

bool TeamPwdManager::removeTeamAccount(const std::string& teamId) {
    SafeQL& db = checkedDatabase();
    try {
        db.executor_bind_single("DELETE FROM team_accounts WHERE team_id = ?;", std::make_tuple(teamId));
    } catch (const safeql_exception& e) {
        trace("Ovelin::TeamPwdManager::removeTeamAccount", e.what());
        return false;
    }
    return true;
}

std::unique_ptr<SecureMemory::ByteArray> TeamPwdManager::getTeamPassword(const secure_string& masterPassword,
                                                                         const std::string& teamId) {
    SafeQL& db = checkedDatabase();
    const auto rows = db.executor_bind_ret<std::tuple<secure_string, std::string>>(
        "SELECT vault_password, uuid FROM team_accounts WHERE team_id = ?;", std::make_tuple(teamId));
    if (rows.empty())
        return nullptr;
    return unseal(masterPassword, std::get<0>(rows.front()), std::get<1>(rows.front()));
}

bool TeamPwdManager::updateTeamPassword(const secure_string& masterPassword,
                                        const SecureMemory::ByteArray& teamKey, const std::string& teamId) {
    static constexpr const char* kContext = "Ovelin::TeamPwdManager::updateTeamPassword";
    SafeQL& db = checkedDatabase();
    const auto uuids = db.executor_bind_ret<std::string>("SELECT uuid FROM team_accounts WHERE team_id = ?;",
                                                         std::make_tuple(teamId));
    if (uuids.empty()) {
        trace(kContext, "no row for team " + teamId);
        return false;
    }
    auto sealed = seal(masterPassword, teamKey, uuids.front());
    if (!sealed)
        return false;
    try {
        db.executor_bind_single("UPDATE team_accounts SET vault_password = ? WHERE team_id = ?;",
                                std::make_tuple(*sealed, teamId));
    } catch (const safeql_exception& e) {
        trace(kContext, e.what());
        return false;
    }
    trace(kContext, "updated team " + teamId);
    return true;
}

bool TeamPwdManager::reiterateTeamPassword(const secure_string& oldPassword, const secure_string& newPassword,
                                           const std::string& teamId) {
    static constexpr const char* kContext = "Ovelin::TeamPwdManager::reiterateTeamPassword";
    SafeQL& db = checkedDatabase();
    const auto rows = db.executor_bind_ret<std::tuple<secure_string, std::string>>(
        "SELECT vault_password, uuid FROM team_accounts WHERE team_id = ?;", std::make_tuple(teamId));
    if (rows.empty())
        return false;
    const secure_string& stored = std::get<0>(rows.front());
    const std::string& rowUuid = std::get<1>(rows.front());
    // The local team's seed row never carries a key.
    if (stored.empty() && teamId == "local")
        return true;
    auto key = unseal(oldPassword, stored, rowUuid);
    if (!key) {
        trace(kContext, "cannot open the key of team " + teamId);
        return false;
    }
    auto sealed = seal(newPassword, *key, rowUuid);
    if (!sealed)
        return false;
    try {
        checkedDatabase().executor_bind_single("UPDATE team_accounts SET vault_password = ? WHERE team_id = ?;",
                                               std::make_tuple(*sealed, teamId));
    } catch (const safeql_exception& e) {
        trace(kContext, e.what());
        return false;
    }
    trace(kContext, "re-sealed team " + teamId);
    return true;
}

bool TeamPwdManager::changeMasterTeam(const secure_string& oldPassword, const secure_string& newPassword,
                                      const std::string& masterTeamId) {
    const auto ids = checkedDatabase().read<std::string>("SELECT team_id FROM team_accounts;");
    for (const std::string& teamId : ids) {
        if (!masterTeamId.empty() && teamId == masterTeamId)
            continue;
        if (!reiterateTeamPassword(oldPassword, newPassword, teamId)) {
            trace("Ovelin::TeamPwdManager::changeMasterTeam", "failed for team " + teamId);
            return false;
        }
    }
    return true;
}

std::vector<TeamAccountInfo> TeamPwdManager::getAllTeamAccounts() {
    const auto rows = checkedDatabase()
                          .executor_ret<std::tuple<std::string, std::int32_t, std::string, std::string, std::int64_t>>(
                              "SELECT team_id, cloud_id, team_slug, email_id, created_time FROM team_accounts "
                              "ORDER BY created_time ASC, rowid ASC;");
    std::vector<TeamAccountInfo> accounts;
    accounts.reserve(rows.size());
    for (const auto& [teamId, cloudId, slug, email, created] : rows)
        accounts.emplace_back(teamId, email, cloudId, slug, isFirstBusinessTeam(teamId), created);
    return accounts;
}

std::vector<std::string> TeamPwdManager::getTeamIdsForSlug(const std::string& teamSlug) {
    std::vector<std::string> ids;
    for (const TeamAccountInfo& account : getAllTeamAccounts())
        if (account.team_slug == teamSlug)
            ids.push_back(account.team_id);
    return ids;
}

TeamAccountInfo TeamPwdManager::getFirstBusinessTeam() {
    const auto rows = checkedDatabase()
                          .executor_ret<std::tuple<std::string, std::string, std::int32_t, std::string, std::int64_t>>(
                              "SELECT team_id, team_slug, cloud_id, email_id, created_time FROM team_accounts "
                              "WHERE team_id != 'local' AND created_time = (SELECT MIN(created_time) FROM "
                              "team_accounts WHERE team_id != 'local') ORDER BY rowid ASC;");
    if (rows.empty())
        return {};
    const auto& [teamId, slug, cloudId, email, created] = rows.front();
    // The record is the oldest business team, so it carries the flag that
    // getAllTeamAccounts gives the same team.
    return TeamAccountInfo(teamId, email, cloudId, slug, true, created);
}

bool TeamPwdManager::isFirstBusinessTeam(const std::string& teamId) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    const auto ids = settings.database().read<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
        "LIMIT 1;");
    return !ids.empty() && !ids.front().empty() && ids.front() == teamId;
}

bool TeamPwdManager::updateTeamEmail(const std::string& teamId, const std::string& email) {
    SafeQL& db = checkedDatabase();
    try {
        db.executor_bind_single("UPDATE team_accounts SET email_id = ? WHERE team_id = ?;",
                                std::make_tuple(email, teamId));
    } catch (const safeql_exception& e) {
        trace("Ovelin::TeamPwdManager::updateTeamEmail", e.what());
        return false;
    }
    return true;
}

} // namespace Ovelin
