#pragma once

// Fixture of the password-audit tests: one real encrypted vault in a
// temporary folder, items stored through the real item store, and the audit
// columns (strength, excluded, change times, expiry) set straight in the
// database, the way the breach checker, the editor and time would leave them.

#include "audit/SecurityInspector.h"
#include "commands/items/ItemCommandServices.h"
#include "core/tests/support/PlatformServicesStub.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/ItemStoreServices.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace Ovelin::Testing {

// The desktop host's address service, reduced to what the audit needs.
class AuditAddressHost : public Ovelin::testing::PlatformServicesStub {
public:
    std::string getHostOrDomain(const std::string& address, bool wantHost) override {
        std::string host = address;
        if (auto scheme = host.find("://"); scheme != std::string::npos)
            host.erase(0, scheme + 3);
        host = host.substr(0, host.find_first_of("/?#"));
        return wantHost ? host : UrlUtils::getRegistrableDomain(host);
    }
};

// One field of a test item: uid, type, plain value.
struct AuditField {
    int uid;
    std::string type;
    std::string value;
};

constexpr std::int64_t kDay = 86400;

class InspectorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("ovelin-audit-" + std::to_string(::getpid()) + "-" + generateUuid());
        m_folder = m_root / "Vaults" / "primary";
        std::filesystem::create_directories(m_folder);
        ItemCommandServices::reset();
        ItemStoreServices::reset();
        PlatformUtils::setServices(&m_host);
        m_vault = std::make_unique<Vault>(params());
        static const secure_string password("correct horse battery staple");
        ASSERT_TRUE(m_vault->create(params(), password, nullptr, 1000, "aes-256-cbc", "pbkdf2"));
        ASSERT_TRUE(m_vault->isOpen());
        ASSERT_NE(m_vault->itemManager(), nullptr);
    }

    void TearDown() override {
        m_vault.reset();
        PlatformUtils::setServices(nullptr);
        ItemCommandServices::reset();
        ItemStoreServices::reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    VaultParams params() const {
        VaultParams p("primary", "local");
        p.folder = m_folder.string() + "/";
        p.name = "Audit vault";
        p.icon = "vault/v3";
        return p;
    }

    Vault& vault() { return *m_vault; }

    // An inspector whose clock reads `now`.
    SecurityInspector inspector() {
        return SecurityInspector(m_vault.get(), [this] { return static_cast<std::uint64_t>(now); });
    }

    // Stores an item with the fields (orde in list order); returns its uuid.
    std::string addItem(const std::vector<AuditField>& fields, const std::string& category = "login") {
        const std::string uuid = generateUuid();
        auto item =
            std::make_unique<Item>(uuid, "primary", "local", now, now, now, "Item " + uuid.substr(0, 4), "",
                                   SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, category,
                                   category + ".default", 0, 0, 0);
        int orde = 1;
        for (const auto& field : fields) {
            auto made = std::make_unique<ItemField>(
                uuid, field.uid, "", field.type, SecureMemory::makeSecureString(field.value.c_str()), 0,
                ItemField::isPasswordType(field.type) ? 1 : 0, 1, now, now, orde++, 0, 0, 0);
            made->modified = true;
            item->fields.push_back(std::move(made));
        }
        EXPECT_TRUE(m_vault->itemManager()->addItem(item)) << m_vault->itemManager()->getLastError();
        return uuid;
    }

    // A login with one password field (uid 2) and, when given, a url (uid 3).
    std::string login(const std::string& password, const std::string& url = "") {
        std::vector<AuditField> fields = {{1, "username", "ann"}, {2, "password", password}};
        if (!url.empty())
            fields.push_back({3, "url", url});
        return addItem(fields);
    }

    void exec(const std::string& sql) {
        char* message = nullptr;
        const int result =
            sqlite3_exec(m_vault->rawHandleForTests(), sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        ASSERT_EQ(result, SQLITE_OK) << sql << ": " << text;
    }

    std::int64_t scalarInt(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_vault->rawHandleForTests(), sql.c_str(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << sql;
            return 0;
        }
        std::int64_t value = 0;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    // "strength=0, excluded=1" on one field of an item.
    void setField(const std::string& uuid, int uid, const std::string& assignments) {
        exec("UPDATE itemfield SET " + assignments + " WHERE item_uuid='" + uuid +
             "' AND item_field_uid=" + std::to_string(uid));
    }
    void setItem(const std::string& uuid, const std::string& assignments) {
        exec("UPDATE item SET " + assignments + " WHERE uuid='" + uuid + "'");
    }
    std::int64_t strengthOf(const std::string& uuid, int uid) {
        return scalarInt("SELECT strength FROM itemfield WHERE item_uuid='" + uuid +
                         "' AND item_field_uid=" + std::to_string(uid));
    }

    // The team rules the audit reads through the item commands' hook table.
    void useRules(std::int32_t expiryDays, std::unordered_map<std::string, std::int64_t> domainExpiry,
                  bool useCompliance) {
        auto hooks = ItemCommandServices::hooks();
        hooks.teamPasswordRules = [=](const std::string&) {
            ItemCommandHooks::TeamPasswordRules rules;
            rules.expiryDays = expiryDays;
            rules.domainExpiry = domainExpiry;
            rules.useCompliance = useCompliance;
            return std::optional<ItemCommandHooks::TeamPasswordRules>(rules);
        };
        ItemCommandServices::install(std::move(hooks));
    }

    static std::vector<std::string> sorted(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    // A fixed now: noon of a day, so that "start of today" is 12 hours back.
    std::int64_t now = (static_cast<std::int64_t>(currentTimeSeconds()) / kDay) * kDay + kDay / 2;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    AuditAddressHost m_host;
    std::unique_ptr<Vault> m_vault;
};

} // namespace Ovelin::Testing
