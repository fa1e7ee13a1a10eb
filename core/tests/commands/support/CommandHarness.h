#pragma once

#include "commands/Core.h"
#include "commands/INMSubscriber.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin::testing {

struct Notice {
    std::string name, type, data, vault, team;
    bool operator==(const Notice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Notice& notice);

// Keeps every ordinary notification in arrival order.
class NoticeRecorder : public INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override;
    // The notices since the last take, and forgets them.
    std::vector<Notice> take();
    std::vector<std::string> takeNames();

private:
    std::vector<Notice> m_notices;
};

// A fresh core root on a temporary data root, driven only through the
// dispatcher's entries. Vaults are created with a small work factor so that a
// whole session runs in moments.
class CommandHarness {
public:
    CommandHarness();
    ~CommandHarness();

    std::filesystem::path base() const { return m_base; }
    std::string rootPath() const { return (m_base / "root").string() + "/"; }
    nlohmann::json configDictionary() const;

    // The ordinary entry; the reply parsed.
    nlohmann::json send(const std::string& type, const std::string& action,
                        const nlohmann::json& data = nlohmann::json::object());
    std::string sendRaw(const std::string& commandText);
    // The master entry with the secret beside the command text.
    nlohmann::json master(const std::string& action, const nlohmann::json& data, const char* secret);
    // The master entry whose command text is itself secret (create).
    nlohmann::json secureMaster(const std::string& action, const nlohmann::json& data, const char* secret);

    nlohmann::json configure();
    nlohmann::json createVault(const std::string& uuid, const char* password,
                               const std::string& name = "Personal", const std::string& keyFilePath = "");
    // Adds an item to the local primary vault through the item command; each
    // field is (type, plain value), numbered from uid 11 in order.
    nlohmann::json addItem(const std::string& uuid, const std::string& category,
                           const std::vector<std::pair<std::string, std::string>>& fields);
    AppState state() const { return m_core->getAppState(); }
    Core& core() { return *m_core; }
    NoticeRecorder& notices() { return *m_recorder; }
    // Writes a key file and answers its path.
    std::string writeKeyFile(const std::string& name);

private:
    std::filesystem::path m_base;
    std::unique_ptr<Core> m_core;
    std::shared_ptr<NoticeRecorder> m_recorder;
};

} // namespace Ovelin::testing
