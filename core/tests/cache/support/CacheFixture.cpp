#include "support/CacheFixture.h"

#include "commands/TaskRegistry.h"
#include "foundation/Config.h"
#include "items/ItemManager.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "url/UrlUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/SqlStatement.h"

#include <chrono>
#include <cstdio>
#include <tuple>

#include <unistd.h>

namespace Ovelin::CacheTesting {

std::string AddressHost::getHostOrDomain(const std::string& address, bool wantHost) {
    std::string text = address;
    if (auto scheme = text.find("://"); scheme != std::string::npos)
        text.erase(0, scheme + 3);
    text = text.substr(0, text.find_first_of("/?#"));
    return wantHost ? text : UrlUtils::getRegistrableDomain(text);
}

void CacheFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    root =
        std::filesystem::temp_directory_path() / ("ovelin-cache-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "assets");
    const std::string base = root.string() + "/";
    Config::instance().init({{"root_path", base},
                             {"asset_path", base + "assets/"},
                             {"temp_path", base + "tmp/"},
                             {"logintemplate_path", base + "logins.json"},
                             {"device_name", "Test Device"}});
    PlatformUtils::setServices(&host);
    ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
    TaskRegistry::instance().setDispatcher([this](std::function<void()> delivery) {
        {
            std::lock_guard lock(m_mutex);
            m_deliveries.push_back(std::move(delivery));
        }
        m_arrived.notify_all();
    });
}

void CacheFixture::TearDown() {
    m_vaults.clear();
    TaskRegistry::instance().setDispatcher(nullptr);
    SecureSettings::instance().close();
    PlatformUtils::setServices(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::shared_ptr<Vault> CacheFixture::createVault(const std::string& vaultUuid, const std::string& teamId) {
    VaultParams params(vaultUuid, teamId);
    params.fileName = "vault";
    params.folder = root.string() + "/Vaults/" + teamId + "/" + vaultUuid + "/";
    params.name = "Vault " + vaultUuid;
    params.icon = "vault/v4";
    auto vault = std::make_shared<Vault>(params);
    auto key = vault->create(params, secure_string("correct horse"), nullptr, 2, "aes-256-cbc", "pbkdf2");
    EXPECT_TRUE(key) << "creating vault " << vaultUuid;
    EXPECT_TRUE(vault->loginCacheManager()) << "the vault sets up its lookup caches";
    m_vaults.push_back(vault);
    return vault;
}

std::unique_ptr<Item> CacheFixture::makeItem(const std::string& itemUuid,
                                             const std::vector<TestField>& fields, int trashed) {
    const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
    auto item = std::make_unique<Item>(itemUuid, "primary", "local", now, now, now, "Item " + itemUuid, "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, trashed, 0, 0, 1,
                                       "login", "login.default", 0, 0, 0);
    int uid = 10;
    for (const auto& field : fields)
        item->fields.push_back(std::make_unique<ItemField>(
            itemUuid, uid++, field.type, field.type, SecureMemory::makeSecureString(field.value.c_str()), 0,
            field.type == "password" ? 1 : 0, 1, now, now, uid, 0, 0, 0));
    return item;
}

void CacheFixture::storeQuietly(Vault& vault, const std::unique_ptr<Item>& item) {
    ASSERT_TRUE(vault.itemManager()->addItem(item)) << vault.itemManager()->getLastError();
}

void CacheFixture::addPasskey(Vault& vault, const std::string& passkeyUuid, const std::string& itemUuid,
                              const std::string& relyingParty, const std::string& associatedDomains,
                              const std::string& credentialId) {
    bool ok = false;
    vault.executeWrite(
        [&](sqlite3* db) {
            SqlStatement insert(db,
                                "INSERT INTO passkeys(uuid,item_uuid,credential_id,relying_party_id,"
                                "user_handle,user_display_name,private_key,key_algorithm,associated_domains,"
                                "created_platform,created_device) VALUES(?,?,?,?,?,?,?,-7,?,'linux','pc')");
            insert.bind(1, passkeyUuid).bind(2, itemUuid);
            insert.bind(3, credentialId.empty() ? "cred-" + passkeyUuid : credentialId);
            insert.bind(4, relyingParty).bind(5, "handle-" + passkeyUuid).bind(6, "Ann");
            insert.bindBlob(7, "k", 1).bind(8, associatedDomains);
            ok = insert.run();
        },
        true);
    ASSERT_TRUE(ok) << "passkey row " << passkeyUuid;
}

bool CacheFixture::exec(Vault& vault, const std::string& sql) {
    bool ok = false;
    vault.executeWrite([&](sqlite3* db) { ok = SqlStatement::execute(db, sql.c_str()); }, true);
    return ok;
}

bool CacheFixture::deliverNextCompletion() {
    std::function<void()> delivery;
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, std::chrono::seconds(30), [this] { return !m_deliveries.empty(); }))
            return false;
        delivery = std::move(m_deliveries.front());
        m_deliveries.pop_front();
    }
    delivery();
    return true;
}

void CacheFixture::drainCompletions() {
    std::deque<std::function<void()>> queued;
    {
        std::lock_guard lock(m_mutex);
        queued.swap(m_deliveries);
    }
    for (auto& delivery : queued)
        delivery();
}

std::string CacheFixture::domainRow(const std::string& domain, const std::string& vaultUuid,
                                    const std::string& teamId) {
    const auto rows = SecureSettings::instance().database().executor_bind_ret<std::string>(
        "SELECT items_uuid FROM cache_mgr_domains_data WHERE domain = ? AND vault_uuid = ? AND team_id = ?",
        std::make_tuple(domain, vaultUuid, teamId));
    return rows.empty() ? "<none>" : rows.front();
}

std::string CacheFixture::packageRow(const std::string& package, const std::string& vaultUuid,
                                     const std::string& teamId) {
    const auto rows = SecureSettings::instance().database().executor_bind_ret<std::string>(
        "SELECT items_uuid FROM cache_mgr_packages_data WHERE package = ? AND vault_uuid = ? AND team_id = ?",
        std::make_tuple(package, vaultUuid, teamId));
    return rows.empty() ? "<none>" : rows.front();
}

std::int64_t CacheFixture::countRows(const std::string& table, const std::string& vaultUuid) {
    // Only the cache's own table names are passed here.
    const auto rows = SecureSettings::instance().database().executor_bind_ret<std::int64_t>(
        "SELECT COUNT(*) FROM " + table + " WHERE vault_uuid = ?", vaultUuid);
    return rows.empty() ? -1 : rows.front();
}

std::string CacheFixture::uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6a1d2c3e-4f50-4a61-8b72-%012d", n);
    return text;
}

} // namespace Ovelin::CacheTesting
