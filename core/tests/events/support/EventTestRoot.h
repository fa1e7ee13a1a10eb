#pragma once

#include "commands/Core.h"
#include "events/EventAccount.h"
#include "events/IEventUploadScheduler.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace OvelinEventsTest {

// Which uploads were asked for, by kind and delay. Stands in for the hub.
struct UploadLog {
    std::vector<std::string> requests; // "hub:<delay>" or "cache:<delay>"
};

// A core root on a temporary data root and asset folder, with a configured
// device, an account whose organisation keeps audit logs (changeable) and a
// recording uploader.
class EventTestRoot {
public:
    EventTestRoot();
    ~EventTestRoot();

    Ovelin::Core& core() { return *m_core; }
    std::filesystem::path base() const { return m_base; }
    std::string assets() const { return (m_base / "assets").string() + "/"; }
    std::string primaryFile() const { return assets() + "ovelin-config.db"; }
    std::string secondaryFile() const { return assets() + "ovelin-configuration.db"; }

    // A new core root on the same folders, as after a restart of the program.
    void restart();
    void openSecureSettings();
    void closeSecureSettings();
    void setAuditLogs(bool on);
    void setTeamUserId(const std::string& id) { m_teamUserId = id; }
    void setProfile(const nlohmann::json& profile) { m_profile = profile; }
    // Registers a business team in team_accounts (secure settings open).
    void addBusinessTeam(const std::string& teamId, std::int64_t createdTime);

    // Rows of events_logs of the secure settings: "category/action/team".
    std::vector<std::string> storedEvents();
    std::vector<std::string> uploads() const { return m_uploads->requests; }

private:
    void initConfig();

    std::filesystem::path m_base;
    std::unique_ptr<Ovelin::Core> m_core;
    std::shared_ptr<UploadLog> m_uploads;
    std::unique_ptr<Ovelin::secure_string> m_settingsPassword;
    bool m_auditLogs = true;
    std::string m_teamUserId = "tu-1";
    nlohmann::json m_profile = {{"email", "ann@example.org"}, {"name", "Ann"}};
};

} // namespace OvelinEventsTest
