// Restores of a vault from its cloud copy: a folder on disk plays the cloud,
// a real vault's sync file is uploaded there with the sync code, and the
// restore controller downloads it again on a real restore worker. The test
// thread plays the user-interface thread and delivers the completions.
#include "support/RemoteTestSupport.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "security/AuthManager.h"
#include "security/SecureSettings.h"
#include "sync/OvelinDBFileHandler.h"
#include "sync/RestoreController.h"
#include "sync/RestoreRequest.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultManager.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

using OvelinTest::DeliveryPump;
using testing::CommandHarness;
using testing::Notice;
namespace fs = std::filesystem;

constexpr const char* kPassword = "restore password";
constexpr const char* kVaultUuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

class RestoreControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.configure().value("success", false));
        fs::create_directories(h.base() / "temp");
        cloud = (h.base() / "cloud").string() + "/";
        fs::create_directories(cloud);
        ASSERT_TRUE(h.createVault("primary", kPassword).value("success", false));
        h.notices().take();
    }

    void TearDown() override { controller().clearRestores(); }

    RestoreController& controller() { return h.core().restoreController(); }

    nlohmann::json folderSyncInfo() const { return {{"cloud_id", 8}, {"auth_result_url", cloud}}; }

    // Uploads the local primary vault's sync file into the folder cloud the
    // way a sync round does, with the given meta text in place of vault.json.
    void uploadPrimaryVault(const std::string& metaText = {}) {
        auto vault = h.core().teamManager().getPrimaryVault("local");
        ASSERT_TRUE(vault);
        OvelinDBFileHandler handler((h.base() / "stage").string() + "/", "folder");
        const auto [db, meta] = handler.dbAndMetaFilePaths();
        ASSERT_TRUE(FileUtils::copyFile(vault->databaseFilePath(), db));
        if (metaText.empty()) {
            ASSERT_TRUE(FileUtils::copyFile(vault->metaFilePath(), meta));
        } else {
            OvelinTest::writeText(meta, metaText);
        }
        ASSERT_TRUE(handler.join());
        FolderAdaptor adaptor(cloud);
        ASSERT_FALSE(isRemoteFailure(adaptor.upload(handler.uploadFilePath(), "/vault.ovelindbsync")));
    }

    void putCloudFile(const std::string& content) {
        OvelinTest::writeText(cloud + "Ovelin/vault.ovelindbsync", content);
    }

    // Delivers completions until the named notice arrived; the notices seen
    // on the way are kept.
    Notice waitFor(const std::string& name) {
        for (;;) {
            for (const Notice& notice : h.notices().take()) {
                seen.push_back(notice);
                if (notice.name == name)
                    return notice;
            }
            if (!pump.runNext())
                return {};
        }
    }

    std::vector<std::string> seenNames() const {
        std::vector<std::string> names;
        for (const Notice& notice : seen)
            names.push_back(notice.name);
        return names;
    }

    std::size_t tempEntries() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(h.base() / "temp"))
            ++count;
        return count;
    }

    CommandHarness h;
    DeliveryPump pump;
    std::string cloud;
    std::vector<Notice> seen;
};

