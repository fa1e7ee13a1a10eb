#pragma once

// Real encrypted vaults registered with the team registry, an open secure
// settings store (the index's stamps and version live there) and the
// identical-password services installed behind the item command hooks.

#include "core/tests/support/RegisteredVault.h"
#include "audit/IdenticalPasswordServices.h"
#include "audit/IdenticalPasswords.h"
#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemProcessor.h"
#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemField.h"
#include "items/ItemManager.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace IdenticalTest {

using namespace Ovelin;

// One password-type field of a test item: uid, type, value.
struct Field {
    int uid;
    std::string type;
    std::string value;
};

class IdenticalFixture : public ::testing::Test {
protected:
    static constexpr const char* kTeam = "6f1e2d3c-0000-4000-8000-00000000b17e";

    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("ovelin-identical-" + std::to_string(::getpid()) + "-" + generateUuid());
        std::filesystem::create_directories(m_root);
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
        Config::instance().setRootPath(m_root.string() + "/");
        TeamManager::instance().clear();
        ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
        ItemCommandServices::reset();
        installIdenticalPasswordServices(Core::instance());
        ItemProcessor::bind(Core::instance().commandRouter());
        primary = makeVault("primary", "local");
        second = makeVault("2b1f0c3e-4a5d-4e6f-8a9b-0c1d2e3f4a5b", "local");
    }

    void TearDown() override {
        TeamManager::instance().clear();
        ItemCommandServices::reset();
        // The vaults' workers end with the vaults, before the store they use closes.
        primary.reset();
        second.reset();
        SecureSettings::instance().close();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::shared_ptr<Vault> makeVault(const std::string& uuid, const std::string& teamId) {
        return Ovelin::testing::makeRegisteredVault(uuid, teamId);
    }

    static std::unique_ptr<Item> makeItem(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                          const std::vector<Field>& fields, std::int64_t time = 1700000000) {
        auto item = std::make_unique<Item>(
            uuid, vault->getUuid(), vault->getTeamId(), time, time, time, "Site " + uuid.substr(0, 8), "me",
            SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, "login", "login.default", 0, 0, 0);
        int order = 1;
        for (const auto& field : fields)
            item->fields.push_back(std::make_unique<ItemField>(
                uuid, field.uid, field.type, field.type, SecureMemory::makeSecureString(field.value.c_str()),
                0, 1, 0, time, time, order++, 0, 0, 0));
        return item;
    }

    // Stores a new item through the vault, which keeps the team's index.
    static std::string add(const std::shared_ptr<Vault>& vault, const std::vector<Field>& fields,
                           const std::string& uuid = generateUuid()) {
        auto item = makeItem(vault, uuid, fields);
        EXPECT_TRUE(vault->addItem(item)) << vault->itemManager()->getLastError();
        return uuid;
    }

    // Stores a new item behind the vault's back, as a sync merge does.
    static std::string addQuietly(const std::shared_ptr<Vault>& vault, const std::vector<Field>& fields,
                                  std::int64_t time = 1700000000, const std::string& uuid = generateUuid()) {
        auto item = makeItem(vault, uuid, fields, time);
        EXPECT_TRUE(vault->itemManager()->addItem(item)) << vault->itemManager()->getLastError();
        return uuid;
    }

    static void setPassword(const std::shared_ptr<Vault>& vault, const std::string& uuid, int fieldUid,
                            const std::string& value) {
        auto item = vault->itemManager()->getItemForUuid(uuid);
        ASSERT_TRUE(item);
        for (auto& field : item->fields) {
            if (field->item_field_uid != fieldUid)
                continue;
            field->value = SecureMemory::makeSecureString(value.c_str());
            field->modified = true;
            field->setValueChanged(true);
        }
        ASSERT_TRUE(vault->updateItem(item));
    }

    static IdenticalPasswords& index(const std::shared_ptr<Vault>& vaultOfTeam) {
        return *TeamManager::instance().getPrimaryVault(vaultOfTeam->getTeamId())->identicalPasswords();
    }

    static std::int32_t count(const std::shared_ptr<Vault>& vault) {
        return index(vault).getIdenticalPasswordCount(vault->getUuid());
    }

    // vault uuid -> sorted item uuids of the identical entries across the listed vaults.
    static std::map<std::string, std::vector<std::string>>
    itemsAcross(const std::vector<std::shared_ptr<Vault>>& vaults) {
        std::vector<std::string> uuids;
        for (const auto& vault : vaults)
            uuids.push_back(vault->getUuid());
        std::map<std::string, std::vector<std::string>> result;
        for (const auto& [vault, entries] : index(vaults.front()).getIdenticalPasswordsForVaults(uuids)) {
            for (const auto& entry : entries)
                result[vault].push_back(entry.item_uuid);
            std::sort(result[vault].begin(), result[vault].end());
        }
        return result;
    }

    // Rows the primary vault of the team holds for one vault.
    static std::int64_t rowsOf(const std::shared_ptr<Vault>& vault) {
        auto holder = TeamManager::instance().getPrimaryVault(vault->getTeamId());
        std::int64_t rows = -1;
        holder->executeRead([&](sqlite3* db) {
            SqlStatement select(db, "SELECT COUNT(*) FROM identical_passwords WHERE vault_uuid = ?");
            select.bind(1, vault->getUuid());
            if (select.step())
                rows = select.int64(0);
        });
        return rows;
    }

    static bool exec(const std::shared_ptr<Vault>& vault, const std::string& sql) {
        bool ok = false;
        vault->executeWrite([&](sqlite3* db) { ok = SqlStatement::execute(db, sql.c_str()); }, true);
        return ok;
    }

    static std::uint64_t stampOf(const std::string& vaultUuid) {
        return SecureSettings::instance().getUInt64ValueForKey("LASTUPDATE:" + vaultUuid, 0, vaultUuid,
                                                               "local");
    }
    static void setStamp(const std::string& vaultUuid, std::uint64_t value) {
        SecureSettings::instance().setUInt64ValueForKey("LASTUPDATE:" + vaultUuid, value, vaultUuid, "local");
    }
    static int version() {
        return SecureSettings::instance().getIntValueForKey("identical_version_info_key", 0, "primary",
                                                            "local");
    }

    nlohmann::json run(const std::string& action, const nlohmann::json& data) {
        const nlohmann::json request = {{"type", "item"}, {"action", action}, {"data", data}};
        return nlohmann::json::parse(CommandProcessor::processCommand(request.dump()));
    }

    std::shared_ptr<Vault> primary;
    std::shared_ptr<Vault> second;

private:
    std::filesystem::path m_root;
};

} // namespace IdenticalTest
