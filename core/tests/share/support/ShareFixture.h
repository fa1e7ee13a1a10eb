#pragma once

#include "support/CommandHarness.h"

#include "security/MemoryCipher.h"
#include "share/ShareServices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin::testing {

// One audit or usage event as the share services handed it on.
struct LoggedEvent {
    std::string category; // "sharing", "vault" or "usage"
    std::string name;
    std::string team;
    nlohmann::json data;
    nlohmann::json secureData;
};

// A configured core with an open personal primary vault; the event and sync
// members of the share services record into the fixture, the share-card and
// importer members stay as each test sets them.
class ShareFixture : public ::testing::Test {
protected:
    static constexpr const char* kMaster = "master-password";

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", kMaster)["success"], true);
        m_saved = ShareServices::hooks();
        ShareHooks hooks = m_saved;
        hooks.logSharingEvent = [this](const std::string& name, const std::string& team,
                                       const nlohmann::json& data, const nlohmann::json& secure) {
            events.push_back({"sharing", name, team, data, secure});
        };
        hooks.logVaultEvent = [this](const std::string& name, const std::string& team,
                                     const nlohmann::json& data, const nlohmann::json& secure) {
            events.push_back({"vault", name, team, data, secure});
        };
        hooks.logUsageEvent = [this](const std::string& name, const nlohmann::json& data) {
            events.push_back({"usage", name, "", data, nullptr});
        };
        hooks.logItemsCount = [this] { events.push_back({"usage", "items_count", "", nullptr, nullptr}); };
        hooks.scheduleSync = [this](const std::string& vault, const std::string& team, int seconds) {
            syncs.push_back(vault + "/" + team + "/" + std::to_string(seconds));
        };
        ShareServices::install(std::move(hooks));
    }

    void TearDown() override { ShareServices::install(m_saved); }

    // Changes some members of the current table.
    template <class Change> void withHooks(Change change) {
        ShareHooks hooks = ShareServices::hooks();
        change(hooks);
        ShareServices::install(std::move(hooks));
    }

    static std::string seal(const std::string& plain) {
        return MemoryCipher::instance().encrypt(secure_string(plain.c_str()));
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back(event.category + ":" + event.name);
        return names;
    }

    CommandHarness h;
    std::vector<LoggedEvent> events;
    std::vector<std::string> syncs;

private:
    ShareHooks m_saved;
};

} // namespace Ovelin::testing