TEST_F(RestoreControllerTest, DownloadedVaultIsReportedAndCanBeAddedByTheUser) {
    uploadPrimaryVault();
    const nlohmann::json reply =
        controller().downloadVaultFile(0, {{"vault_uuid", kVaultUuid}, {"sync_info", folderSyncInfo()}});
    EXPECT_EQ(reply, (nlohmann::json{{"success", true}, {"error", "Vault download started"}}));

    const Notice done = waitFor("restore_db_downloaded");
    ASSERT_EQ(seenNames(),
              (std::vector<std::string>{"restore_db_download_started", "restore_db_downloaded"}));
    const nlohmann::json started = nlohmann::json::parse(seen.front().data);
    EXPECT_EQ(seen.front().vault, kVaultUuid);
    EXPECT_EQ(seen.front().team, "local");
    EXPECT_EQ(started["download_type"], 0);

    // The report goes to the user's own primary vault, whatever was restored.
    EXPECT_EQ(done.type, "cloud");
    EXPECT_EQ(done.vault, "primary");
    EXPECT_EQ(done.team, "local");
    const nlohmann::json data = nlohmann::json::parse(done.data);
    EXPECT_TRUE(data["success"].get<bool>());
    EXPECT_EQ(data["vault_uuid"], kVaultUuid);
    EXPECT_EQ(data["vault_meta_json"]["vault_uuid"], "primary");
    EXPECT_EQ(data["vault_meta_json"]["vault_cloud_space"], VaultHelper::cloudKindForLocation(8, 0));
    const std::string restorePath = data["restore_path"].get<std::string>();
    EXPECT_EQ(restorePath, started["restore_path"].get<std::string>());
    auto vault = h.core().teamManager().getPrimaryVault("local");
    EXPECT_EQ(OvelinTest::readText(restorePath + "vault.ovelindb"),
              OvelinTest::readText(vault->databaseFilePath()));

    // The worker is gone; the user interface finishes the restore from the folder.
    controller().clearRestoreWorkers();
    EXPECT_EQ(controller().restoreWorkerCount(), 0u);
    const nlohmann::json added = h.secureMaster(
        "validate_restore_vault",
        {{"team_id", "local"}, {"vault_meta_json", data["vault_meta_json"]}, {"restore_path", restorePath}},
        kPassword);
    EXPECT_TRUE(added.value("success", false)) << added.dump();
    EXPECT_EQ(h.core().teamManager().getAllVaults().size(), 2u);
}

TEST_F(RestoreControllerTest, FailedDownloadsAreReportedAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        nlohmann::json expected; // members the failure report carries
    };
    std::string emptyMeta = "{}";
    emptyMeta.resize(1024, '\0');
    const Case cases[] = {
        {"no sync file in the cloud",
         [] {},
         {{"error_code", 404}, {"is_vault_exists_in_app_data_folder", false}}},
        {"sync file that is not one",
         [this] { putCloudFile("not a sync file"); },
         {{"error_code", -993}, {"success", false}}},
        {"sync file with an empty vault meta",
         [this, emptyMeta] { putCloudFile(emptyMeta + "database"); },
         {{"success", false}}},
        {"empty sync file", [this] { putCloudFile(""); }, {{"error_code", -978}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cloud + "Ovelin");
        fs::create_directories(cloud + "Ovelin");
        c.prepare();
        seen.clear();
        EXPECT_TRUE(
            controller().downloadVaultFile(0, {{"sync_info", folderSyncInfo()}})["success"].get<bool>());
        const Notice failed = waitFor("restore_db_download_fail");
        ASSERT_EQ(failed.name, "restore_db_download_fail");
        EXPECT_EQ(failed.vault, "primary");
        const nlohmann::json data = nlohmann::json::parse(failed.data);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(data[key], value) << key;
        EXPECT_EQ(data["download_type"], 0);
        controller().clearRestoreWorkers();
        EXPECT_EQ(tempEntries(), 0u) << "the download folder was left behind";
    }
}

TEST_F(RestoreControllerTest, DownloadRequestsThatCannotStart) {
    // Without a vault uuid a new one is made; without a team it is the user's own.
    const nlohmann::json unusable = controller().downloadVaultFile(0, {{"sync_info", {{"cloud_id", 2}}}});
    EXPECT_EQ(unusable, (nlohmann::json{{"success", false}, {"error", "Vault download failed"}}));
    EXPECT_EQ(controller().downloadVaultFile(0, nlohmann::json::object()),
              (nlohmann::json{{"success", false}, {"error", "Vault download failed"}}));
    EXPECT_EQ(tempEntries(), 0u);
    EXPECT_TRUE(h.notices().take().empty());

    fs::remove_all(h.base() / "temp");
    OvelinTest::writeText((h.base() / "temp").string(), "a file where the folder should be");
    EXPECT_EQ(controller().downloadVaultFile(0, {{"sync_info", folderSyncInfo()}}),
              (nlohmann::json{{"success", false}, {"error", "Can't create directory to download file"}}));
    fs::remove(h.base() / "temp");
}

TEST_F(RestoreControllerTest, StartedRequestCarriesTheDefaults) {
    uploadPrimaryVault();
    ASSERT_TRUE(controller().downloadVaultFile(0, {{"sync_info", folderSyncInfo()}})["success"].get<bool>());
    const Notice started = waitFor("restore_db_download_started");
    EXPECT_TRUE(VaultHelper::isCanonicalUuid(started.vault)) << started.vault;
    EXPECT_EQ(started.team, "local");
    waitFor("restore_db_downloaded");
}

