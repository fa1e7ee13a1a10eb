#pragma once

#include "security/SecureMemory.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace OvelinTest {

// Real vault files on a temporary data root for the merge tests: vaults are
// created with a tiny work factor, rows are shaped with SQL on the vaults'
// own connections, and secrets are sealed the way the stores seal them.
class SyncFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kBase = 1700000000;

    void SetUp() override;
    void TearDown() override;

    std::string root() const { return m_root.string() + "/"; }
    std::string folder(const std::string& name) const { return root() + name + "/"; }

    // A new vault in root/<folderName>/; its key is remembered for reopening.
    std::shared_ptr<Ovelin::Vault> createVault(const std::string& folderName,
                                               const std::string& uuid = "primary",
                                               const std::string& teamId = "local");
    // An open copy of the vault's files in root/<folderName>/ (same identity).
    std::shared_ptr<Ovelin::Vault> copyVault(Ovelin::Vault& source, const std::string& folderName);

    // Merges second into first and answers the result record.
    static nlohmann::json merge(const std::shared_ptr<Ovelin::Vault>& first,
                                const std::shared_ptr<Ovelin::Vault>& second, const std::string& firstFolder);

    static void exec(Ovelin::Vault& vault, const std::string& sql);
    static std::int64_t queryInt(Ovelin::Vault& vault, const std::string& sql);
    static std::string queryText(Ovelin::Vault& vault, const std::string& sql);
    // Every row of the table in a stable order, as text (blobs in hex).
    static std::string dump(Ovelin::Vault& vault, const std::string& table);

    // A login item with one password field (uid 12) through the item store.
    static void addLogin(Ovelin::Vault& vault, const std::string& uuid, const std::string& title,
                         const std::string& password, std::int64_t time = kBase);
    // Seals a new password into field 12 at the given time (the item's field
    // time follows).
    static void setPassword(Ovelin::Vault& vault, const std::string& uuid, const std::string& password,
                            std::int64_t time);
    // The item's password and title as the item store reads them.
    static std::string passwordOf(Ovelin::Vault& vault, const std::string& uuid);
    static std::string titleOf(Ovelin::Vault& vault, const std::string& uuid);

    // Vault-level secrets: sealed with the identity key and the given additional data.
    static std::string sealForVault(Ovelin::Vault& vault, const std::string& plain, const std::string& data);
    static std::string openForVault(Ovelin::Vault& vault, const std::string& sealedHex,
                                    const std::string& data);
    static std::string hex(const std::string& bytes);

    static std::string uid(int n);

private:
    std::filesystem::path m_root;
    std::map<Ovelin::Vault*, std::shared_ptr<Ovelin::SecureMemory::ByteArray>> m_keys;
};

} // namespace OvelinTest
