#pragma once

#include "websecurity/IAudit.h"

#include <string>
#include <vector>

// Which website domains an Android app (package name and signing-key
// digest) is associated with, in table android_app_association_data.
class AndAppAssociationChecker : public IAudit {
public:
    std::vector<std::string> tableStatements() const override;
    std::string dataKey() const override { return "and_app_association"; }
    // A malformed element raises the JSON library's error before anything is
    // written; database failures answer false.
    bool update(const nlohmann::json& list) override;

    // Distinct domains of the app, in ascending byte order.
    std::vector<std::string> getAppAssociationDomains(const std::string& packageName,
                                                      const std::string& sha256Key) const;
};