TEST_F(RestoreControllerTest, EraseAllDropsRunningDownloads) {
    uploadPrimaryVault();
    ASSERT_TRUE(controller().downloadVaultFile(0, {{"sync_info", folderSyncInfo()}})["success"].get<bool>());
    ASSERT_EQ(controller().restoreWorkerCount(), 1u);
    EXPECT_TRUE(h.send("master", "erase_all", {{"erase_backups", false}}).value("success", false));
    EXPECT_EQ(controller().restoreWorkerCount(), 0u);
    // The dropped download reports nothing afterwards.
    while (pump.runNext(std::chrono::milliseconds(500))) {
    }
    for (const Notice& notice : h.notices().take()) {
        const bool outcome =
            notice.name == "restore_db_downloaded" || notice.name == "restore_db_download_fail";
        EXPECT_FALSE(outcome) << notice.name;
    }
}

TEST_F(RestoreControllerTest, OnlyUserRequestedOutcomesAreAnnounced) {
    // An automatic restore's outcome goes to its failure handling, never to
    // the user interface.
    RestoreRequest request;
    request.id = "unknown";
    request.vault_uuid = kVaultUuid;
    request.team_id = "local";
    request.download_type = RestoreRequest::AutoRestore;
    controller().notifyRestoreStatus("restore_db_download_fail", request, {{"error_code", 500}});
    EXPECT_TRUE(h.notices().take().empty());

    request.download_type = RestoreRequest::UserRequested;
    controller().notifyRestoreStatus("restore_db_download_fail", request,
                                     {{"error_code", 500}, {"team_id", "x"}});
    const auto notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].vault, "primary");
    EXPECT_EQ(notices[0].team, "local");
    // The caller's data wins over the request's own members.
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["team_id"], "x");
}

TEST_F(RestoreControllerTest, ExistenceCheckIgnoresNamesThatAreNeverTeamVaults) {
    struct Case {
        const char* vault;
        const char* team;
        bool exists;
    };
    const Case cases[] = {
        {"", "team-a", false},       {"sync", "team-a", false},     {"primary", "local", false},
        {"team-primary", "", false}, {kVaultUuid, "team-a", false}, {kVaultUuid, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vault) + "/" + c.team);
        EXPECT_EQ(controller().checkIfAlreadyExist(c.vault, 8, c.team), c.exists);
    }
}

TEST_F(RestoreControllerTest, DownloadedMetaWithAForeignUuidIsNotRestored) {
    RestoreRequest request;
    request.id = "manual";
    request.vault_uuid = kVaultUuid;
    request.team_id = "team-a";
    request.download_type = RestoreRequest::AutoRestore;
    request.restore_path = (h.base() / "temp" / "manual").string() + "/";
    const nlohmann::json data = {
        {"vault_meta_json", {{"vault_uuid", "../../Vaults/primary"}, {"vault_name", "x"}}},
        {"path", "/remote"},
        {"success", true}};
    controller().completeRestore(data, request);
    const auto notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "vault_restore_failed");
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_code"], -971);

    // Data without the meta the restore needs is refused before anything happens.
    EXPECT_THROW(controller().validateAndRestore({{"path", "/remote"}}, request), std::invalid_argument);
    EXPECT_THROW(controller().validateAndRestore(
                     {{"vault_meta_json", {{"vault_uuid", kVaultUuid}}}, {"path", "/"}}, request),
                 std::invalid_argument);
}

TEST_F(RestoreControllerTest, SecondaryVaultsAreRestoredOnlyForATeamPrimaryVault) {
    for (const auto& [vault, team] : {std::pair<std::string, std::string>{"team-primary", "local"},
                                      {"primary", "team-a"},
                                      {"team-primary", "team-a"}}) {
        controller().restoreSecondaryVaults(vault, team);
        EXPECT_EQ(controller().pendingAutoRestoreCount(), 0u);
        EXPECT_EQ(controller().restoreWorkerCount(), 0u);
    }
    EXPECT_TRUE(h.notices().take().empty());
}

// ---------------------------------------------------------------------------
// automatic restore of the vaults a business team's registry lists

class TeamAutoRestoreTest : public RestoreControllerTest {
protected:
    static constexpr const char* kOther = "3f2504e0-4f89-41d3-9a0c-0305e82c3302";

