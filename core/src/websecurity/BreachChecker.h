#pragma once

#include "items/ItemJsonServices.h"
#include "websecurity/IAudit.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The websites that suffered a known data breach, one row per breach, in
// table breach_domains of the secure settings.
class BreachChecker : public IAudit {
public:
    std::vector<std::string> tableStatements() const override;
    std::string dataKey() const override { return "breached_domains"; }
    bool update(const nlohmann::json& list) override;

    // (domain, breached_at) of every breach after `since`.
    std::vector<std::pair<std::string, std::int64_t>> getBreachedDomains(std::int64_t since) const;
    std::vector<Ovelin::BreachInfo> getBreachInfoForDomains(const std::vector<std::string>& domains,
                                                            std::int64_t since) const;
    // The newest breach time; 0 for an empty table. Throws on database errors.
    std::int64_t getLatestBreachedAt() const;
    std::int64_t getLatestBreachTime() const { return getLatestBreachedAt(); }
};
