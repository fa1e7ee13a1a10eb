#include "support/VaultFixture.h"

#include "foundation/Config.h"
#include "vault/SqlStatement.h"

#include <unistd.h>

namespace OvelinTest {

void VaultFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root =
        std::filesystem::temp_directory_path() / ("ovelin-vault-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "tmp");
    std::filesystem::create_directories(m_root / "assets");
    Ovelin::Config::instance().init({{"root_path", root()},
                                     {"asset_path", root() + "assets/"},
                                     {"temp_path", root() + "tmp/"},
                                     {"logintemplate_path", root() + "logins.json"},
                                     {"device_name", "Test Device"}});
}

void VaultFixture::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string VaultFixture::vaultFolder(const std::string& uuid, const std::string& teamId) const {
    if (teamId == "local")
        return root() + "Vaults/" + uuid + "/";
    return root() + "Teams/" + teamId + "/" + uuid + "/";
}

Ovelin::VaultParams VaultFixture::params(const std::string& uuid, const std::string& teamId,
                                         const std::string& name) const {
    Ovelin::VaultParams p(uuid, teamId);
    p.fileName = "vault";
    p.folder = vaultFolder(uuid, teamId);
    p.name = name;
    p.icon = "vault/v4";
    return p;
}

std::shared_ptr<Ovelin::Vault> VaultFixture::createVault(const std::string& uuid, const std::string& password,
                                                         const std::string& teamId, std::int32_t iterations) {
    auto p = params(uuid, teamId);
    auto vault = std::make_shared<Ovelin::Vault>(p);
    auto key = vault->create(p, *pw(password), nullptr, iterations, "aes-256-cbc", "pbkdf2");
    EXPECT_TRUE(key) << "creating vault " << uuid;
    return vault;
}

std::shared_ptr<Ovelin::Vault> VaultFixture::reload(const std::string& uuid, const std::string& teamId) {
    return std::make_shared<Ovelin::Vault>(params(uuid, teamId));
}

bool VaultFixture::exec(Ovelin::Vault& vault, const std::string& sql, bool force) {
    bool ok = false;
    vault.executeWrite([&](sqlite3* db) { ok = Ovelin::SqlStatement::execute(db, sql.c_str()); }, force);
    return ok;
}

std::int64_t VaultFixture::queryInt(Ovelin::Vault& vault, const std::string& sql) {
    std::int64_t value = -1;
    vault.executeRead([&](sqlite3* db) {
        Ovelin::SqlStatement select(db, sql);
        if (select.step())
            value = select.int64(0);
    });
    return value;
}

std::string VaultFixture::queryText(Ovelin::Vault& vault, const std::string& sql) {
    std::string value;
    vault.executeRead([&](sqlite3* db) {
        Ovelin::SqlStatement select(db, sql);
        if (select.step())
            value = select.text(0);
    });
    return value;
}

void VaultFixture::ensureItemTable(Ovelin::Vault& vault) {
    exec(vault,
         "CREATE TABLE IF NOT EXISTS item(uuid TEXT UNIQUE NOT NULL, trashed INTEGER DEFAULT 0, archived "
         "INTEGER DEFAULT 0, deleted INTEGER DEFAULT 0, created_at INTEGER, meta_updated_at INTEGER, icon "
         "TEXT)");
}

void VaultFixture::addItemRow(Ovelin::Vault& vault, const std::string& uuid, int trashed, int archived,
                              int deleted, const std::string& icon, std::int64_t createdAt) {
    ensureItemTable(vault);
    bool ok = false;
    vault.executeWrite(
        [&](sqlite3* db) {
            Ovelin::SqlStatement insert(
                db, "INSERT INTO item(uuid,trashed,archived,deleted,created_at,meta_updated_at,"
                    "icon) VALUES(?,?,?,?,?,?,?)");
            insert.bind(1, uuid).bind(2, trashed).bind(3, archived).bind(4, deleted).bind(5, createdAt);
            insert.bind(6, static_cast<std::int64_t>(555)).bind(7, icon);
            ok = insert.run();
        },
        true);
    ASSERT_TRUE(ok) << "item row " << uuid;
}

} // namespace OvelinTest
