#pragma once

#include "items/Item.h"
#include "items/ItemManager.h"
#include "vault/Vault.h"

#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace Ovelin::Testing {

// A real encrypted vault in a temporary data root, removed with the object.
class ItemTestVault {
public:
    explicit ItemTestVault(const std::string& uuid = "primary");
    ~ItemTestVault();

    Vault& vault() { return *m_vault; }
    ItemManager& items() { return *m_vault->itemManager(); }
    sqlite3* db() { return m_vault->rawHandleForTests(); }
    const std::filesystem::path& folder() const { return m_folder; }

    // Closes and opens the vault again with the same password.
    void reopen();
    // Runs a statement straight on the connection; fails the test on error.
    void exec(const std::string& sql);
    // Column 0 of the first row of a query, as text ("" when no row).
    std::string scalar(const std::string& sql);
    std::int64_t scalarInt(const std::string& sql);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    std::string m_uuid;
    std::unique_ptr<Vault> m_vault;
};

// A login item with a username, a password and a url field.
std::unique_ptr<Item> makeLogin(const std::string& title, const std::string& user,
                                const std::string& password, const std::string& url,
                                const std::string& vaultUuid = "primary");
std::unique_ptr<ItemField> makeField(const std::string& itemUuid, std::int32_t uid, const std::string& type,
                                     const std::string& value, std::int32_t orde);

} // namespace Ovelin::Testing
