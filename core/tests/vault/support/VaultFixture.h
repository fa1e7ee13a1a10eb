#pragma once

#include "security/SecureMemory.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace OvelinTest {

// A temporary data root for one test (removed afterwards), with the core's
// configuration pointing at it. Vaults live at Vaults/<uuid>/vault.ovelindb.
class VaultFixture : public ::testing::Test {
protected:
    // Vault tests derive with a tiny iteration count; one test uses the real one.
    static constexpr std::int32_t kFastIterations = 2;

    void SetUp() override;
    void TearDown() override;

    std::string root() const { return m_root.string() + "/"; }
    std::string vaultFolder(const std::string& uuid, const std::string& teamId = "local") const;
    Ovelin::VaultParams params(const std::string& uuid, const std::string& teamId = "local",
                               const std::string& name = "Home") const;

    // A created and open vault; fails the test when creation fails.
    std::shared_ptr<Ovelin::Vault> createVault(const std::string& uuid,
                                               const std::string& password = "correct horse",
                                               const std::string& teamId = "local",
                                               std::int32_t iterations = kFastIterations);
    // A fresh object over an existing folder (closed).
    std::shared_ptr<Ovelin::Vault> reload(const std::string& uuid, const std::string& teamId = "local");

    static std::unique_ptr<Ovelin::secure_string> pw(const std::string& text) {
        return Ovelin::SecureMemory::makeSecureString(text.c_str());
    }
    static std::unique_ptr<Ovelin::SecureMemory::ByteArray> bytes(const std::string& text) {
        return std::make_unique<Ovelin::SecureMemory::ByteArray>(text.data(),
                                                                 static_cast<std::int32_t>(text.size()));
    }

    // Runs SQL on the vault's own connection (tests only).
    static bool exec(Ovelin::Vault& vault, const std::string& sql, bool force = true);
    static std::int64_t queryInt(Ovelin::Vault& vault, const std::string& sql);
    static std::string queryText(Ovelin::Vault& vault, const std::string& sql);
    // The item table as the item store makes it, when the store has not yet.
    static void ensureItemTable(Ovelin::Vault& vault);
    // Creates an item table of the store's shape when the store has not, and
    // inserts one row.
    static void addItemRow(Ovelin::Vault& vault, const std::string& uuid, int trashed = 0, int archived = 0,
                           int deleted = 0, const std::string& icon = "", std::int64_t createdAt = 100);

private:
    std::filesystem::path m_root;
};

} // namespace OvelinTest
