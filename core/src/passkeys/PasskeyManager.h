#pragma once

#include "items/BaseItemManager.h"
#include "passkeys/PasskeyField.h"
#include "passkeys/PasskeyMeta.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class PassKey;
class SqlStatement;
struct KeyInfo;

// All SQL on a vault's passkeys table. Private keys and PRF secrets are
// stored only sealed with the key of the item that holds the passkey. Rows
// are never removed one at a time: they are trashed or soft-deleted (private
// key blanked); only deleteAllPasskeys removes rows.
//
// Changes report true only when the row change was carried out: a read-only
// or closed vault takes no writes and answers false.
class PasskeyManager : public BaseItemManager {
public:
    explicit PasskeyManager(Vault* owner);
    ~PasskeyManager() override;

    // Creates the table when missing and adds the two PRF secret columns to
    // tables made before they existed.
    bool createTable();
    bool addPasskey(const PasskeyField& field);
    bool savePasskey(const PassKey& passkey, const KeyInfo& keyInfo, const std::string& itemUuid);
    bool updatePasskeyLabel(const std::string& label, const std::string& uuid);
    bool trashPasskey(const std::string& uuid);
    bool deletePassKey(const std::string& uuid);
    bool deletePasskeyFieldsForItems(const std::vector<std::string>& itemUuids);
    bool deleteAllPasskeys();

    std::unique_ptr<PassKey> getPasskey(const std::string& uuid) const;
    std::unique_ptr<PassKey> getPasskeyWithCredId(const std::string& credentialId) const;
    std::optional<PasskeyField> getPasskeyFields(const std::string& uuid) const;
    std::vector<PasskeyField> getPasskeyFieldsForItem(const std::string& itemUuid) const;
    // (passkey uuid, item uuid); two empty texts when not found.
    std::pair<std::string, std::string> getPasskeyItemUUID(const std::string& credentialId) const;
    std::vector<std::string> getPasskeyItemUUIDsForDomain(const std::string& domain) const;
    PasskeyMeta getPasskeyMeta(const std::string& uuid) const;
    // Newest first.
    std::vector<PasskeyMeta> getPasskeysMetaForItem(const std::string& itemUuid) const;
    int getPasskeyCountForItem(const std::string& itemUuid) const;

private:
    bool checkIfHmacSecretColumnsExist() const;
    void addHmacSecretColumnsIfRequired();
    bool insertPasskey(const PassKey& passkey, const std::string& itemUuid, const char* sql,
                       const char* prepareError, const std::function<void(SqlStatement&)>& bindOwnValues,
                       int secretIndex);
    std::unique_ptr<PassKey> readPasskey(const char* sql, const std::string& value) const;
    bool runChange(const std::string& sql, const std::vector<std::string>& values, const char* prepareContext,
                   const char* prepareMessage, const char* stepContext, const char* stepMessage);
};

} // namespace Ovelin
