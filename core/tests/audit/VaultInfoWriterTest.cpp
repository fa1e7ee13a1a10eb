#include "IdenticalFixture.h"

#include "audit/VaultInfoWriter.h"
#include "security/AuxSchema.h"
#include "security/SafeQL.h"
#include "vault/SharedVaults.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"

using namespace Ovelin;
using IdenticalTest::IdenticalFixture;

namespace {

const std::string kFolderId(34, 'F');

nlohmann::json cloudMeta() {
    return {{"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
            {"folderInfo",
             {{"ovelin_folder_name", "Shared.ovelin"},
              {"name", "Shared.ovelin"},
              {"web_url", "https://drive.example/Shared.ovelin"},
              {"parent_details", {{"driveId", "drive-7"}, {"path", "/drive/root:/Vaults"}}}}},
            {"onedriveSiteInfo", {{"id", "site-1"}}},
            {"ms_team_info", {{"id", "team-9"}, {"channel_info", {{"id", "channel-3"}}}}}};
}

} // namespace

class VaultInfoWriterTest : public IdenticalFixture {
protected:
    void SetUp() override {
        IdenticalFixture::SetUp();
        for (const auto& sql : teamAccountsCreateQueries())
            SecureSettings::instance().database().executor_simple(sql.c_str());
    }

