// The storage backend of business vaults on Google Drive: where the vault folder is, how it is
// checked, found and made, against a small Drive on the loopback server.
#include "sync/adaptor/GoogleDriveTeamAdaptor.h"
#include "GoogleDriveFake.h"
#include "commands/Core.h"
#include "security/AuthManager.h"
#include "sync/adaptor/GoogleDriveServices.h"
#include "sync/adaptor/SyncUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::splitTarget;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kFolder = "application/vnd.google-apps.folder";
const AuthID kAccount("team@example.com", 16, "");

TestReply reply(int status, const json& body) {
    return TestReply{
        status, status < 300 ? "OK" : "Error", {{"Content-Type", "application/json"}}, body.dump()};
}

class GoogleDriveTeamAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive.configure();
        authManager().clear();
        authManager().setAuthInfo(kAccount, OvelinTest::tokensValidFor(3600));
        // Shared drives, and items the fake should answer differently, by path.
        drive.override = [this](const TestRequest& request) -> std::optional<TestReply> {
            const std::string path = splitTarget(request.target).path;
            if (auto found = answers.find(path); found != answers.end())
                return found->second;
            return std::nullopt;
        };
    }
    void TearDown() override { authManager().clear(); }

    std::unique_ptr<GoogleDriveTeamAdaptor> adaptor(VaultSyncType type, const std::string& sharedFolder,
                                                    const std::string& parentFolder = "P0",
                                                    const std::string& vaultSpace = "",
                                                    const std::string& location = "", bool appData = false) {
        TeamShareInfo share;
        share.sharedFolderId = sharedFolder;
        share.parentFolderId = parentFolder;
        share.folderName = "Team Vault";
        share.syncType = static_cast<std::int32_t>(type);
        share.vaultSpaceId = vaultSpace;
        return std::make_unique<GoogleDriveTeamAdaptor>(kAccount, drive.server.origin() + "/drive/v3/", "",
                                                        location, share, std::set<std::string>{}, appData);
    }

    std::string files() const { return drive.server.origin() + "/drive/v3/files/"; }
    std::size_t creations() const {
        std::size_t count = 0;
        for (const TestRequest& r : drive.requests("/drive/v3/files/"))
            count += r.method == "POST";
        return count;
    }
    OvelinTest::DriveFile& folder(const std::string& name, const std::string& parent, bool byProgram = true) {
        OvelinTest::DriveFile& made = drive.add(name, "", kFolder, parent);
        if (byProgram)
            made.properties = {{"created_by", "Ovelin"}};
        return made;
    }

    OvelinTest::FakeDrive drive;
    std::map<std::string, TestReply> answers;
};