    void SetUp() override {
        RestoreControllerTest::SetUp();
        team = h.core().teamManager().addTeam("acme");
        ASSERT_TRUE(team);
        VaultParams params("team-primary", "acme");
        params.name = "Acme";
        params.icon = "vault/v3";
        primary = team->createPrimaryVault(params, secure_string("team password"), nullptr, 1000);
        ASSERT_TRUE(primary && primary->isOpen() && primary->sharedVaults());
        h.notices().take();
    }

    // A secondary vault of the team whose sync file is in the folder cloud
    // and whose registry row carries its password; with keepLocal false it
    // exists only there, as on a device that has not seen it yet.
    void registerVault(const std::string& uuid, const std::string& name, bool keepLocal) {
        VaultParams params(uuid, "acme");
        params.name = name;
        params.icon = "vault/v4";
        auto vault = team->createVault(params, secure_string("shared password"), nullptr, 1000);
        ASSERT_TRUE(vault);
        OvelinDBFileHandler handler((h.base() / ("stage-" + uuid)).string() + "/", "folder");
        ASSERT_TRUE(FileUtils::copyFile(vault->databaseFilePath(), handler.dbAndMetaFilePaths().first));
        ASSERT_TRUE(FileUtils::copyFile(vault->metaFilePath(), handler.dbAndMetaFilePaths().second));
        ASSERT_TRUE(handler.join());
        FolderAdaptor adaptor(cloud);
        ASSERT_FALSE(isRemoteFailure(adaptor.upload(handler.uploadFilePath(), "/vault.ovelindbsync")));
        if (!keepLocal)
            ASSERT_TRUE(team->removeVault(uuid));
        SecondaryVault::Info record;
        record.vault_uuid = uuid;
        record.team_id = "acme";
        record.meta_info = {{"vault_name", name}, {"sync_info", folderSyncInfo()}};
        record.sync_url = "folder://" + uuid;
        record.updated_at = 1700000000;
        ASSERT_TRUE(primary->sharedVaults()->saveVaultRecord(record));
        ASSERT_TRUE(primary->sharedVaults()->setVaultPasswordInfo(
            uuid, std::make_unique<secure_string>("shared password"), nullptr, nullptr, false));
        h.notices().take();
    }

    std::shared_ptr<VaultManager> team;
    std::shared_ptr<Vault> primary;
};

TEST_F(TeamAutoRestoreTest, MissingTeamVaultIsDownloadedAndOpenedInItsTeam) {
    registerVault(kVaultUuid, "Shared", false);
    ASSERT_FALSE(h.core().teamManager().getVault(kVaultUuid, "acme"));

    controller().restoreSecondaryVaults("team-primary", "acme");
    EXPECT_TRUE(controller().hasPendingAutoRestore(kVaultUuid, "acme"));
    // A second round before the download ends starts nothing new.
    controller().restoreSecondaryVaults("team-primary", "acme");
    EXPECT_EQ(controller().restoreWorkerCount(), 1u);

    const Notice restored = waitFor("vault_restored");
    ASSERT_EQ(restored.name, "vault_restored") << ::testing::PrintToString(seenNames());
    EXPECT_EQ(restored.vault, kVaultUuid);
    EXPECT_EQ(restored.team, "acme");
    EXPECT_EQ(nlohmann::json::parse(restored.data)["vault_meta_json"]["vault_name"], "Shared");
    auto vault = h.core().teamManager().getVault(kVaultUuid, "acme");
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->isOpen());
    EXPECT_FALSE(controller().hasPendingAutoRestore(kVaultUuid, "acme"));
    // Only one download ever started, and no report went to the user's own vault.
    std::size_t started = 0;
    for (const Notice& notice : seen) {
        started += notice.name == "restore_db_download_started";
        EXPECT_NE(notice.name, "restore_db_downloaded");
    }
    EXPECT_EQ(started, 1u);
    controller().clearRestoreWorkers();
    EXPECT_EQ(tempEntries(), 0u) << "the download folder was left behind";
    EXPECT_FALSE(fs::exists(vault->getFolder() + "restore"));
}