    static void addTeamRow(const std::string& teamId, const std::string& slug, std::int64_t created) {
        SecureSettings::instance().database().executor_bind_single(
            "INSERT INTO team_accounts(uuid, team_id, team_slug, created_time) VALUES(?, ?, ?, ?);",
            std::make_tuple(teamId, teamId, slug, created));
    }
    static void setUserInfo(const std::string& teamId, const nlohmann::json& info) {
        SecureSettings::instance().setSecureValueForKey("userinfo", secure_string(info.dump().c_str()),
                                                        "team-primary", teamId);
    }
    static void setAccountRecord(const nlohmann::json& record) {
        SecureSettings::instance().setValueForKey("ACCOUNT_STATUS_SERIALIZED", record.dump());
    }
    static const nlohmann::json* vaultEntry(const nlohmann::json& summary, const std::string& uuid) {
        for (const auto& entry : summary.at("vaults"))
            if (entry.at("vault_id") == uuid)
                return &entry;
        return nullptr;
    }
};

TEST_F(VaultInfoWriterTest, WithoutABusinessTeamThereIsNoSummary) {
    const nlohmann::json failed = {{"success", false}};
    EXPECT_EQ(VaultInfoWriter::writeTeamAuditSummary(), failed) << "only the personal team";
    addTeamRow(kTeam, "acme", 100);
    EXPECT_EQ(VaultInfoWriter::writeTeamAuditSummary(), failed) << "the team has no primary vault";
    makeVault("team-primary", kTeam);
    SecureSettings::instance().database().executor_simple("UPDATE team_accounts SET team_slug = '';");
    EXPECT_TRUE(VaultInfoWriter::writeTeamAuditSummary().is_null()) << "an empty slug";
}

TEST_F(VaultInfoWriterTest, SummaryDescribesEachOpenVaultOfTheFirstBusinessTeam) {
    addTeamRow("5a5a5a5a-0000-4000-8000-000000000002", "later", 200);
    addTeamRow(kTeam, "acme", 100);
    auto teamPrimary = makeVault("team-primary", kTeam);
    auto shared = makeVault("7c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5", kTeam);
    auto closed = makeVault("8d2e3f4a-5b6c-4d7e-8f9a-b1c2d3e4f5a6", kTeam);
    auto lost = makeVault("9e3f4a5b-6c7d-4e8f-9a0b-c2d3e4f5a6b7", kTeam);
    setUserInfo(kTeam, {{"cloud_id", 16}});

    // A vault mounted through the hub keeps its unlock data in the shared registry.
    VaultInfoStore& store = *teamPrimary->vaultInfoStore();
    auto password = store.getMPForVault(shared->getUuid(), false);
    auto key = store.getDerivedKeyForVault(shared->getUuid(), false);
    ASSERT_TRUE(password && key);
    SharedVaults& registry = *teamPrimary->sharedVaults();
    SecondaryVault::Info record;
    record.vault_uuid = shared->getUuid();
    record.team_id = kTeam;
    record.meta_info = cloudMeta();
    record.sync_url = "https://graph.example/drives/drive-7/items/" + kFolderId;
    record.isShared = true;
    ASSERT_TRUE(registry.saveVaultRecord(record));
    ASSERT_TRUE(registry.setVaultSyncURL(record.sync_url, record.vault_uuid));
    ASSERT_TRUE(
        store.addOrUpdateVaultInfo(shared->getUuid(), password, key, nullptr, PermissionScope::Full, true));
    record.vault_uuid = lost->getUuid();
    record.sync_url = "https://graph.example/drives/drive-7/items/short";
    record.isShared = false;
    ASSERT_TRUE(registry.saveVaultRecord(record));
    ASSERT_TRUE(registry.setVaultSyncURL(record.sync_url, record.vault_uuid));
    closed->close();

    add(teamPrimary, {{11, "password", "reused"}});
    add(teamPrimary, {{11, "password", "reused"}});
    add(shared, {{11, "password", "reused"}});

    const nlohmann::json summary = VaultInfoWriter::writeTeamAuditSummary();
    ASSERT_TRUE(summary.is_object()) << summary.dump();
    EXPECT_EQ(summary.at("team_slug"), "acme");
    EXPECT_EQ(summary.at("vault_count"), 4) << "closed and left-out vaults still count";
    ASSERT_EQ(summary.at("vaults").size(), 2u) << summary.dump();
    EXPECT_EQ(summary.at("vaults")[0].at("vault_id"), "team-primary") << "in the team's order";
    EXPECT_TRUE(summary.at("device").is_object());
    EXPECT_TRUE(summary.at("software").is_object());
    EXPECT_EQ(vaultEntry(summary, closed->getUuid()), nullptr);
    EXPECT_EQ(vaultEntry(summary, lost->getUuid()), nullptr) << "its drive cannot be worked out";

    const nlohmann::json& main = *vaultEntry(summary, "team-primary");
    EXPECT_EQ(main.at("cloud"), "googleworkspace");
    EXPECT_EQ(main.at("location").at("vault_space"), "google_drive");
    EXPECT_EQ(main.at("private"), true);
    EXPECT_EQ(main.at("db_version"), 6);
    EXPECT_EQ(main.at("team_id"), kTeam);
    EXPECT_EQ(main.at("pbkdf2_iteration_count"), teamPrimary->getKdfIterations());
    EXPECT_GE(main.at("password_strength").get<int>(), 0);
    EXPECT_EQ(main.at("items_audit").at("identical"), 2) << "identical inside the vault only";
    EXPECT_EQ(main.at("items_audit").at("total_items"), 2);
    EXPECT_EQ(main.at("items_audit").at("password_items_count"), 2);
    EXPECT_EQ(main.at("location").size(), 10u);
    EXPECT_EQ(main.dump().find("correct horse"), std::string::npos) << "the master password never leaves";

    const nlohmann::json& other = *vaultEntry(summary, shared->getUuid());
    EXPECT_EQ(other.at("private"), false);
    EXPECT_EQ(other.at("is_mounted_via_ovelin_hub"), true);
    EXPECT_EQ(other.at("cloud"), "microsoft_365");
    EXPECT_EQ(other.at("items_audit").at("identical"), 0);
    const nlohmann::json& where = other.at("location");
    EXPECT_EQ(where.at("folder_id"), kFolderId);
    EXPECT_EQ(where.at("drive_id"), "drive-7");
    EXPECT_EQ(where.at("shared_drive_id"), "");
    EXPECT_EQ(where.at("folder_name"), "Shared.ovelin");
    EXPECT_EQ(where.at("site_id"), "site-1");
    EXPECT_EQ(where.at("ms_team_id"), "team-9");
    EXPECT_EQ(where.at("channel_id"), "channel-3");
}

TEST_F(VaultInfoWriterTest, VaultEntriesNeedAnOpenVaultInfoAndAStoredPassword) {
    addTeamRow(kTeam, "acme", 100);
    auto teamPrimary = makeVault("team-primary", kTeam);
    const nlohmann::json failed = {{"success", false}};
    const nlohmann::json info = {{"cloud_id", 15}, {"vault_space", "teams"}};

    const nlohmann::json entry = VaultInfoWriter::writeVaultAuditInfo(teamPrimary, info);
    EXPECT_EQ(entry.at("cloud"), "microsoft_365");
    EXPECT_EQ(entry.at("location").at("vault_space"), "teams") << "a given space is kept";
    EXPECT_EQ(VaultInfoWriter::writeVaultAuditInfo(teamPrimary, nlohmann::json::object()), failed);
    EXPECT_EQ(VaultInfoWriter::writeVaultAuditInfo(teamPrimary, nullptr), failed);
    EXPECT_EQ(VaultInfoWriter::writeVaultAuditInfo(nullptr, info), failed);

    // Fields of an unexpected type count as absent.
    const nlohmann::json odd = VaultInfoWriter::writeVaultAuditInfo(teamPrimary, {{"cloud_id", "15"}});
    EXPECT_EQ(odd.at("cloud"), "");

    // A vault whose password the team does not keep is left out.
    const std::string looseUuid = "7c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5";
    VaultParams params(looseUuid, kTeam);
    params.fileName = "vault";
    params.folder = teamPrimary->getFolder() + "../" + looseUuid + "/";
    auto loose = std::make_shared<Vault>(params);
    ASSERT_TRUE(loose->create(params, secure_string("loose pw"), nullptr, 1000, "aes-256-cbc", "pbkdf2"));
    SecondaryVault::Info record;
    record.vault_uuid = looseUuid;
    record.team_id = kTeam;
    record.meta_info = cloudMeta();
    record.sync_url = "https://graph.example/drives/drive-7/items/" + kFolderId;
    ASSERT_TRUE(teamPrimary->sharedVaults()->saveVaultRecord(record));
    ASSERT_TRUE(teamPrimary->sharedVaults()->setVaultSyncURL(record.sync_url, looseUuid));
    EXPECT_EQ(VaultInfoWriter::writeVaultAuditInfo(loose, record.meta_info), failed);

    teamPrimary->close();
    EXPECT_EQ(VaultInfoWriter::writeVaultAuditInfo(teamPrimary, info), failed);
}

// The policy-dependent counts are left out, not zeroed, when the organisation
// turned them off; expiring counts each band, so an item can count twice.
TEST_F(VaultInfoWriterTest, ItemsAuditFollowsTheOrganisationPolicies) {
    // The team checks its password rules.
    ItemCommandHooks hooks = ItemCommandServices::hooks();
    hooks.teamPasswordRules = [](const std::string&) {
        return std::optional<ItemCommandHooks::TeamPasswordRules>(
            ItemCommandHooks::TeamPasswordRules{-1, {}, true});
    };
    ItemCommandServices::install(hooks);
    add(second, {{11, "password", "a"}});
    ASSERT_TRUE(exec(second, "UPDATE itemfield SET non_compliant = 1"));

    const nlohmann::json open = VaultInfoWriter::writeItemsAudit(second);
    for (const char* key : {"expired", "identical", "weak", "compromised", "two_fa", "breached",
                            "password_items_count", "excluded", "sso_identical", "passkey_supported",
                            "non_compliant", "expiring", "total_items", "attachments_count"})
        EXPECT_TRUE(open.contains(key)) << key;
    EXPECT_EQ(open.at("non_compliant"), 1);

    setAccountRecord({{"client_policies",
                       {{"advanced", {{"passkey_disabled", true}}},
                        {"audit_controls", {{"use_pwd_rules_compliance", false}}}}}});
    const nlohmann::json closed = VaultInfoWriter::writeItemsAudit(second);
    EXPECT_FALSE(closed.contains("passkey_supported"));
    EXPECT_FALSE(closed.contains("non_compliant"));
    EXPECT_EQ(closed.at("total_items"), 1);

    // A password expiring tomorrow lies in the first band and in "expiring-soon".
    const std::uint64_t now = currentTimeSeconds();
    ASSERT_TRUE(exec(second, "UPDATE itemfield SET expiry = 86400, value_updated_at = " +
                                 std::to_string(now - 86400 + 3600) + " WHERE type = 'password'"));
    EXPECT_EQ(VaultInfoWriter::writeItemsAudit(second).at("expiring"), 2);
}

TEST_F(VaultInfoWriterTest, SecuritySummaryAveragesScoresAndSumsIdenticalCounts) {
    add(primary, {{11, "password", "x"}});
    add(primary, {{11, "password", "x"}});
    add(second, {{11, "password", "y"}});
    add(second, {{11, "password", "y"}});
    const auto [mean, identical] = VaultHelper::getVaultsSecuritySummary({primary, second});
    EXPECT_EQ(identical, 4);
    const auto p = VaultHelper::getVaultPasswordStrength(primary->getUuid(), "local");
    const auto s = VaultHelper::getVaultPasswordStrength(second->getUuid(), "local");
    const float expected = static_cast<float>((p ? p->score : 0) + (s ? s->score : 0)) / 2.0f;
    EXPECT_FLOAT_EQ(mean, expected);
    EXPECT_EQ(VaultHelper::getVaultsSecuritySummary({}), (std::pair<float, std::int32_t>{0.0f, 0}));

    // A vault of a team without a primary vault counts no identical passwords.
    auto stray = std::make_shared<Vault>(VaultParams("1a2b3c4d-0000-4000-8000-000000000001", "no-such-team"));
    EXPECT_EQ(vaultIdenticalPasswordCount(stray), 0);
    EXPECT_EQ(vaultIdenticalPasswordCount(primary), 2) << "the primary vault asks for its own uuid";
}