TEST_F(GoogleDriveTeamAdaptorTest, SharedFolderAddressByType) {
    struct Case {
        VaultSyncType type;
        std::string folder; // "" for no address
        std::string parent;
    };
    const std::string all = "?supportsAllDrives=true";
    const Case cases[] = {
        {VaultSyncType::PRIVATE, files() + "S1", files() + "P1"},
        {VaultSyncType::CREATE_ON_MY_DRIVE, files() + "S1", files() + "P1"},
        {VaultSyncType::RESTORE_FROM_MY_DRIVE, files() + "S1", files() + "P1"},
        {VaultSyncType::CREATE_ON_VAULT_SPACE, files() + "S1" + all, files() + "P1" + all},
        {VaultSyncType::CREATE_ON_SHARED_FOLDER, files() + "S1" + all, files() + "P1" + all},
        {VaultSyncType::RESTORE_FROM_VAULT_SPACE, files() + "S1" + all, files() + "P1" + all},
        {VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT, files() + "S1" + all, files() + "P1" + all},
        {VaultSyncType::CREATE_ON_TEAM, "", ""},
        {VaultSyncType::RESTORE_FROM_TEAM, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto backend = adaptor(c.type, "S1", "P1");
        EXPECT_EQ(backend->getSharedFolderURL(false), c.folder);
        EXPECT_EQ(backend->getSharedFolderURL(true), c.parent);
        EXPECT_EQ(backend->getSyncType(), static_cast<int>(c.type));
    }
}

TEST_F(GoogleDriveTeamAdaptorTest, ItemErrorsAreClassified) {
    struct Case {
        json answer;
        bool notFound, forbidden, unauthenticated, trashed;
    };
    const Case cases[] = {
        {{{"error_code", 404}}, true, false, false, false},
        {{{"error_code", 403}}, false, true, false, false},
        {{{"error_code", 401}}, false, false, true, false},
        {{{"error_code", 401}, {"status", "PERMISSION_DENIED"}}, false, false, true, false},
        {{{"error_code", 401}, {"status", "UNAUTHENTICATED"}}, false, false, false, false},
        {{{"id", "F"}, {"trashed", true}}, false, false, false, true},
        {{{"id", "F"}, {"trashed", false}}, false, false, false, false},
        {{{"error_code", 500}}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        const auto flags = GoogleDriveTeamAdaptor::classifyItemError(c.answer);
        EXPECT_EQ(flags.notFound, c.notFound);
        EXPECT_EQ(flags.forbidden, c.forbidden);
        EXPECT_EQ(flags.unauthenticated, c.unauthenticated);
        EXPECT_EQ(flags.trashed, c.trashed);
    }
}

TEST_F(GoogleDriveTeamAdaptorTest, CreatedVaultFolderIsMadeOnceInsideTheLocation) {
    const auto& location = folder("Finance", "D1", false);
    answers["/drive/v3/drives/D1"] = reply(200, {{"id", "D1"},
                                                 {"name", "Finance"},
                                                 {"createdTime", "2024-01-01T00:00:00Z"},
                                                 {"capabilities", {{"canEdit", true}}}});
    auto backend = adaptor(VaultSyncType::CREATE_ON_VAULT_SPACE, location.id, "P0", "D1");

    // Not made yet: the check says so and makes nothing.
    EXPECT_EQ(backend->validateSyncLocation(),
              json({{"result", false}, {"error_code", 404}, {"error_state", 4}}));
    EXPECT_EQ(creations(), 0u);

    // The upload makes it inside the location and remembers its address.
    const std::string uploadFolder = backend->getUploadFolderId();
    ASSERT_FALSE(uploadFolder.empty());
    EXPECT_EQ(creations(), 1u);
    const auto made = drive.byName("Team Vault");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, uploadFolder);
    EXPECT_EQ(made->parent, location.id);
    EXPECT_EQ(backend->syncUrl(), files() + made->id + "?supportsAllDrives=true");

    // Found again by its address; nothing more is made.
    EXPECT_EQ(backend->validateSyncLocation()["result"], true);
    EXPECT_EQ(backend->getUploadFolderId(), uploadFolder);
    EXPECT_EQ(creations(), 1u);
}

TEST_F(GoogleDriveTeamAdaptorTest, FolderMissingFromADriveTheUserCannotEditIsReportedAsReadOnly) {
    const auto& location = folder("Finance", "D1", false);
    answers["/drive/v3/drives/D1"] = reply(
        200, {{"id", "D1"}, {"createdTime", "2024-01-01T00:00:00Z"}, {"capabilities", {{"canEdit", false}}}});
    auto backend = adaptor(VaultSyncType::CREATE_ON_VAULT_SPACE, location.id, "P0", "D1");
    EXPECT_EQ(backend->validateSyncLocation(),
              json({{"result", false},
                    {"error_code", GoogleDriveTeamAdaptor::kSharedDriveReadOnly},
                    {"error_state", 4}}));

    // A location that is gone, on a shared drive that is gone, is not accessible.
    answers["/drive/v3/drives/D1"] =
        reply(404, {{"error", {{"code", 404}, {"message", "Shared drive not found"}}}});
    auto orphan =
        adaptor(VaultSyncType::CREATE_ON_VAULT_SPACE, "missing", "P0", "D1", files() + "also-missing");
    EXPECT_EQ(orphan->checkCreatedVaultFolder(), ITeamShareAdaptor::kNotAccessible);

    // Without a shared drive the missing location itself is reported, and the stored address is dropped.
    auto lost = adaptor(VaultSyncType::CREATE_ON_MY_DRIVE, "missing", "P0", "", files() + "also-missing");
    EXPECT_EQ(lost->checkCreatedVaultFolder(), ITeamShareAdaptor::kLocationNotFound);
    EXPECT_EQ(lost->syncUrl(), "");
}

TEST_F(GoogleDriveTeamAdaptorTest, RestoredVaultFolderTakesTheNameItHasOnTheDrive) {
    const auto& parent = folder("Shared", "root", false);
    const auto& vault = folder("Renamed Vault", parent.id);
    auto backend = adaptor(VaultSyncType::RESTORE_FROM_MY_DRIVE, vault.id, parent.id);
    EXPECT_EQ(backend->checkRestoredVaultFolder(), ITeamShareAdaptor::kFolderUsable);
    EXPECT_EQ(backend->getTeamShareInfo().folderName, "Renamed Vault");
    EXPECT_EQ(backend->syncUrl(), files() + vault.id);

    // The vault folder is gone but its parent is there: the folder is missing.
    auto gone = adaptor(VaultSyncType::RESTORE_FROM_MY_DRIVE, "missing", parent.id);
    EXPECT_EQ(gone->checkRestoredVaultFolder(), ITeamShareAdaptor::kFolderMissing);
    // Both gone: the location is.
    auto lost = adaptor(VaultSyncType::RESTORE_FROM_MY_DRIVE, "missing", "missing-too");
    EXPECT_EQ(lost->checkRestoredVaultFolder(), ITeamShareAdaptor::kLocationNotFound);
    // A folder in the trash counts as missing.
    answers["/drive/v3/files/" + vault.id] = reply(200, {{"id", vault.id}, {"name", "x"}, {"trashed", true}});
    auto trashed = adaptor(VaultSyncType::RESTORE_FROM_MY_DRIVE, vault.id, parent.id);
    EXPECT_EQ(trashed->checkRestoredVaultFolder(), ITeamShareAdaptor::kFolderMissing);
}

TEST_F(GoogleDriveTeamAdaptorTest, FolderNameIsTakenOnlyWhenItChangesOrIsForced) {
    auto backend = adaptor(VaultSyncType::CREATE_ON_MY_DRIVE, "S1");
    struct Step {
        std::string name;
        bool force;
        std::string stored;
    };
    const Step steps[] = {
        {"Team Vault", false, "Team Vault"},
        {"team vault", false, "team vault"},
        {"", false, ""},
        {"", true, ""},
        {"Caf\xc3\xa9", true, "Caf\xc3\xa9"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        backend->updateFolderName(s.name, s.force);
        EXPECT_EQ(backend->getTeamShareInfo().folderName, s.stored);
    }
}

TEST_F(GoogleDriveTeamAdaptorTest, PrivateVaultsUseTheAppDataSpaceOrTheProgramsFolder) {
    auto appData = adaptor(VaultSyncType::PRIVATE, "", "", "", "", true);
    EXPECT_EQ(appData->validateSyncLocation(), json({{"result", true}}));
    EXPECT_EQ(appData->getUploadFolderId(), "appDataFolder");
    EXPECT_TRUE(drive.requests("/drive/v3/files").empty());

    auto own = adaptor(VaultSyncType::PRIVATE, "");
    // The check does not make the program's folder; the upload does, once.
    EXPECT_EQ(own->validateSyncLocation()["error_code"], 404);
    EXPECT_EQ(creations(), 0u);
    const std::string id = own->getUploadFolderId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(drive.byName("Ovelin")->parent, "root");
    EXPECT_EQ(own->getUploadFolderId(), id);
    EXPECT_EQ(own->validateSyncLocation(), json({{"result", true}}));
    EXPECT_EQ(creations(), 1u);

    // A folder of that name the program did not make is not used.
    auto other = adaptor(VaultSyncType::PRIVATE, "");
    folder("Ovelin", "root", false);
    EXPECT_EQ(other->getUploadFolderId(), id);
}

TEST_F(GoogleDriveTeamAdaptorTest, VaultInTheAppDataSpaceIsFoundByName) {
    drive.add("vault.ovelindbsync", "data");
    auto backend = adaptor(VaultSyncType::PRIVATE, "");
    EXPECT_EQ(json::parse(backend->checkIfVaultExistsInAppDataSpace("/vault.ovelindbsync")),
              json({{"is_vault_exists_in_app_data_folder", true}}));
    EXPECT_EQ(json::parse(backend->checkIfVaultExistsInAppDataSpace("/other.ovelindbsync")),
              json({{"is_vault_exists_in_app_data_folder", false}}));
    answers["/drive/v3/files/"] = reply(500, {{"error", {{"code", 500}, {"message", "backend"}}}});
    EXPECT_EQ(json::parse(backend->checkIfVaultExistsInAppDataSpace("/vault.ovelindbsync")),
              json({{"is_vault_exists_in_app_data_folder", false}}));
    EXPECT_TRUE(backend->clearAllDataFromAdaptor());
}

TEST_F(GoogleDriveTeamAdaptorTest, WritePermissionComesFromTheFilesCapabilities) {
    auto backend = adaptor(VaultSyncType::CREATE_ON_MY_DRIVE, "S1");
    answers["/drive/v3/files/F1"] = reply(200, {{"id", "F1"}, {"capabilities", {{"canEdit", false}}}});
    EXPECT_EQ(backend->getVaultPermission("F1"), json({{"have_write_permission", false}, {"result", true}}));

    // A refusal, and an answer without the capability, are failures, not exceptions.
    answers["/drive/v3/files/F2"] = reply(403, {{"error", {{"code", 403}, {"message", "no"}}}});
    EXPECT_EQ(backend->getVaultPermission("F2")["error_code"], 403);
    answers["/drive/v3/files/F3"] = reply(200, {{"id", "F3"}});
    const json odd = backend->getVaultPermission("F3");
    EXPECT_EQ(odd["success"], false);
    EXPECT_FALSE(odd.contains("have_write_permission"));
}

TEST_F(GoogleDriveTeamAdaptorTest, FactoryMakesTheTeamBackendFromSyncInformation) {
    installGoogleDriveServices(Core::instance());
    const json syncInfo = {{"cloud_id", 16},
                           {"user_info", {{"email", "team@example.com"}}},
                           {"auth_info", {{"app_folder_id", "APP"}, {"url", files() + "V1"}}},
                           {"shared_vault_info",
                            {{"driveId", "D1"},
                             {"shared_folder_id", "S1"},
                             {"parent_folder_id", "P1"},
                             {"vault_name", "Payroll"},
                             {"sync_type", 2},
                             {"vault_space_id", "D1"}}}};
    auto made = SyncUtils::createRemote(syncInfo, false);
    auto* backend = dynamic_cast<GoogleDriveTeamAdaptor*>(made.get());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->remoteID, 16);
    EXPECT_EQ(backend->getSyncType(), 2);
    EXPECT_EQ(backend->getTeamShareInfo().folderName, "Payroll.ovelin");
    EXPECT_EQ(backend->syncUrl(), files() + "V1");
    // Until the vault folder is found, uploads go to the location folder.
    EXPECT_EQ(backend->getFolderId(), "S1");
}

} // namespace
} // namespace Ovelin