TEST_F(TeamAutoRestoreTest, RegistryChangesFromAnotherDeviceReachPresentVaults) {
    registerVault(kVaultUuid, "Renamed", true);
    registerVault(kOther, "Removed", true);
    ASSERT_TRUE(primary->sharedVaults()->removeVaultRecord(kOther));

    controller().restoreSecondaryVaults("team-primary", "acme");
    EXPECT_FALSE(h.core().teamManager().getVault(kOther, "acme")) << "a vault removed elsewhere stays";
    auto kept = h.core().teamManager().getVault(kVaultUuid, "acme");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getName(), "Renamed");
    EXPECT_EQ(controller().restoreWorkerCount(), 0u);
    EXPECT_EQ(controller().pendingAutoRestoreCount(), 0u);
}

TEST_F(TeamAutoRestoreTest, VaultGoneFromTheStorageIsDroppedUnlessTheUserOwnsIt) {
    SecureSettings::instance().database().executor_simple(
        "INSERT INTO team_accounts(uuid, team_id, team_slug, cloud_id, email_id, created_time) "
        "VALUES('u-acme', 'acme', 'acme', 8, 'me@acme.test', 100);");
    struct Case {
        const char* owner;
        bool dropped;
    };
    for (const Case c : {Case{"colleague@acme.test", true}, Case{"ME@acme.test", false}}) {
        SCOPED_TRACE(c.owner);
        registerVault(kVaultUuid, "Shared", false);
        SecondaryVault::Info record = *primary->sharedVaults()->getVaultRecord(kVaultUuid, false);
        record.meta_info["folderInfo"] = {{"owner_details", {{"email", c.owner}}}};
        ASSERT_TRUE(primary->sharedVaults()->updateVaultRecord(record));
        fs::remove_all(cloud + "Ovelin");
        fs::create_directories(cloud + "Ovelin");

        controller().restoreSecondaryVaults("team-primary", "acme");
        ASSERT_TRUE(controller().hasPendingAutoRestore(kVaultUuid, "acme"));
        ASSERT_TRUE(pump.runUntil([&] { return !controller().hasPendingAutoRestore(kVaultUuid, "acme"); }));
        EXPECT_EQ(!primary->sharedVaults()->getVaultRecord(kVaultUuid, true), c.dropped);
        for (const Notice& notice : h.notices().take())
            EXPECT_NE(notice.name, "restore_db_download_fail");
        controller().clearRestoreWorkers();
    }
}

// ---------------------------------------------------------------------------
// migration of a vault's cloud data from the user's own drive into the team

class MigrateCloudDataTest : public RestoreControllerTest {
protected:
    void SetUp() override {
        RestoreControllerTest::SetUp();
        oldCloud = cloud;
        newCloud = (h.base() / "team-cloud").string() + "/";
        fs::create_directories(newCloud);
        const std::string oldFolder = oldCloud, newFolder = newCloud;
        // The drives are folders here; the factory still checks the account's credentials.
        SyncUtils::installAdaptorMaker(4, [oldFolder](int, const nlohmann::json&, const auto&, bool) {
            return std::make_unique<FolderAdaptor>(oldFolder);
        });
        SyncUtils::installAdaptorMaker(16, [newFolder](int, const nlohmann::json&, const auto&, bool) {
            return std::make_unique<FolderAdaptor>(newFolder);
        });
    }
    void TearDown() override {
        SyncUtils::installAdaptorMaker(4, {});
        SyncUtils::installAdaptorMaker(16, {});
        authManager().clear();
        RestoreControllerTest::TearDown();
    }

    RestoreRequest request() {
        RestoreRequest r;
        r.restore_path = (h.base() / "temp" / "migration").string() + "/";
        fs::create_directories(r.restore_path);
        r.vault_uuid = "team-primary";
        r.team_id = "team-a";
        r.sync_info = {
            {"cloud_id", 16},
            {"email", "owner@example.org"},
            {"auth_info", {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 4102444800}}},
            {"user_info", {{"email", "owner@example.org"}, {"username", "Owner"}}}};
        r.cloud_meta_info = nlohmann::json::object();
        return r;
    }

    std::string oldCloud, newCloud;
};

