#pragma once

#include "websecurity/IAudit.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BreachChecker;
class TwoFAChecker;
class AndAppAssociationChecker;
class PasskeyChecker;

namespace Ovelin {

// Holds the website-security checkers: creates their tables, applies the
// seed document that ships with the application the first time, applies
// every downloaded security-data document and records when the data was last
// updated. One per core root.
class AuditTower {
public:
    AuditTower() = default;
    AuditTower(const AuditTower&) = delete;
    AuditTower& operator=(const AuditTower&) = delete;

    static AuditTower& instance();

    void setAuditDataPath(const std::string& path);
    std::string getAuditDataPath() const;

    bool addBreachChecker();
    bool addTwoFAChecker();
    bool addAndAppAssociationChecker();
    bool addPasskeyChecker();

    // Creates the tables (throws when a statement fails or the secure settings
    // are closed) and applies the seed while the stored times ask for it.
    void init();

    template <class T> std::shared_ptr<T> getChecker() {
        std::lock_guard lock(m_mutex);
        for (const auto& [key, checker] : m_checkers)
            if (key == keyOf<T>())
                return std::dynamic_pointer_cast<T>(checker);
        return nullptr;
    }
    std::shared_ptr<BreachChecker> getBreachChecker();
    std::shared_ptr<TwoFAChecker> getTwoFAChecker();
    std::shared_ptr<AndAppAssociationChecker> getAndAppAssociationChecker();
    std::shared_ptr<PasskeyChecker> getPasskeyChecker();

    bool updateFromJson(const nlohmann::json& document);
    bool reloadChecker(const std::string& name, const nlohmann::json& document);
    // The smaller of the two stored update times, as decimal text ("0" while either is unset).
    std::string getLastUpdatedAt() const;

    static constexpr const char* kTowerUpdatedKey = "auditTowerUpdatedAt_New1";
    static constexpr const char* kPasskeyUpdatedKey = "passkey_data_updated_at";

private:
    template <class T> static const char* keyOf();
    bool addChecker(const char* key, std::shared_ptr<IAudit> checker);
    void loadSeedData();
    void saveTimestampsFromJson(const nlohmann::json& document);
    static void saveUpdatedAt(const char* key, unsigned long long value);

    mutable std::recursive_mutex m_mutex;
    std::vector<std::pair<std::string, std::shared_ptr<IAudit>>> m_checkers;
    std::string m_auditDataPath;
};

template <> const char* AuditTower::keyOf<BreachChecker>();
template <> const char* AuditTower::keyOf<TwoFAChecker>();
template <> const char* AuditTower::keyOf<AndAppAssociationChecker>();
template <> const char* AuditTower::keyOf<PasskeyChecker>();

} // namespace Ovelin
