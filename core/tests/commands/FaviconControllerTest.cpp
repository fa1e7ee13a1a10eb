#include "favicon/FaviconController.h"

#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/Vault.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;

using AddressHost = testing::AddressHostStub;

// Stands in for the favicon web service: records each request body and
// answers what the test set up.
class FakeService {
public:
    HttpResponse answer(const HttpRequest& request) {
        std::lock_guard lock(m_mutex);
        m_bodies.push_back(nlohmann::json::parse(request.getBody()));
        m_urls.push_back(request.getUrl());
        return m_next;
    }
    void respond(std::int32_t status, const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_next = HttpResponse(status, body);
    }
    std::vector<nlohmann::json> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    std::string lastUrl() {
        std::lock_guard lock(m_mutex);
        return m_urls.empty() ? std::string() : m_urls.back();
    }

private:
    std::mutex m_mutex;
    HttpResponse m_next{200, R"({"icons":[]})"};
    std::vector<nlohmann::json> m_bodies;
    std::vector<std::string> m_urls;
};

class FaviconControllerTest : public ::testing::Test {
protected:
    CommandHarness h;
    AddressHost host;
    FakeService service;

    void SetUp() override {
        PlatformUtils::setServices(&host);
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        h.core().faviconController().setTransport([this](const HttpRequest& r) { return service.answer(r); });
        h.notices().take();
    }
    void TearDown() override {
        controller().waitForRuns();
        controller().setTransport(nullptr);
        auto hooks = ItemCommandServices::hooks();
        hooks.websiteIconsDisabled = nullptr;
        ItemCommandServices::install(hooks);
        PlatformUtils::setServices(nullptr);
    }

    FaviconController& controller() { return h.core().faviconController(); }
    std::shared_ptr<Vault> primary() { return h.core().teamManager().getVault("primary", "local"); }
    static SecureSettings& settings() { return SecureSettings::instance(); }
    static void enable(bool on) { settings().setIntValueForKey("SP_USE_FAV_URL_ICONS_NEW", on ? 1 : 0); }

    nlohmann::json addLogin(const std::string& uuid, const std::string& url) {
        return h.addItem(uuid, "login", {{"url", url}});
    }

    std::vector<Notice> iconNotices() {
        controller().waitForRuns();
        std::vector<Notice> found;
        for (auto& notice : h.notices().take())
            if (notice.type == "icon" || notice.name == "favicon_enabled_changed")
                found.push_back(notice);
        return found;
    }
};

TEST(FaviconRulesTest, HostsErrorTypesAndRequestBodies) {
    struct HostCase {
        const char* host;
        bool ip;
        bool valid;
    };
    for (const auto& c : std::vector<HostCase>{{"", false, false},
                                               {"10.0.0.1:8080", true, false},
                                               {"[fe80::1%eth0]:443", true, false},
                                               {"::1", true, false},
                                               {"localhost", false, false},
                                               {"mail.example.com", false, true}})
        EXPECT_EQ(FaviconController::isIpAddress(c.host), c.ip) << c.host;
    for (const auto& c : std::vector<HostCase>{{"", false, false},
                                               {"10.0.0.1:8080", true, false},
                                               {"[fe80::1%eth0]:443", true, false},
                                               {"localhost", false, false},
                                               {"mail.example.com", false, true}})
        EXPECT_EQ(FaviconController::isValidHost(c.host), c.valid) << c.host;

    const std::vector<std::pair<int, int>> types = {{0, 0},  {28, 1},  {95, 1}, {96, 0}, {404, 2}, {600, 2},
                                                    {601, 0}, {-1, 3}, {-2, 3}, {-3, 4}, {-4, 5}, {-987, 0}};
    for (const auto& [code, type] : types)
        EXPECT_EQ(FaviconController::errorTypeForCode(code), type) << code;

    // Invalid hosts never reach the service; the resolution follows the scale factor.
    const auto body = nlohmann::json::parse(
        FaviconController::requestBody({"a.example.com", "10.1.1.1", "nodot"}, {"q.example.org", "::1"}, -1));
    EXPECT_EQ(body, nlohmann::json::parse(
                        R"({"domains":["a.example.com"],"pending":["q.example.org"],"resolution":"120"})"));
    EXPECT_EQ(nlohmann::json::parse(FaviconController::requestBody({}, {}, 2))["resolution"], "80");
    EXPECT_EQ(nlohmann::json::parse(FaviconController::requestBody({}, {}, 0))["resolution"], "0");
}