TEST_F(MigrateCloudDataTest, VaultMovesIntoTheTeamDriveWithTeamMeta) {
    uploadPrimaryVault(R"({"vault_uuid":"primary","vault_name":"Mine","last_password_changed_by":"local",)"
                       R"("last_password_changed_time":0,"last_modified_time":1700000123,)"
                       R"("last_password_changing_device":""})");
    const RestoreRequest r = request();
    const nlohmann::json reply = controller().migrateCloudData(r, false);
    ASSERT_TRUE(reply.value("result", false)) << reply.dump();

    // The team drive holds the rebuilt sync file, with the meta rewritten for the team.
    OvelinDBFileHandler check((h.base() / "check").string() + "/", "x");
    ASSERT_TRUE(check.splitFile(newCloud + "Ovelin/vault.ovelindbsync", check.dbAndMetaFilePaths().first,
                                check.dbAndMetaFilePaths().second));
    const nlohmann::json meta = FileUtils::readJSONFromFilePath(check.dbAndMetaFilePaths().second);
    EXPECT_EQ(meta["vault_uuid"], "team-primary");
    EXPECT_EQ(meta["vault_name"], "Mine");
    EXPECT_EQ(meta["last_password_changed_by"], "team-a");
    EXPECT_EQ(meta["last_modified_by_user"], "team-a");
    EXPECT_EQ(meta["last_password_changed_time"], 1700000123);
    EXPECT_EQ(meta["last_password_changing_device"], "Unknown Device");
    EXPECT_EQ(meta["creator_email"], "owner@example.org");
    EXPECT_EQ(meta["creator_name"], "Owner");
    EXPECT_EQ(OvelinTest::readText(check.dbAndMetaFilePaths().first),
              OvelinTest::readText(h.core().teamManager().getPrimaryVault("local")->databaseFilePath()));

    // The old copy stays; the vault waits in the restore folder for the user interface.
    EXPECT_TRUE(fs::exists(oldCloud + "Ovelin/vault.ovelindbsync"));
    EXPECT_TRUE(fs::exists(r.restore_path + "vault.ovelindb"));
    EXPECT_EQ(FileUtils::readJSONFromFilePath(r.restore_path + "vault.json")["vault_uuid"], "team-primary");
    const auto notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "restore_db_downloaded");
    EXPECT_EQ(notices[0].vault, "team-primary");
    EXPECT_EQ(notices[0].team, "team-a");
    const nlohmann::json data = nlohmann::json::parse(notices[0].data);
    EXPECT_TRUE(data["is_migrated_from_app_data"].get<bool>());
    EXPECT_EQ(data["restore_path"], r.restore_path);
    EXPECT_EQ(data["vault_meta_json"]["vault_uuid"], "team-primary");
    EXPECT_TRUE(notices[0].data.find("\"vault_meta_json\"") < notices[0].data.find("\"result\""));

    // Asked to, the old copy is removed after the upload.
    EXPECT_TRUE(controller().migrateCloudData(request(), true).value("result", false));
    EXPECT_FALSE(fs::exists(oldCloud + "Ovelin"));
}

TEST_F(MigrateCloudDataTest, FailuresAnswerTheFailingReplyAndKeepTheOldCopy) {
    const RestoreRequest r = request();
    // Nothing in the user's drive: the metadata answer is the reply.
    nlohmann::json reply = controller().migrateCloudData(r, true);
    EXPECT_EQ(reply["error_code"], 404);
    auto notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "restore_db_download_fail");
    EXPECT_EQ(notices[0].vault, "primary");
    EXPECT_EQ(notices[0].team, "local");
    EXPECT_FALSE(fs::exists(r.restore_path));

    // A team drive that refuses the upload.
    uploadPrimaryVault();
    fs::permissions(newCloud, fs::perms::owner_read | fs::perms::owner_exec);
    reply = controller().migrateCloudData(request(), true);
    fs::permissions(newCloud, fs::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_TRUE(reply.contains("error_code")) << reply.dump();
        EXPECT_TRUE(fs::exists(oldCloud + "Ovelin/vault.ovelindbsync"));
        notices = h.notices().take();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].name, "restore_db_download_fail");
    }
}

TEST_F(MigrateCloudDataTest, MetaRewriteNeedsSyncInformation) {
    RestoreRequest r = request();
    r.sync_info = nlohmann::json::object();
    const std::string path = (h.base() / "meta.json").string();
    OvelinTest::writeText(path, R"({"vault_uuid":"primary"})");
    try {
        controller().rewriteMigratedVaultMeta(path, r, true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Required parameter syncInfo is empty!");
    }
    EXPECT_EQ(OvelinTest::readText(path), R"({"vault_uuid":"primary"})");
}

} // namespace
} // namespace Ovelin
