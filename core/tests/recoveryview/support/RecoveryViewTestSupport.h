#pragma once

#include "recoveryview/RecoveryViewServices.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace Ovelin::testing {

// One GUI application for the whole test program (offscreen platform).
inline QGuiApplication& guiApplication() {
    static int argc = 1;
    static char name[] = "recoveryview-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// Plays the core and the application around the view objects: every command
// is recorded and answered from the reply the test set for its action.
class FakeApplication {
public:
    FakeApplication() {
        guiApplication();
        RecoveryViewServices s = RecoveryViewServices::defaults();
        s.runCommand = [this](const nlohmann::json& command) {
            std::lock_guard lock(m_mutex);
            commands.push_back(command);
            return replies.value(command.value("action", std::string()), nlohmann::json{{"success", true}});
        };
        s.masterTeam = [this] { return masterTeam; };
        s.accountEmail = [this] { return accountEmail; };
        s.hubErrorMessage = [](const QJsonObject& reply, const QString& action) {
            return QStringLiteral("hub:%1:%2")
                .arg(action)
                .arg(reply.value(QStringLiteral("error_code")).toInt());
        };
        s.formatDateTime = [](qint64 seconds) { return QStringLiteral("T%1").arg(seconds); };
        s.copyToClipboard = [this](const QString& text) { clipboard = text; };
        s.helpBaseUrl = QStringLiteral("https://help.example.test");
        RecoveryViewServices::install(std::move(s));
    }
    ~FakeApplication() { RecoveryViewServices::install(RecoveryViewServices::defaults()); }

    std::vector<nlohmann::json> takeCommands() {
        std::lock_guard lock(m_mutex);
        return std::exchange(commands, {});
    }

    QString masterTeam = QStringLiteral("acme");
    QString accountEmail = QStringLiteral("admin@acme.test");
    QString clipboard;
    nlohmann::json replies = nlohmann::json::object();

private:
    std::mutex m_mutex;
    std::vector<nlohmann::json> commands;
};

// A background result as the command task delivers it.
inline QJsonObject resultOf(const nlohmann::json& reply, const std::string& action) {
    QJsonObject result;
    result.insert(QStringLiteral("data"), toQJson(reply));
    QJsonObject meta;
    meta.insert(QStringLiteral("action"), QString::fromStdString(action));
    result.insert(QStringLiteral("meta"), meta);
    return result;
}

} // namespace Ovelin::testing