TEST_F(FaviconControllerTest, AddedItemsGetTheirHostAndAFullRunStoresWhatTheServiceFound) {
    enable(true);
    service.respond(200, R"({"icons":[{"domain":"mail.example.com","url":"https://img/mail.png"}]})");
    ASSERT_EQ(addLogin("aaaaaaaa-0000-4000-8000-000000000001", "https://mail.example.com/inbox")["success"], true);
    ASSERT_EQ(addLogin("aaaaaaaa-0000-4000-8000-000000000002", "https://shop.example.org")["success"], true);
    controller().waitForRuns();
    // Each new host was asked for on its own as the item was stored.
    const auto stored = primary()->itemManager()->getItemForUuid("aaaaaaaa-0000-4000-8000-000000000001");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->icon.fav, "mail.example.com");
    EXPECT_EQ(controller().getStoredFavUrlForDomain("mail.example.com"), "https://img/mail.png");
    EXPECT_EQ(service.lastUrl(), "https://rest.ovelin.app/favicon/");
    h.notices().take();

    // A full run sends the hosts still unresolved; queued and missing hosts are kept as queued.
    service.respond(200, R"({"icons":[{"domain":"x","url":null}],
                             "queued":[{"domain":"shop.example.org","url":""}],
                             "missing":{"a":{"domain":"gone.example.net","url":""}}})");
    controller().updateAllFavUrlsAndNotify(7, nlohmann::json::object());
    auto notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "favicon_finished");
    const auto data = nlohmann::json::parse(notices[0].data);
    // Nothing new was found: the list holds every found host and no error members.
    EXPECT_EQ(data["fav_domain_url_list"], nlohmann::json({{"mail.example.com", "https://img/mail.png"}}));
    EXPECT_FALSE(data.contains("error_code"));
    EXPECT_EQ(data["reason"], 7);
    EXPECT_EQ(service.bodies().back()["domains"], nlohmann::json::array({"shop.example.org"}));
    auto queued = controller().getPendingFavDomains(0);
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"gone.example.net", "shop.example.org"}));

    // Emptying the trash forgets the hosts no item uses any more.
    const nlohmann::json meta = {
        {"uuid", "aaaaaaaa-0000-4000-8000-000000000001"}, {"vault_uuid", "primary"}, {"team_id", "local"}};
    ASSERT_EQ(h.send("item", "move_trash", {{"item_meta_list", {meta}}})["success"], true);
    ASSERT_EQ(h.send("vault", "empty_trash", {{"vault_uuid", "primary"}, {"team_id", "local"}})["success"], true);
    EXPECT_EQ(controller().getStoredFavUrlForDomain("mail.example.com"), "");
}

TEST_F(FaviconControllerTest, FailedRequestsAreReportedAndRetriedOnUnlock) {
    enable(true);
    service.respond(404, "not here");
    ASSERT_EQ(addLogin("aaaaaaaa-0000-4000-8000-000000000003", "https://news.example.com")["success"], true);
    controller().waitForRuns();
    h.notices().take();

    controller().updateAllFavUrlsAndNotify(3, nlohmann::json::object());
    auto notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "favicon_download_fail");
    auto data = nlohmann::json::parse(notices[0].data);
    EXPECT_EQ(data["error_code"], 404);
    EXPECT_EQ(data["error_type"], 2);
    EXPECT_EQ(data["fav_domain_url_list"], nlohmann::json::object());
    EXPECT_EQ(settings().getIntValueForKey("fav_icon_query_last_status", 1), 0);

    // A body that is not what the service sends: code -1, nothing stored.
    service.respond(200, R"(["icons"])");
    controller().updateAllFavUrlsAndNotify(3, nlohmann::json::object());
    notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_type"], 3);
    EXPECT_EQ(controller().getStoredFavUrlForDomain("news.example.com"), "");

    // After a failure every unlock starts a run (reason 2); after a success
    // within a day nothing is asked again.
    service.respond(500, "");
    controller().updateAllFavUrlsAndNotify(3, nlohmann::json::object());
    iconNotices();
    controller().refreshFavUrlsAfterUnlock();
    notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["reason"], 2);
    settings().setIntValueForKey("fav_icon_query_last_status", 1);
    settings().setUInt64ValueForKey("fav_last_tried", currentTimeSeconds());
    const auto before = service.bodies().size();
    controller().refreshFavUrlsAfterUnlock();
    EXPECT_TRUE(iconNotices().empty());
    EXPECT_EQ(service.bodies().size(), before);
}

TEST_F(FaviconControllerTest, OnDemandFetchThroughTheIconCommand) {
    const nlohmann::json request = {{"vault_uuid", "primary"}, {"team_id", "local"}};
    auto ask = [&](const std::string& domain, bool replace) {
        nlohmann::json data = request;
        data["domain"] = domain;
        data["replace_prev_favicon"] = replace;
        return h.send("icon", "get_fav_url_for_domain", data);
    };
    enable(false);
    EXPECT_EQ(ask("mail.example.com", false)["error"], "Favicon disabled");

    enable(true);
    // An invalid host is refused without a request.
    EXPECT_EQ(ask("10.0.0.1:8080", false)["fav_url"], "");
    auto notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "favicon_download_fail");
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_code"], -4);
    EXPECT_TRUE(service.bodies().empty());

    // First fetch: the answer is what was stored before (nothing); the address arrives by notification.
    service.respond(200, R"({"icons":[{"domain":"mail.example.com","url":"https://img/m1.png"}]})");
    EXPECT_EQ(ask("mail.example.com", false)["fav_url"], "");
    notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "favicon_single_downloaded");
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["fav_url"], "https://img/m1.png");
    EXPECT_EQ(ask("mail.example.com", false)["fav_url"], "https://img/m1.png");

    // A forced refresh that fails keeps the old address and tells nobody.
    service.respond(503, "");
    EXPECT_EQ(ask("mail.example.com", true)["fav_url"], "https://img/m1.png");
    EXPECT_TRUE(iconNotices().empty());

    // Known to the service only as queued: "no address found".
    service.respond(200, R"({"icons":[{"domain":"q"}],"queued":[{"domain":"new.example.com","url":""}]})");
    ask("new.example.com", false);
    notices = iconNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_code"], -3);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_type"], 4);
}

