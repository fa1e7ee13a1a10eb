#include "websecurity/AuditTower.h"

#include "commands/Core.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "websecurity/AndAppAssociationChecker.h"
#include "websecurity/BreachChecker.h"
#include "websecurity/PasskeyChecker.h"
#include "websecurity/TwoFAChecker.h"
#include "websecurity/WebsiteSecurityStore.h"

#include <algorithm>

namespace Ovelin {

namespace {

unsigned long long storedTime(const char* key) {
    return SecureSettings::instance().getUInt64ValueForKey(key, 0, "primary", "local");
}

unsigned long long timestampOf(const nlohmann::json& document, const char* key) {
    const std::string text = document.is_object() && document.contains(key) ? document.at(key).get<std::string>()
                                                                            : std::string("0");
    return StringUtils::stringToNumType<unsigned long long>(text, 0);
}

} // namespace

template <> const char* AuditTower::keyOf<BreachChecker>() {
    return "breached_checker";
}
template <> const char* AuditTower::keyOf<TwoFAChecker>() {
    return "2fa_checker";
}
template <> const char* AuditTower::keyOf<AndAppAssociationChecker>() {
    return "android_app_association_checker";
}
template <> const char* AuditTower::keyOf<PasskeyChecker>() {
    return "passkey_checker";
}

AuditTower& AuditTower::instance() {
    return Core::instance().auditTower();
}

void AuditTower::setAuditDataPath(const std::string& path) {
    m_auditDataPath = path;
}

std::string AuditTower::getAuditDataPath() const {
    std::lock_guard lock(m_mutex);
    return m_auditDataPath;
}

bool AuditTower::addChecker(const char* key, std::shared_ptr<IAudit> checker) {
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_checkers)
        if (entry.first == key)
            return false;
    m_checkers.emplace_back(key, std::move(checker));
    return true;
}

bool AuditTower::addBreachChecker() {
    return addChecker(keyOf<BreachChecker>(), std::make_shared<BreachChecker>());
}
bool AuditTower::addTwoFAChecker() {
    return addChecker(keyOf<TwoFAChecker>(), std::make_shared<TwoFAChecker>());
}
bool AuditTower::addAndAppAssociationChecker() {
    return addChecker(keyOf<AndAppAssociationChecker>(), std::make_shared<AndAppAssociationChecker>());
}
bool AuditTower::addPasskeyChecker() {
    return addChecker(keyOf<PasskeyChecker>(), std::make_shared<PasskeyChecker>());
}

std::shared_ptr<BreachChecker> AuditTower::getBreachChecker() {
    return getChecker<BreachChecker>();
}
std::shared_ptr<TwoFAChecker> AuditTower::getTwoFAChecker() {
    return getChecker<TwoFAChecker>();
}
std::shared_ptr<AndAppAssociationChecker> AuditTower::getAndAppAssociationChecker() {
    return getChecker<AndAppAssociationChecker>();
}
std::shared_ptr<PasskeyChecker> AuditTower::getPasskeyChecker() {
    return getChecker<PasskeyChecker>();
}

void AuditTower::init() {
    addBreachChecker();
    addTwoFAChecker();
    addAndAppAssociationChecker();
    addPasskeyChecker();
    std::lock_guard lock(m_mutex);
    std::vector<std::string> statements;
    for (const auto& [key, checker] : m_checkers) {
        const auto own = checker->tableStatements();
        statements.insert(statements.end(), own.begin(), own.end());
    }
    WebsiteLists::database().createTables(statements);
    if (!m_auditDataPath.empty())
        loadSeedData();
}

void AuditTower::loadSeedData() {
    const unsigned long long tower = storedTime(kTowerUpdatedKey);
    const unsigned long long passkey = storedTime(kPasskeyUpdatedKey);
    if ((tower != 0 && passkey != 0) || m_auditDataPath.empty())
        return;
    const nlohmann::json document = FileUtils::readJSONFromFilePath(m_auditDataPath);
    if (document.is_null())
        return;
    if (tower == 0 && passkey == 0)
        updateFromJson(document);
    else if (tower != 0 && passkey == 0)
        reloadChecker(keyOf<PasskeyChecker>(), document);
}

bool AuditTower::updateFromJson(const nlohmann::json& document) {
    std::lock_guard lock(m_mutex);
    bool ok = true;
    for (const auto& [key, checker] : m_checkers) {
        if (!ok)
            break;
        const std::string member = checker->dataKey();
        if (document.is_object() && document.contains(member))
            ok = checker->update(document.at(member));
    }
    if (ok)
        saveTimestampsFromJson(document);
    return ok;
}

bool AuditTower::reloadChecker(const std::string& name, const nlohmann::json& document) {
    if (name != keyOf<PasskeyChecker>())
        return updateFromJson(nlohmann::json::object());
    nlohmann::json passkeys = nlohmann::json::object();
    passkeys["passkey_domains"] = document.is_object() && document.contains("passkey_domains")
                                      ? document.at("passkey_domains")
                                      : nlohmann::json::array();
    passkeys["passkey_timestamp"] = document.is_object() && document.contains("passkey_timestamp")
                                        ? document.at("passkey_timestamp").get<std::string>()
                                        : std::string("0");
    return updateFromJson(passkeys);
}

void AuditTower::saveTimestampsFromJson(const nlohmann::json& document) {
    const unsigned long long tower =
        std::max(timestampOf(document, "breach_timestamp"), timestampOf(document, "two_factor_auth_timestamp"));
    const unsigned long long passkey = timestampOf(document, "passkey_timestamp");
    if (tower != 0)
        saveUpdatedAt(kTowerUpdatedKey, tower);
    if (passkey != 0)
        saveUpdatedAt(kPasskeyUpdatedKey, passkey);
}

void AuditTower::saveUpdatedAt(const char* key, unsigned long long value) {
    SecureSettings::instance().setUInt64ValueForKey(key, value, "primary", "local");
}

std::string AuditTower::getLastUpdatedAt() const {
    const unsigned long long tower = storedTime(kTowerUpdatedKey);
    const unsigned long long passkey = storedTime(kPasskeyUpdatedKey);
    return std::to_string(std::min(tower, passkey));
}

} // namespace Ovelin
