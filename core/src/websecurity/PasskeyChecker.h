#pragma once

#include "items/ItemJsonServices.h"
#include "websecurity/IAudit.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The websites that support passkeys, in table passkey_data.
class PasskeyChecker : public IAudit {
public:
    struct Row {
        std::string domain;
        std::string usageType;
        std::string helpLink;
        std::string setupLink;
        std::string notes;
        std::int64_t createdDate = 0;
        std::int64_t modifiedDate = 0;
        std::string extra;
    };

    std::vector<std::string> tableStatements() const override;
    std::vector<std::string> createTableQueries() const { return tableStatements(); }
    std::string dataKey() const override { return "passkey_domains"; }
    bool update(const nlohmann::json& list) override;

    std::unordered_set<std::string> getAllPasskeyDomains() const;
    std::vector<Ovelin::PasskeySiteInfo> getPasskeyInfoForDomains(const std::vector<std::string>& domains) const;

    // Rows to write and domains to delete; throws on members of the wrong type.
    static std::pair<std::vector<Row>, std::vector<std::string>> parseRecords(const nlohmann::json& list);
    static void insertRecords(const std::vector<Row>& rows);
};
