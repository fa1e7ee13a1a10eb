#pragma once

#include "items/ItemJsonServices.h"
#include "websecurity/IAudit.h"

#include <string>
#include <unordered_set>
#include <vector>

// The websites that offer two-factor authentication, one row per domain, in
// table twoFA_data of the secure settings.
class TwoFAChecker : public IAudit {
public:
    std::vector<std::string> tableStatements() const override;
    std::string dataKey() const override { return "2fa_domains"; }
    bool update(const nlohmann::json& list) override;

    std::unordered_set<std::string> getAllTwoFADomains() const;
    // One record per given domain that has a row, in the order given.
    std::vector<Ovelin::TwoFASiteInfo> getTwoFAInfoForDomains(const std::vector<std::string>& domains) const;
};
