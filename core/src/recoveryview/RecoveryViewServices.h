#pragma once

#include "security/SecureMemory.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QObject;

namespace Ovelin {

// What the recovery view objects need of the application around them: the
// core's command entries, the master team and account, the texts of hub
// failures, dates and the clipboard. The defaults drive the core in this
// process; the application may bind its own.
struct RecoveryViewServices {
    struct SecretReply {
        nlohmann::json reply;
        std::unique_ptr<secure_string> secret;
    };
    // An ordinary command {"type", "action", "data"}; the core's reply.
    std::function<nlohmann::json(const nlohmann::json& command)> runCommand;
    // A command whose answer may carry a secret (redeeming a recovery link).
    std::function<SecretReply(const nlohmann::json& command)> runSecretCommand;
    // A command that takes a secret; asMaster routes it as a master command.
    std::function<nlohmann::json(const nlohmann::json& command, std::unique_ptr<secure_string>& secret,
                                 bool asMaster)>
        runCommandWithSecret;
    std::function<QString()> masterTeam;
    // The account under which this installation is used ("" when unknown).
    std::function<QString()> accountEmail;
    std::function<QString(const QJsonObject& reply, const QString& action)> hubErrorMessage;
    std::function<QString(qint64 seconds)> formatDateTime;
    std::function<void(const QString& text)> copyToClipboard;
    // Where the help pages live.
    QString helpBaseUrl = QStringLiteral("https://help.ovelin.test");

    static RecoveryViewServices defaults();
    static RecoveryViewServices current();
    static void install(RecoveryViewServices services);

    // Runs the command on the application's thread pool and hands
    // {"data": reply, "meta": {"action": ...}} to onResult on the receiver's
    // thread; dropped when the receiver is gone by then.
    static void runInBackground(QObject* receiver, const nlohmann::json& command,
                                std::function<void(const QJsonObject& result)> onResult);
    // Runs job on the thread pool and then done on the receiver's thread.
    static void runJob(QObject* receiver, std::function<void()> job);
    static void postToReceiver(const QPointer<QObject>& receiver, std::function<void()> done);
};

// The reply of a result object: "data" as an object.
QJsonObject replyOf(const QJsonObject& result);
QJsonObject toQJson(const nlohmann::json& value);
nlohmann::json fromQJson(const QJsonObject& value);

} // namespace Ovelin
