#include "support/CommandHarness.h"

#include "security/MemoryCipher.h"

#include "commands/CommandProcessor.h"
#include "commands/VaultProcessor.h"
#include "commands/entities/Keyfile.h"
#include "security/SecureSettings.h"

#include <atomic>
#include <ostream>
#include <unistd.h>

namespace Ovelin::testing {

std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << "{" << n.name << ", " << n.type << ", " << n.data << ", " << n.vault << ", " << n.team
               << "}";
}

void NoticeRecorder::handleNotification(const std::string& name, const std::string& type,
                                        const std::string& data, const std::string& vaultUuid,
                                        const std::string& teamId) {
    m_notices.push_back({name, type, data, vaultUuid, teamId});
}

std::vector<Notice> NoticeRecorder::take() {
    std::vector<Notice> taken;
    taken.swap(m_notices);
    return taken;
}

std::vector<std::string> NoticeRecorder::takeNames() {
    std::vector<std::string> names;
    for (const Notice& notice : take())
        names.push_back(notice.name);
    return names;
}

namespace {

std::filesystem::path makeBase() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
                ("ovelin-commands-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "root");
    std::filesystem::create_directories(base / "assets");
    std::filesystem::create_directories(base / "temp");
    return base;
}

} // namespace

CommandHarness::CommandHarness()
    : m_base(makeBase()), m_core(std::make_unique<Core>()), m_recorder(std::make_shared<NoticeRecorder>()) {
    m_core->notificationManager().addSubscriber(m_recorder);
    VaultProcessor::setKdfIterationsForNewVaults(1000);
}

CommandHarness::~CommandHarness() {
    // The root goes first: its workers (cache fills among them) still write
    // to the settings store until it has waited for them.
    m_core.reset();
    SecureSettings::instance().close();
    VaultProcessor::setKdfIterationsForNewVaults(0);
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

nlohmann::json CommandHarness::configDictionary() const {
    return {{"root_path", rootPath()},
            {"asset_path", (m_base / "assets").string() + "/"},
            {"temp_path", (m_base / "temp").string() + "/"},
            {"logintemplate_path", (m_base / "assets" / "logintemplates.json").string()},
            {"template_path", (m_base / "assets" / "templates.json").string()},
            {"device_name", "Test Device"},
            {"net_config", nlohmann::json::object()},
            {"update_and_analytics_config", {{"app_package_id", "test.package"}, {"update_auto_check_disabled", true}}}};
}

std::string CommandHarness::sendRaw(const std::string& commandText) {
    return CommandProcessor::processCommand(commandText);
}

nlohmann::json CommandHarness::send(const std::string& type, const std::string& action,
                                    const nlohmann::json& data) {
    const nlohmann::json command = {{"type", type}, {"action", action}, {"data", data}};
    return nlohmann::json::parse(sendRaw(command.dump()));
}

nlohmann::json CommandHarness::master(const std::string& action, const nlohmann::json& data,
                                      const char* secret) {
    std::unique_ptr<secure_string> handle = secret ? std::make_unique<secure_string>(secret) : nullptr;
    const nlohmann::json command = {{"type", "master"}, {"action", action}, {"data", data}};
    return nlohmann::json::parse(CommandProcessor::processMasterSecure(command.dump(), handle));
}

nlohmann::json CommandHarness::secureMaster(const std::string& action, const nlohmann::json& data,
                                            const char* secret) {
    std::unique_ptr<secure_string> handle = secret ? std::make_unique<secure_string>(secret) : nullptr;
    const nlohmann::json command = {{"type", "master"}, {"action", action}, {"data", data}};
    const std::string text = command.dump();
    const secure_string secureText(text.data(), text.size());
    return nlohmann::json::parse(CommandProcessor::processMasterSecure(secureText, handle));
}

nlohmann::json CommandHarness::configure() {
    return send("config", "config", configDictionary());
}

nlohmann::json CommandHarness::createVault(const std::string& uuid, const char* password,
                                           const std::string& name, const std::string& keyFilePath) {
    nlohmann::json data = {
        {"team_id", "local"}, {"vault_uuid", uuid}, {"vault_name", name}, {"vault_icon", "vault/v3"}};
    if (!keyFilePath.empty())
        data["keyfile"] = keyFilePath;
    return secureMaster("create", data, password);
}

nlohmann::json CommandHarness::addItem(const std::string& uuid, const std::string& category,
                                       const std::vector<std::pair<std::string, std::string>>& fields) {
    nlohmann::json list = nlohmann::json::array();
    int uid = 11;
    for (const auto& [type, value] : fields) {
        list.push_back({{"item_field_uid", uid},
                        {"label", type},
                        {"type", type},
                        {"orde", uid - 10},
                        {"sensitive", type == "password" ? 1 : 0},
                        {"value", MemoryCipher::instance().encrypt(secure_string(value.c_str()))}});
        ++uid;
    }
    const nlohmann::json item = {{"title", "Item " + uuid.substr(0, 8)},
                                 {"uuid", uuid},
                                 {"vault_uuid", "primary"},
                                 {"team_id", "local"},
                                 {"template", category + ".default"},
                                 {"category", category},
                                 {"fields", list}};
    return send("item", "add", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"item", item}});
}

std::string CommandHarness::writeKeyFile(const std::string& name) {
    const std::string path = (m_base / name).string();
    auto key = generateKeyfileKey();
    writeKeyfile(key.get(), path);
    return path;
}

} // namespace Ovelin::testing
