#include "recoveryview/RecoveryRequestHandler.h"

#include "recoveryview/RecoveryViewServices.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

#include <limits>

namespace Ovelin {

namespace {

const char* const kContext = "RecoveryRequestHandler";

QString translated(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

QString approvedText() {
    return translated(
        "Your recovery request has been approved. Please enter the recovery link shared by your "
        "administrator.");
}

template <typename T, typename Signal> bool assign(T& member, const T& value) {
    if (member == value)
        return false;
    member = value;
    return true;
}

QString masterTeam() {
    const RecoveryViewServices services = RecoveryViewServices::current();
    return services.masterTeam ? services.masterTeam() : QString();
}

QString hubErrorMessage(const QJsonObject& reply, const QString& action) {
    const RecoveryViewServices services = RecoveryViewServices::current();
    return services.hubErrorMessage ? services.hubErrorMessage(reply, action) : QString();
}

int errorCodeOf(const QJsonObject& reply) {
    const QJsonValue code = reply.value(QStringLiteral("error_code"));
    const double number = code.toDouble(0);
    return code.isDouble() && number == static_cast<int>(number) ? static_cast<int>(number) : 0;
}

} // namespace

RecoveryRequestHandler::RecoveryRequestHandler(QQuickItem* parent) : QQuickItem(parent) {}

// ---- properties -----------------------------------------------------------------------

void RecoveryRequestHandler::setCurrentRequestState(RecoveryRequestState v) {
    if (assign<RecoveryRequestState, void>(m_state, v))
        emit currentRequestStateChanged();
}
void RecoveryRequestHandler::setRunnningMessage(const QString& v) {
    if (assign<QString, void>(m_runnningMessage, v))
        emit runnningMessageChanged();
}
void RecoveryRequestHandler::setRunning(bool v) {
    if (assign<bool, void>(m_running, v))
        emit runningChanged();
}
void RecoveryRequestHandler::setErrorMessage(const QString& v) {
    if (assign<QString, void>(m_errorMessage, v))
        emit errorMessageChanged();
}
void RecoveryRequestHandler::setIsError(bool v) {
    if (assign<bool, void>(m_isError, v))
        emit isErrorChanged(v);
}
void RecoveryRequestHandler::setMessage(const QString& v) {
    if (assign<QString, void>(m_message, v))
        emit messageChanged();
}
void RecoveryRequestHandler::setDeclinedReason(const QString& v) {
    if (assign<QString, void>(m_declinedReason, v))
        emit declinedReasonChanged();
}
void RecoveryRequestHandler::setMessageIcon(RecoveryRequestIcon v) {
    if (assign<RecoveryRequestIcon, void>(m_icon, v))
        emit messageIconChanged();
}
void RecoveryRequestHandler::setAuthRequiredInRaiseRecovery(bool v) {
    if (assign<bool, void>(m_authRequired, v))
        emit authRequiredInRaiseRecoveryChanged(v);
}

// ---- commands ---------------------------------------------------------------------------

void RecoveryRequestHandler::startCommand(const char* type, const char* action, const QJsonObject& data,
                                          bool lastChange) {
    const nlohmann::json command = {{"type", type}, {"action", action}, {"data", fromQJson(data)}};
    QPointer<RecoveryRequestHandler> self(this);
    RecoveryViewServices::runInBackground(this, command, [self, lastChange](const QJsonObject& result) {
        if (!self)
            return;
        if (lastChange)
            self->handleLastPasswordChangedInfoResult(result);
        else
            self->handleBackgroundThreadResult(result);
    });
}

void RecoveryRequestHandler::fetchCurrentRecoveryRequestStatus(const QJsonObject& vaultInfo, bool isLoginPage,
                                                               bool /*isFirstVaultOfTeam*/) {
    QJsonObject data;
    data.insert(QStringLiteral("vault_uuid"), QStringLiteral("team-primary"));
    if (isLoginPage) {
        data.insert(QStringLiteral("team_id"), masterTeam());
    } else {
        data.insert(QStringLiteral("team_id"), vaultInfo.value(QStringLiteral("team_id")).toString());
        data.insert(QStringLiteral("restore_path"),
                    vaultInfo.value(QStringLiteral("restore_path")).toString());
    }
    setRunning(true);
    setErrorMessage(QString());
    setIsError(false);
    setRunnningMessage(translated("Processing, please wait..."));
    startCommand("recovery", "fetch_my_recovery_requests", data, false);
}

void RecoveryRequestHandler::openRecoveryRequestForVault(const QJsonObject& vaultInfo, const QString& message,
                                                         bool isLoginPage, bool /*isFirstVaultOfTeam*/,
                                                         bool /*again*/) {
    QJsonObject data;
    if (isLoginPage) {
        data.insert(QStringLiteral("vault_uuid"), QStringLiteral("team-primary"));
        data.insert(QStringLiteral("team_id"), masterTeam());
    } else {
        data.insert(QStringLiteral("vault_uuid"), vaultInfo.value(QStringLiteral("vault_meta_json"))
                                                      .toObject()
                                                      .value(QStringLiteral("vault_uuid"))
                                                      .toString());
        data.insert(QStringLiteral("team_id"), vaultInfo.value(QStringLiteral("team_id")).toString());
        data.insert(QStringLiteral("restore_path"),
                    vaultInfo.value(QStringLiteral("restore_path")).toString());
    }
    data.insert(QStringLiteral("message"), message);
    data.insert(QStringLiteral("force_request"), true);
    setRunning(true);
    setIsError(false);
    setErrorMessage(QString());
    setRunnningMessage(translated("Submitting recovery request..."));
    startCommand("recovery", "raise_recovery_request", data, false);
}

void RecoveryRequestHandler::fetchLastPasswordChangedInfo(const QString& vaultUUID, const QString& teamID) {
    QJsonObject data;
    data.insert(QStringLiteral("vault_uuid"), vaultUUID);
    data.insert(QStringLiteral("team_id"), teamID);
    startCommand("vault", "get_last_password_changed_meta", data, true);
}

// ---- results ------------------------------------------------------------------------------

void RecoveryRequestHandler::showExpiredLink() {
    setCurrentRequestState(RequestState_LinkExpired);
    setMessageIcon(RequestIcon_Denied);
    setMessage(
        translated("Recovery link has been expired. Please contact your administrator for further assistance "
                   "or submit a new request."));
}

void RecoveryRequestHandler::applyStatus(const QJsonObject& status) {
    const QString state = status.value(QStringLiteral("state")).toString();
    const bool linkActive = status.value(QStringLiteral("is_link_active")).toBool(false);
    if (state == QLatin1String("pending") || state == QLatin1String("initiated")) {
        setCurrentRequestState(RequestState_Pending);
        setMessageIcon(RequestIcon_Raised);
        setMessage(translated(
            "Your recovery request has been submitted. Please contact your administrator to review "
            "and approve your request. Once your request is approved, you will be notified and "
            "receive a recovery link to reset your master password."));
    } else if ((state == QLatin1String("link_generated") || state == QLatin1String("link_used")) &&
               !linkActive) {
        showExpiredLink();
    } else if (state == QLatin1String("link_generated")) {
        setCurrentRequestState(RequestState_Approved);
        setMessageIcon(RequestIcon_Approved);
        setMessage(approvedText());
    } else if (state == QLatin1String("link_used")) {
        setCurrentRequestState(RequestState_Expired);
        setMessageIcon(RequestIcon_Approved);
        setMessage(approvedText());
    } else if (state == QLatin1String("expired")) {
        setCurrentRequestState(RequestState_LinkExpired);
        setMessageIcon(RequestIcon_Denied);
        setMessage(translated(
            "Your recovery request has been expired. Please contact your administrator for further "
            "assistance or submit a new request."));
    } else if (state == QLatin1String("link_revoked")) {
        setCurrentRequestState(RequestState_LinkRevoked);
        setMessageIcon(RequestIcon_Denied);
        setMessage(
            translated("Your recovery request has been revoked by the administrator. Please contact your "
                       "administrator for further assistance or submit a new request."));
    } else if (state == QLatin1String("declined")) {
        setCurrentRequestState(RequestState_Declined);
        setMessageIcon(RequestIcon_Denied);
        setDeclinedReason(status.value(QStringLiteral("decline_message")).toString());
        setMessage(translated("Your recovery request has been declined by your administrator."));
    }
}

void RecoveryRequestHandler::handleBackgroundThreadResult(const QJsonObject& resultObject) {
    const QJsonObject reply = replyOf(resultObject);
    const bool ok = reply.value(QStringLiteral("success")).toBool(false);
    const int code = errorCodeOf(reply);
    const QString action =
        resultObject.value(QStringLiteral("meta")).toObject().value(QStringLiteral("action")).toString();
    if (ok) {
        setAuthRequiredInRaiseRecovery(false);
        if (action == QLatin1String("fetch_my_recovery_requests")) {
            const QJsonArray results = reply.value(QStringLiteral("results")).toArray();
            if (results.isEmpty()) {
                // The screen answers by submitting a request at once.
                setCurrentRequestState(RequestState_NotFound);
                return;
            }
            applyStatus(results.first().toObject());
            setRunning(false);
        } else if (action == QLatin1String("raise_recovery_request")) {
            setRunning(false);
            emit openRecoveryRequestResult(resultObject);
        } else if (action == QLatin1String("process_recovery_link")) {
            emit recoveryLinkResult(resultObject);
        }
        return;
    }
    if (code == -1884) {
        setAuthRequiredInRaiseRecovery(true);
        return;
    }
    setAuthRequiredInRaiseRecovery(false);
    setIsError(true);
    setErrorMessage(hubErrorMessage(reply, action));
    if (code == 5)
        setErrorMessage(translated("Ovelin can’t find the Ovelin Hub at %1.")
                            .arg(reply.value(QStringLiteral("server_url")).toString()));
    if (action == QLatin1String("fetch_my_recovery_requests") ||
        action == QLatin1String("raise_recovery_request")) {
        setMessage(QString());
    } else if (action == QLatin1String("process_recovery_link")) {
        if (code == -1774) {
            setErrorMessage(QString());
            showExpiredLink();
        } else {
            setIsError(false);
        }
    }
    setRunning(false);
}

void RecoveryRequestHandler::handleLastPasswordChangedInfoResult(const QJsonObject& resultObject) {
    const QJsonObject reply = replyOf(resultObject);
    if (!reply.value(QStringLiteral("success")).toBool(false))
        return;
    const double raw = reply.value(QStringLiteral("last_password_changed_time")).toDouble(0);
    const qint64 seconds = raw >= std::numeric_limits<int>::min() && raw <= std::numeric_limits<int>::max()
                               ? static_cast<qint64>(static_cast<int>(raw))
                               : 0;
    const RecoveryViewServices services = RecoveryViewServices::current();
    const QString when =
        services.formatDateTime ? services.formatDateTime(seconds) : QString::number(seconds);
    emit lastPasswordChangedInfoResult(
        translated("Last set on %1 from device \"%2\".")
            .arg(when, reply.value(QStringLiteral("last_password_changing_device")).toString()));
}

// ---- recovery link ------------------------------------------------------------------------

void RecoveryRequestHandler::processRecoveryLink(const QString& recoveryLink, bool isLoginPage,
                                                 bool /*isFirstVaultOfTeam*/, const QJsonObject& vaultInfo) {
    QJsonObject data = vaultInfo;
    const QString teamId = vaultInfo.value(QStringLiteral("team_id")).toString();
    data.insert(QStringLiteral("recovery_link"), recoveryLink);
    data.insert(QStringLiteral("team_id"), teamId.isEmpty() ? masterTeam() : teamId);
    setRunnningMessage(translated("Processing, please wait..."));
    setRunning(true);
    setErrorMessage(QString());
    setIsError(false);

    const nlohmann::json linkCommand = {
        {"type", "recovery"}, {"action", "process_recovery_link"}, {"data", fromQJson(data)}};
    nlohmann::json openData;
    if (isLoginPage)
        openData = {{"team_id", masterTeam().toStdString()}, {"is_password_recovery", true}};
    else {
        openData = fromQJson(vaultInfo);
        openData["is_password_recovery"] = true;
    }
    const nlohmann::json openCommand = {
        {"type", "master"},
        {"action", isLoginPage ? "open_derived" : "validate_restore_by_derived_key"},
        {"data", openData}};
    const RecoveryViewServices services = RecoveryViewServices::current();
    QPointer<QObject> self(this);
    RecoveryViewServices::runJob(this, [self, services, linkCommand, openCommand, isLoginPage] {
        LinkOutcome outcome = LinkOutcome::LinkRejected;
        nlohmann::json reply;
        {
            // The recovered key lives only in this scope and is wiped when it ends.
            RecoveryViewServices::SecretReply step1;
            try {
                step1 = services.runSecretCommand(linkCommand);
            } catch (const std::exception& e) {
                step1.reply = {{"error", e.what()}, {"error_code", -1}, {"success", false}};
            }
            const bool linkOk = step1.reply.is_object() && step1.reply.value("success", false);
            if (step1.secret || linkOk) {
                try {
                    reply = services.runCommandWithSecret(openCommand, step1.secret, !isLoginPage);
                } catch (const std::exception& e) {
                    reply = {{"error", e.what()}, {"error_code", -1}, {"success", false}};
                }
                outcome = reply.is_object() && reply.value("success", false) ? LinkOutcome::Redeemed
                                                                             : LinkOutcome::OpenFailed;
            } else {
                reply = step1.reply;
            }
        }
        const QJsonObject answer = toQJson(reply);
        RecoveryViewServices::postToReceiver(self, [self, outcome, answer] {
            if (auto* handler = qobject_cast<RecoveryRequestHandler*>(self.data()))
                handler->applyLinkOutcome(outcome, answer);
        });
    });
}

void RecoveryRequestHandler::applyLinkOutcome(LinkOutcome outcome, const QJsonObject& reply) {
    const int code = errorCodeOf(reply);
    const QString action = QStringLiteral("process_recovery_link");
    if (outcome == LinkOutcome::Redeemed) {
        // The screen moves on to setting a new master password.
        emit recoveryLinkResult(reply);
        return;
    }
    if (outcome == LinkOutcome::OpenFailed) {
        if (code == 0) {
            setErrorMessage(
                translated("Invalid recovery link. Please enter a valid recovery link to proceed."));
        } else if (code == -1774) {
            showExpiredLink();
        } else {
            setErrorMessage(hubErrorMessage(reply, action));
            if (code == -1886) {
                setMessage(QString());
                setRunning(false);
                emit errorInOpenRecoveryWithMessage();
                return;
            }
        }
        setRunning(false);
        emit errorInappOpenorVaultRestoreResult(reply);
        return;
    }
    if (code == -1774) {
        setErrorMessage(QString());
        showExpiredLink();
    } else {
        setErrorMessage(hubErrorMessage(reply, action));
    }
    setRunning(false);
    if (code != -1774)
        emit errorInProcessingRecoveryLink(reply);
}

} // namespace Ovelin
