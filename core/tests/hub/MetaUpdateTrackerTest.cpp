#include "hub/MetaUpdateTracker.h"
#include "support/SharingTestSupport.h"
#include "utils/FileUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kX = "0a0a0a0a-1111-4111-8111-111111111111";
constexpr const char* kY = "0b0b0b0b-1111-4111-8111-111111111111";

class MetaUpdateTrackerTest : public SharingTest {
protected:
    std::mutex lookupMutex;
    std::vector<std::vector<std::string>> lookups;
    json memberAnswer = {{"success", true}, {"members_found", json::array()}};

    void SetUp() override {
        SharingTest::SetUp();
        HubSharingServices::Hooks hooks = HubSharingServices::hooks();
        hooks.fetchMemberEmails = [this](const std::vector<std::string>& ids) {
            std::lock_guard lock(lookupMutex);
            lookups.push_back(ids);
            return memberAnswer;
        };
        HubSharingServices::install(hooks);
    }

    void setFlag(int value) {
        SecureSettings::instance().setIntValueForKey(MetaUpdateTracker::kRefreshFlag, value, "primary",
                                                     "local");
    }
    int flag() {
        return SecureSettings::instance().getIntValueForKey(MetaUpdateTracker::kRefreshFlag, 0, "primary",
                                                            "local");
    }
};

TEST_F(MetaUpdateTrackerTest, ChangedMembersAreRewrittenByIdOrByTheirOldEmail) {
    auto x = addTeamVault(kX, false);
    auto y = addTeamVault(kY, false);
    x->setCreatorInfo({"alice@acme.test", "Alice", "acme", "tu-a"});
    x->setLastModifiedBy("bob@acme.test", "");
    x->setLastPasswordChangedBy("", "");
    y->setCreatorInfo({"bob@acme.test", "Bob", "acme", "tu-b"});
    y->setLastModifiedBy("carol@acme.test", "tu-c");
    memberAnswer["members_found"] = {
        {{"teamuser_id", "tu-a"}, {"email", "alice.new@acme.test"}, {"name", "Alice N"}},
        {{"teamuser_id", "tu-b"}, {"email", "bob.new@acme.test"}, {"name", "Bob"}},
        {{"teamuser_id", "tu-c"}, {"email", ""}, {"name", "Carol C"}}};
    setFlag(1);

    const json reply = h.send("vault", "fetch_latest_vault_metas");
    EXPECT_EQ(reply["success"], true);
    ASSERT_EQ(reply["vaults"][kTeam].size(), 2u);
    EXPECT_EQ(lookups, (std::vector<std::vector<std::string>>{{"tu-a", "tu-b", "tu-c"}}));

    EXPECT_EQ(x->getCreatorInfo().email, "alice.new@acme.test");
    EXPECT_EQ(x->getCreatorInfo().name, "Alice N");
    // Bob was named by e-mail only: found by the address his id went with.
    EXPECT_EQ(x->getLastModifiedByUser(), "bob.new@acme.test");
    EXPECT_EQ(x->getLmbTuid(), "tu-b");
    // A password never changed names nobody and stays so.
    EXPECT_EQ(x->getLastPasswordChangedBy(), "");
    EXPECT_EQ(x->getLpcbTuid(), "");
    EXPECT_EQ(y->getCreatorInfo().email, "bob.new@acme.test");
    // An empty new e-mail never replaces the stored one.
    EXPECT_EQ(y->getLastModifiedByUser(), "carol@acme.test");
    EXPECT_EQ(flag(), 0);

    // The meta file carries the new names.
    const json file = FileUtils::readJSONFromFilePath(x->metaFilePath());
    EXPECT_EQ(file["last_modified_by_user"], "bob.new@acme.test");
    EXPECT_EQ(file["c_tuid"], "tu-a");
}

TEST_F(MetaUpdateTrackerTest, WithoutTeamUserIdsNothingIsLookedUp) {
    addTeamVault(kX, false);
    setFlag(1);
    EXPECT_EQ(h.send("vault", "fetch_latest_vault_metas"),
              (json{{"vaults", json::object()}, {"success", true}}));
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(flag(), 0);

    // A failed look-up keeps the flag and answers a bare failure.
    auto x = h.core().teamManager().getVault(kX, kTeam);
    x->setCreatorInfo({"alice@acme.test", "Alice", "acme", "tu-a"});
    setFlag(1);
    memberAnswer = {{"success", false}, {"error_code", -1890}, {"description", "down"}};
    EXPECT_EQ(h.send("vault", "fetch_latest_vault_metas"), (json{{"success", false}}));
    EXPECT_EQ(flag(), 1);
}

TEST_F(MetaUpdateTrackerTest, TheTimerFillsInTheUsersOwnIdsAndLooksUpOnlyWhileFlagged) {
    auto x = addTeamVault(kX, false);
    x->setCreatorInfo({"OLD@acme.test", "Me", "acme", ""});
    x->setLastModifiedBy(kMe, "");
    x->setLastPasswordChangedBy("someone@acme.test", "");
    MetaUpdateTracker& tracker = MetaUpdateTracker::instance();
    tracker.scheduleTracking(0);
    EXPECT_EQ(timers.fireAll(), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(x->getCreatorInfo().teamUserId, "tu-me");
    EXPECT_EQ(x->getLmbTuid(), "tu-me");
    EXPECT_EQ(x->getLpcbTuid(), "");
    EXPECT_TRUE(lookups.empty());
    EXPECT_TRUE(timers.take().empty());

    // A tracking that fails while the flag is set tries again in 900 seconds.
    setFlag(1);
    memberAnswer = {{"success", false}};
    tracker.scheduleTracking(0);
    timers.fireAll();
    std::vector<std::pair<std::string, std::int32_t>> armed;
    for (int i = 0; i < 500 && armed.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        armed = timers.take();
    }
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].second, 900);
    EXPECT_EQ(flag(), 1);
}

} // namespace