// A short list asks for its hosts, a whole vault's list reads the table once:
// both answer the stored, non-empty addresses of the hosts asked for only.
TEST_F(FaviconControllerTest, StoredAddressesOfManyHostsAreThoseOfEachHost) {
    enable(true);
    ASSERT_TRUE(controller().addOrUpdateFavUrls(
        {{"a.example.com", "https://img/a.png", 1}, {"b.example.com", "", 0}, {"z.example.com", "https://img/z.png", 1}}));
    const std::unordered_map<std::string, std::string> expected = {{"a.example.com", "https://img/a.png"}};
    for (const std::size_t hosts : {3u, 5000u}) {
        std::vector<std::string> asked = {"a.example.com", "b.example.com", "c.example.com"};
        for (std::size_t i = asked.size(); i < hosts; ++i)
            asked.push_back("site" + std::to_string(i) + ".example.org");
        EXPECT_EQ(controller().getStoredFavUrls(asked), expected) << hosts;
    }
}

TEST_F(FaviconControllerTest, SwitchingOffOrAPolicyDropsEveryHost) {
    enable(true);
    ASSERT_TRUE(controller().addOrUpdateFavUrls({{"a.example.com", "https://img/a.png", 1}, {"b.example.com", "", 0}}));
    ASSERT_EQ(controller().getFavUrlForDomains({"a.example.com", "b.example.com", "c.example.com"}).size(), 2u);

    ASSERT_EQ(h.send("settings", "set_string_for_key", {{"key", "SP_USE_FAV_URL_ICONS_NEW"}, {"value", "0"}})["success"], true);
    auto notices = iconNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().name, "favicon_enabled_changed");
    EXPECT_EQ(nlohmann::json::parse(notices.back().data), nlohmann::json({{"enabled", false}}));
    EXPECT_TRUE(controller().getFoundFavUrls().empty());
    EXPECT_EQ(settings().getIntValueForKey("SP_USE_FAV_URL_ICONS_NEW", 1), 0);

    // An organisation policy that forbids website icons wins over the user's choice.
    enable(true);
    ASSERT_TRUE(controller().addOrUpdateFavUrls({{"a.example.com", "https://img/a.png", 1}}));
    auto hooks = ItemCommandServices::hooks();
    hooks.websiteIconsDisabled = [] { return true; };
    ItemCommandServices::install(hooks);
    EXPECT_FALSE(controller().isFaviconEnabled());
    controller().refreshFavUrlsAfterUnlock();
    EXPECT_TRUE(controller().getFoundFavUrls().empty());
}

TEST_F(FaviconControllerTest, ApplyingTheWebsiteIconToItems) {
    const std::string iconsFolder = Config::instance().getItemIconsFolder();
    std::filesystem::create_directories(std::filesystem::path(iconsFolder) / "web");
    std::ofstream(std::filesystem::path(iconsFolder) / "web" / "example.com.png") << "png";

    auto makeItem = [](const IconData& icon, const std::vector<std::string>& urls) {
        auto item = std::make_unique<Item>("aaaaaaaa-0000-4000-8000-0000000000aa", "primary", "local", 1, 1, 1,
                                           "Site", "", std::make_unique<secure_string>(), icon, 0, 0, 0, 0, 0,
                                           "login", "login.default", 0, 0, 0);
        int uid = 12;
        for (const auto& url : urls)
            item->fields.push_back(std::make_unique<ItemField>(
                item->uuid, uid++, "Website", "url", std::make_unique<secure_string>(url.c_str()), 0, 0, 1, 0, 0,
                uid, 0, 0, 0));
        return item;
    };
    IconData login(1, "misc/login");
    auto item = makeItem(login, {"https://www.example.com/x", "https://other.org"});
    EXPECT_TRUE(controller().applyFavIconToItem(*item));
    EXPECT_EQ(item->icon.fav, "www.example.com");
    EXPECT_EQ(item->icon.file, "web/example.com");
    EXPECT_FALSE(controller().applyFavIconToItem(*item));

    IconData custom(2, "");
    custom.uuid = "aaaaaaaa-0000-4000-8000-0000000000bb";
    custom.fav = "old.example.com";
    auto bare = makeItem(custom, {});
    EXPECT_TRUE(controller().applyFavIconToItem(*bare));
    EXPECT_EQ(bare->icon.fav, "");
    EXPECT_EQ(bare->icon.type, 2);

    IconData fixed(4, "misc/card");
    auto untouched = makeItem(fixed, {"https://www.example.com"});
    EXPECT_FALSE(controller().applyFavIconToItem(*untouched));
    EXPECT_EQ(untouched->icon, fixed);
}

} // namespace
} // namespace Ovelin
