#include "ItemTestVault.h"

#include "foundation/Logger.h"
#include "utils/DateUtils.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

namespace Ovelin::Testing {

namespace {

const secure_string& password() {
    static const secure_string text("correct horse battery staple");
    return text;
}

VaultParams paramsFor(const std::string& uuid, const std::filesystem::path& folder) {
    VaultParams params(uuid, "local");
    params.folder = folder.string() + "/";
    params.name = "Test vault";
    params.icon = "vault/v3";
    return params;
}

} // namespace

ItemTestVault::ItemTestVault(const std::string& uuid) : m_uuid(uuid) {
    if (std::getenv("OVELIN_TEST_LOG")) {
        Logger::setLevel(LogLevel::Verbose);
        Logger::setLogSink([](const char* line) { std::fputs(line, stderr); });
    }
    m_root = std::filesystem::temp_directory_path() /
             ("ovelin-items-" + std::to_string(::getpid()) + "-" + generateUuid());
    m_folder = m_root / "Vaults" / uuid;
    std::filesystem::create_directories(m_folder);
    m_vault = std::make_unique<Vault>(paramsFor(uuid, m_folder));
    auto key = m_vault->create(paramsFor(uuid, m_folder), password(), nullptr, 1000, "aes-256-cbc", "pbkdf2");
    if (!key)
        throw std::runtime_error("the test vault could not be created");
    if (!m_vault->isOpen())
        throw std::runtime_error("the new test vault is not open");
    if (!m_vault->itemManager())
        throw std::runtime_error("the new test vault has no item store");
}

ItemTestVault::~ItemTestVault() {
    m_vault.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void ItemTestVault::reopen() {
    m_vault->close();
    m_vault = std::make_unique<Vault>(paramsFor(m_uuid, m_folder));
    ASSERT_EQ(m_vault->unlockWithPassword(password(), nullptr, 1000), VaultOpenResult::Opened);
    ASSERT_NE(m_vault->itemManager(), nullptr);
}

void ItemTestVault::exec(const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(result, SQLITE_OK) << sql << ": " << text;
}

std::string ItemTestVault::scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db());
        return {};
    }
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

std::int64_t ItemTestVault::scalarInt(const std::string& sql) {
    const std::string text = scalar(sql);
    return text.empty() ? 0 : std::stoll(text);
}

std::unique_ptr<ItemField> makeField(const std::string& itemUuid, std::int32_t uid, const std::string& type,
                                     const std::string& value, std::int32_t orde) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    auto field =
        std::make_unique<ItemField>(itemUuid, uid, "", type, SecureMemory::makeSecureString(value.c_str()), 0,
                                    type == "password" ? 1 : 0, 1, now, now, orde, 0, 0, 0);
    field->modified = true;
    return field;
}

std::unique_ptr<Item> makeLogin(const std::string& title, const std::string& user,
                                const std::string& password, const std::string& url,
                                const std::string& vaultUuid) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    const std::string uuid = generateUuid();
    auto item = std::make_unique<Item>(uuid, vaultUuid, "local", now, now, now, title, "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, "login",
                                       "login.default", 0, 0, 0);
    item->fields.push_back(makeField(uuid, 11, "username", user, 1));
    item->fields.push_back(makeField(uuid, 12, "password", password, 2));
    item->fields.push_back(makeField(uuid, 13, "url", url, 3));
    item->updateSubtitle();
    return item;
}

} // namespace Ovelin::Testing
