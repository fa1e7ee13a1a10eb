#include "support/EventTestRoot.h"

#include "security/SafeQL.h"
#include "security/SecureSettings.h"

#include <atomic>
#include <tuple>
#include <unistd.h>

using namespace Ovelin;

namespace OvelinEventsTest {

namespace {

class RecordingScheduler : public IEventUploadScheduler {
public:
    RecordingScheduler(std::shared_ptr<UploadLog> log, Kind kind) : m_log(std::move(log)), m_kind(kind) {}
    void scheduleEventUpload(std::uint64_t delay) override {
        m_log->requests.push_back(std::string(m_kind == Kind::Hub ? "hub:" : "cache:") +
                                  std::to_string(delay));
    }
    void scheduleCacheEventsUpload(std::int64_t delay) override {
        m_log->requests.push_back("cache:" + std::to_string(delay));
    }

private:
    std::shared_ptr<UploadLog> m_log;
    Kind m_kind;
};

std::filesystem::path makeBase() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
                ("ovelin-events-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "root");
    std::filesystem::create_directories(base / "assets");
    std::filesystem::create_directories(base / "temp");
    return base;
}

} // namespace

EventTestRoot::EventTestRoot()
    : m_base(makeBase()), m_core(std::make_unique<Core>()), m_uploads(std::make_shared<UploadLog>()) {
    initConfig();
    auto log = m_uploads;
    IEventUploadScheduler::setFactory([log](EventDBManager&, IEventUploadScheduler::Kind kind) {
        return std::make_unique<RecordingScheduler>(log, kind);
    });
    EventAccount::install({[this] { return m_profile; }, [this] { return m_teamUserId; },
                           [this] {
                               return nlohmann::json{{"audit_logs", m_auditLogs}};
                           },
                           nullptr});
}

void EventTestRoot::restart() {
    // The root's workers still use the settings store until it is gone.
    m_core.reset();
    SecureSettings::instance().close();
    m_core = std::make_unique<Core>();
    initConfig();
}

void EventTestRoot::initConfig() {
    m_core->config().init({{"root_path", (m_base / "root").string() + "/"},
                           {"asset_path", assets()},
                           {"temp_path", (m_base / "temp").string() + "/"},
                           {"logintemplate_path", (m_base / "assets" / "logintemplates.json").string()},
                           {"teamuser_id", "tu-1"},
                           {"device_info", {{"name", "Test Device"}, {"os", "TestOS"}}}});
}

EventTestRoot::~EventTestRoot() {
    m_core.reset();
    SecureSettings::instance().close();
    IEventUploadScheduler::setFactory(nullptr);
    EventAccount::reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

void EventTestRoot::openSecureSettings() {
    SecureSettings::instance().close();
    auto opened = SecureSettings::instance().openOrCreate(m_settingsPassword);
    if (opened)
        m_settingsPassword = std::move(opened);
}

void EventTestRoot::closeSecureSettings() {
    SecureSettings::instance().close();
}

void EventTestRoot::setAuditLogs(bool on) {
    m_auditLogs = on;
}

void EventTestRoot::addBusinessTeam(const std::string& teamId, std::int64_t createdTime) {
    SecureSettings::instance().database().executor_bind_single(
        "INSERT INTO team_accounts (uuid, team_id, created_time) VALUES (?, ?, ?);",
        std::make_tuple(teamId + "-uuid", teamId, createdTime));
}

std::vector<std::string> EventTestRoot::storedEvents() {
    std::vector<std::string> rows;
    for (auto& [category, action, team] :
         SecureSettings::instance()
             .database()
             .executor_ret<std::tuple<std::string, std::string, std::string>>(
                 "SELECT category, action, team_id FROM events_logs ORDER BY rowid"))
        rows.push_back(category + "/" + action + "/" + team);
    return rows;
}

} // namespace OvelinEventsTest
