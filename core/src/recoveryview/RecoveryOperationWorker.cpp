#include "recoveryview/RecoveryOperationWorker.h"

#include "recoveryview/RecoveryViewServices.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace Ovelin {

namespace {

const char* const kContext = "RecoveryOperationWorker";

QString translated(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

const QStringList& knownActions() {
    static const QStringList actions = {QStringLiteral("setup_first_admin"),
                                        QStringLiteral("add_me_in_admin"), QStringLiteral("approve_admin"),
                                        QStringLiteral("approve_recovery_request")};
    return actions;
}

template <typename T, typename Signal>
void assign(RecoveryOperationWorker* self, T& member, const T& value, Signal signal) {
    if (member == value)
        return;
    member = value;
    emit(self->*signal)();
}

} // namespace

RecoveryOperationWorker::RecoveryOperationWorker(QObject* source, QObject* parent)
    : QObject(parent), m_source(source) {
    if (m_source)
        connect(m_source, SIGNAL(performRecoveryOperation(QString, bool)), this,
                SLOT(handleRecoveryURI(QString, bool)));
}

// ---- properties -------------------------------------------------------------------

void RecoveryOperationWorker::setTitle(const QString& v) {
    assign(this, m_title, v, &RecoveryOperationWorker::titleChanged);
}
void RecoveryOperationWorker::setMessage(const QString& v) {
    assign(this, m_message, v, &RecoveryOperationWorker::messageChanged);
}
void RecoveryOperationWorker::setShowWarningMessage(bool v) {
    assign(this, m_showWarningMessage, v, &RecoveryOperationWorker::showWarningMessageChanged);
}
void RecoveryOperationWorker::setWarningMessage(const QString& v) {
    assign(this, m_warningMessage, v, &RecoveryOperationWorker::warningMessageChanged);
}
void RecoveryOperationWorker::setConfirmButtonText(const QString& v) {
    assign(this, m_confirmButtonText, v, &RecoveryOperationWorker::confirmButtonTextChanged);
}
void RecoveryOperationWorker::setCancelButtonText(const QString& v) {
    assign(this, m_cancelButtonText, v, &RecoveryOperationWorker::cancelButtonTextChanged);
}
void RecoveryOperationWorker::setRunning(bool v) {
    assign(this, m_running, v, &RecoveryOperationWorker::runningChanged);
}
void RecoveryOperationWorker::setSuccess(bool v) {
    assign(this, m_success, v, &RecoveryOperationWorker::successChanged);
}
void RecoveryOperationWorker::setError(bool v) {
    assign(this, m_error, v, &RecoveryOperationWorker::errorChanged);
}
void RecoveryOperationWorker::setRunnningMessage(const QString& v) {
    assign(this, m_runnningMessage, v, &RecoveryOperationWorker::runnningMessageChanged);
}
void RecoveryOperationWorker::setSuccessMessage(const QString& v) {
    assign(this, m_successMessage, v, &RecoveryOperationWorker::successMessageChanged);
}
void RecoveryOperationWorker::setErrorMessage(const QString& v) {
    assign(this, m_errorMessage, v, &RecoveryOperationWorker::errorMessageChanged);
}
void RecoveryOperationWorker::updateErrorRetriable(bool v) {
    assign(this, m_isErrorretriable, v, &RecoveryOperationWorker::isErrorretriableChanged);
}
void RecoveryOperationWorker::setRecoveryLink(const QString& v) {
    assign(this, m_recoveryLink, v, &RecoveryOperationWorker::recoveryLinkChanged);
}
void RecoveryOperationWorker::updateLinkCopied(bool v) {
    assign(this, m_isLinkCopied, v, &RecoveryOperationWorker::isLinkCopiedChanged);
}
void RecoveryOperationWorker::setIsAuthRequired(bool v) {
    assign(this, m_isAuthRequired, v, &RecoveryOperationWorker::isAuthRequiredChanged);
}

// ---- links ------------------------------------------------------------------------

QJsonObject RecoveryOperationWorker::decodeConsoleRequest(const QString& recoveryURI) {
    const QUrlQuery query(QUrl(recoveryURI).query(QUrl::FullyEncoded));
    const QString encoded = query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
    if (encoded.isEmpty())
        return {};
    const QByteArray bytes = QByteArray::fromBase64(encoded.toUtf8());
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

void RecoveryOperationWorker::resetState() {
    setRunning(false);
    setSuccess(false);
    setTitle(QString());
    setMessage(QString());
    setShowWarningMessage(false);
    setWarningMessage(QString());
    setErrorMessage(QString());
    setSuccessMessage(QString());
    setConfirmButtonText(QStringLiteral("Continue"));
    setCancelButtonText(QStringLiteral("Cancel"));
    updateErrorRetriable(true);
    setError(false);
    setRecoveryLink(QString());
}

void RecoveryOperationWorker::showNotice(const QString& message, const QString& title) {
    if (!title.isEmpty())
        setTitle(title);
    setMessage(message);
    setConfirmButtonText(QString());
    setCancelButtonText(translated("OK"));
}

void RecoveryOperationWorker::prepareDialog(const QString& action) {
    const QJsonObject data = m_operation.value(QStringLiteral("data")).toObject();
    const QString name = data.value(QStringLiteral("name")).toString();
    const QString email = data.value(QStringLiteral("email")).toString();
    if (action == QLatin1String("setup_first_admin")) {
        setTitle(translated("Recovery Setup"));
        setMessage(translated(
            "This will create necessary data on the Ovelin hub which enable you to recover the vault "
            "passwords of the users in your organization."));
        setConfirmButtonText(translated("Continue"));
        setCancelButtonText(translated("Cancel"));
        setRunnningMessage(translated("Enabling..."));
        setSuccessMessage(
            translated("Password Recovery has been enabled. You are now a Recovery Administrator."));
    } else if (action == QLatin1String("add_me_in_admin")) {
        setTitle(QStringLiteral("Accept Invitation"));
        setMessage(QStringLiteral("Would you like to accept the invitation to become a recovery admin?"));
        setConfirmButtonText(translated("Yes"));
        setCancelButtonText(translated("No"));
        setRunnningMessage(translated("Processing..."));
        setSuccessMessage(QStringLiteral("It's all set! The recovery admin invitation has been accepted."));
    } else if (action == QLatin1String("approve_admin")) {
        setTitle(translated("Approve Recovery Admin"));
        setMessage(
            translated(
                "You will be granting %1 (%2) the role of Recovery Administrator, enabling them to reset "
                "users’ vault passwords.")
                .arg(name, email));
        setConfirmButtonText(translated("Approve"));
        setCancelButtonText(translated("Cancel"));
        setRunnningMessage(translated("Processing..."));
        setSuccessMessage(translated("All set! %1 is now a Recovery Administrator.").arg(email));
    } else if (action == QLatin1String("approve_recovery_request")) {
        const QJsonObject requester = data.value(QStringLiteral("requested_by")).toObject();
        setTitle(translated("Approve Recovery Request"));
        setMessage(translated("Are you sure you want to recover the master password for %1 (%2)?")
                       .arg(requester.value(QStringLiteral("name")).toString(),
                            requester.value(QStringLiteral("email")).toString()));
        setConfirmButtonText(translated("Yes"));
        setCancelButtonText(translated("Cancel"));
        setRunnningMessage(translated("Processing..."));
    }
}

void RecoveryOperationWorker::handleRecoveryURI(const QString& recoveryURI, bool refresh) {
    resetState();
    m_operation = decodeConsoleRequest(recoveryURI);
    const RecoveryViewServices services = RecoveryViewServices::current();
    const QString masterTeam = services.masterTeam ? services.masterTeam() : QString();
    const QString currentUser = m_operation.value(QStringLiteral("current_user")).toString();
    const QString account = services.accountEmail ? services.accountEmail() : QString();
    // Recovery only reaches business vaults: an installation whose master
    // password is a personal vault's gets a notice, unless the console user
    // is this installation's account.
    if (masterTeam == QLatin1String("local") && !(!currentUser.isEmpty() && currentUser == account)) {
        showNotice(
            translated(
                "While setting up Ovelin, you added your personal vault first, and its password became the "
                "master password for Ovelin. Please note that Ovelin cannot assist with password recovery "
                "for personal vaults."),
            translated("Error"));
    } else {
        prepareDialog(m_operation.value(QStringLiteral("action")).toString());
    }
    if (refresh)
        emit refreshUI();
}

// ---- the operation ------------------------------------------------------------------

void RecoveryOperationWorker::confirmButtonAction() {
    const QString action = m_operation.value(QStringLiteral("action")).toString();
    if (!knownActions().contains(action))
        return;
    setRunning(true);
    setError(false);
    const nlohmann::json command = {
        {"type", "recovery"},
        {"action", action.toStdString()},
        {"data", fromQJson(m_operation.value(QStringLiteral("data")).toObject())}};
    RecoveryViewServices::runInBackground(
        this, command, [this](const QJsonObject& result) { handleBackgroundThreadResult(result); });
}

void RecoveryOperationWorker::cancelButtonAction() {}

void RecoveryOperationWorker::copyRecoveryLinkToClipboard() {
    const RecoveryViewServices services = RecoveryViewServices::current();
    if (services.copyToClipboard)
        services.copyToClipboard(m_recoveryLink);
    updateLinkCopied(true);
}

QString RecoveryOperationWorker::keyMismatchText() const {
    const QString link = QStringLiteral("<html><style type=\"text/css\"></style><a style=\"color:#2a82f8\" "
                                        "href=\"%1/mismatch-hub-keys-learn-more/\">%2</a></html>")
                             .arg(RecoveryViewServices::current().helpBaseUrl, translated("Learn more"));
    return translated("There appears to be a mismatch in the registered keys used when identifying your "
                      "Ovelin app to "
                      "your organization’s Ovelin Hub. Please contact your administrator for help resetting "
                      "your keys.") +
           QLatin1Char(' ') + link;
}

void RecoveryOperationWorker::handleBackgroundThreadResult(const QJsonObject& resultObject) {
    const QJsonObject reply = replyOf(resultObject);
    const bool ok = reply.value(QStringLiteral("success")).toBool(false);
    const int code = reply.value(QStringLiteral("error_code")).toInt(0);
    const QString action =
        resultObject.value(QStringLiteral("meta")).toObject().value(QStringLiteral("action")).toString();
    if (!ok && code == -1884) {
        setIsAuthRequired(true);
        return;
    }
    setRunning(false);
    setSuccess(ok);
    setError(!ok);
    setIsAuthRequired(false);
    if (ok) {
        if (action == QLatin1String("approve_recovery_request")) {
            setTitle(translated("Recovery Link Generated"));
            setSuccessMessage(translated("Please share the link with the requester."));
            if (reply.value(QStringLiteral("email_matched_in_history")).toBool(false)) {
                setShowWarningMessage(true);
                setWarningMessage(
                    translated("The email associated with the recovered password is %1. Please verify the "
                               "authenticity of the user making the request.")
                        .arg(reply.value(QStringLiteral("matched_email_in_history")).toString()));
            }
            setRecoveryLink(reply.value(QStringLiteral("recovery_link")).toString());
        }
        return;
    }
    const QJsonObject data = m_operation.value(QStringLiteral("data")).toObject();
    const auto hubText = [&reply, &action] {
        const RecoveryViewServices services = RecoveryViewServices::current();
        return services.hubErrorMessage ? services.hubErrorMessage(reply, action) : QString();
    };
    switch (code) {
    case -1593:
    case -1592:
    case -1590:
        setErrorMessage(keyMismatchText());
        break;
    case -1790:
        setErrorMessage(translated(
            "You are not authorized to grant approval for the request. Please approach a different "
            "recovery administrator."));
        break;
    case -1770:
        setErrorMessage(translated(
            "Unable to recover key. The vault key owner does not match with the requesting user."));
        break;
    case -1769:
        setErrorMessage(translated("Unable to recover key. The vault key owner validation data is missing."));
        break;
    case -1588:
        setErrorMessage(translated(
            "There is a conflict in the registered public keys of the selected user(s). To resolve "
            "this issue, they should contact their respective administrator in order to reset their "
            "keys from the Hub."));
        break;
    case -1798:
    case -1796:
        setError(false);
        showNotice(translated("Password Recovery has been enabled. You are now a Recovery Administrator."),
                   QString());
        break;
    case -1793:
        setError(false);
        showNotice(translated("Recovery admin role is already assigned to %1 (%2). Please select a different "
                              "user to add as "
                              "a Recovery Admin.")
                       .arg(data.value(QStringLiteral("name")).toString(),
                            data.value(QStringLiteral("email")).toString()),
                   translated("Recovery Admin Already Exists"));
        break;
    case -1797:
        setError(false);
        showNotice(translated("The recovery feature is currently unavailable in your organization."),
                   QString());
        break;
    case -1886:
        showNotice(hubText(), QString());
        break;
    default:
        setErrorMessage(hubText());
        break;
    }
}

} // namespace Ovelin
