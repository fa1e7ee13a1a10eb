#include "recoveryview/RecoveryViewServices.h"

#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "security/AccountStatus.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>

namespace Ovelin {

namespace {

std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

RecoveryViewServices& stored() {
    static RecoveryViewServices services = RecoveryViewServices::defaults();
    return services;
}

nlohmann::json parseReply(const std::string& text) {
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    return reply.is_discarded() ? nlohmann::json{{"success", false}} : reply;
}

} // namespace

QJsonObject toQJson(const nlohmann::json& value) {
    if (!value.is_object())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).object();
}

nlohmann::json fromQJson(const QJsonObject& value) {
    return nlohmann::json::parse(QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString(), nullptr,
                                 false);
}

QJsonObject replyOf(const QJsonObject& result) {
    return result.value(QStringLiteral("data")).toObject();
}

RecoveryViewServices RecoveryViewServices::defaults() {
    RecoveryViewServices s;
    s.runCommand = [](const nlohmann::json& command) {
        return parseReply(CommandProcessor::processCommand(command.dump()));
    };
    s.runSecretCommand = [](const nlohmann::json& command) {
        SecretResult result = CommandProcessor::processSecure(command.dump());
        return SecretReply{parseReply(result.reply), std::move(result.secret)};
    };
    s.runCommandWithSecret = [](const nlohmann::json& command, std::unique_ptr<secure_string>& secret,
                                bool asMaster) {
        if (asMaster)
            return parseReply(CommandProcessor::processMasterSecure(command.dump(), secret));
        return parseReply(CommandProcessor::processSecure(command.dump(), secret).reply);
    };
    s.masterTeam = [] { return QString::fromStdString(Core::instance().teamManager().getMasterTeamId()); };
    s.accountEmail = [] { return QString::fromStdString(AccountStatus::email()); };
    s.hubErrorMessage = [](const QJsonObject& reply, const QString&) {
        const QString text = reply.value(QStringLiteral("error")).toString();
        return text.isEmpty() ? QStringLiteral("Error occurred while connecting to Ovelin Hub.") : text;
    };
    s.formatDateTime = [](qint64 seconds) {
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
    };
    s.copyToClipboard = [](const QString& text) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };
    return s;
}

RecoveryViewServices RecoveryViewServices::current() {
    std::lock_guard lock(servicesMutex());
    return stored();
}

void RecoveryViewServices::install(RecoveryViewServices services) {
    std::lock_guard lock(servicesMutex());
    stored() = std::move(services);
}

void RecoveryViewServices::postToReceiver(const QPointer<QObject>& receiver, std::function<void()> done) {
    // Queued to the application's (GUI) thread, where the receiver lives;
    // checked there, so a receiver that went first is never touched.
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [receiver, done = std::move(done)] {
            if (receiver)
                done();
        },
        Qt::QueuedConnection);
}

void RecoveryViewServices::runJob(QObject* receiver, std::function<void()> job) {
    Q_UNUSED(receiver);
    QThreadPool::globalInstance()->start(std::move(job));
}

void RecoveryViewServices::runInBackground(QObject* receiver, const nlohmann::json& command,
                                           std::function<void(const QJsonObject& result)> onResult) {
    QPointer<QObject> guard(receiver);
    const RecoveryViewServices services = current();
    QThreadPool::globalInstance()->start([guard, command, services, onResult = std::move(onResult)] {
        nlohmann::json reply;
        try {
            reply = services.runCommand(command);
        } catch (const std::exception& e) {
            reply = {{"error", e.what()}, {"error_code", -1}, {"success", false}};
        }
        QJsonObject result;
        result.insert(QStringLiteral("data"), toQJson(reply));
        QJsonObject meta;
        meta.insert(QStringLiteral("action"), QString::fromStdString(command.value("action", std::string())));
        result.insert(QStringLiteral("meta"), meta);
        postToReceiver(guard, [onResult, result] { onResult(result); });
    });
}

} // namespace Ovelin
