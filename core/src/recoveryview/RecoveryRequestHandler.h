#pragma once

#include <QJsonObject>
#include <QQuickItem>
#include <QString>

namespace Ovelin {

// The view object of a member's recovery screens: the status of the member's
// own recovery request, submitting a request, redeeming the recovery link an
// administrator shared, and when the master password was last set. On the
// login page it works on the master team's primary vault, on a vault page on
// the business vault the screen describes.
class RecoveryRequestHandler : public QQuickItem {
    Q_OBJECT
public:
    enum RecoveryRequestState {
        RequestState_None = 0,
        RequestState_NotFound = 1,
        RequestState_Pending = 2,
        RequestState_Approved = 3,
        RequestState_Expired = 4,
        RequestState_Declined = 5,
        RequestState_LinkExpired = 6,
        RequestState_LinkRevoked = 7,
    };
    Q_ENUM(RecoveryRequestState)
    enum RecoveryRequestIcon {
        RequestIcon_None = 0,
        RequestIcon_Raised = 1,
        RequestIcon_Approved = 2,
        RequestIcon_Denied = 3,
    };
    Q_ENUM(RecoveryRequestIcon)

private:
    Q_PROPERTY(RecoveryRequestState currentRequestState READ currentRequestState WRITE setCurrentRequestState
                   NOTIFY currentRequestStateChanged)
    Q_PROPERTY(
        QString runnningMessage READ runnningMessage WRITE setRunnningMessage NOTIFY runnningMessageChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isError READ isError WRITE setIsError NOTIFY isErrorChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(
        QString declinedReason READ declinedReason WRITE setDeclinedReason NOTIFY declinedReasonChanged)
    Q_PROPERTY(
        RecoveryRequestIcon messageIcon READ messageIcon WRITE setMessageIcon NOTIFY messageIconChanged)
    Q_PROPERTY(bool authRequiredInRaiseRecovery READ authRequiredInRaiseRecovery WRITE
                   setAuthRequiredInRaiseRecovery NOTIFY authRequiredInRaiseRecoveryChanged)

public:
    explicit RecoveryRequestHandler(QQuickItem* parent = nullptr);

    RecoveryRequestState currentRequestState() const { return m_state; }
    QString runnningMessage() const { return m_runnningMessage; }
    bool running() const { return m_running; }
    QString errorMessage() const { return m_errorMessage; }
    bool isError() const { return m_isError; }
    QString message() const { return m_message; }
    QString declinedReason() const { return m_declinedReason; }
    RecoveryRequestIcon messageIcon() const { return m_icon; }
    bool authRequiredInRaiseRecovery() const { return m_authRequired; }

    void setCurrentRequestState(RecoveryRequestState value);
    void setRunnningMessage(const QString& value);
    void setRunning(bool value);
    void setErrorMessage(const QString& value);
    void setMessage(const QString& value);
    void setDeclinedReason(const QString& value);
    void setMessageIcon(RecoveryRequestIcon value);

    Q_INVOKABLE void fetchCurrentRecoveryRequestStatus(const QJsonObject& vaultInfo, bool isLoginPage,
                                                       bool isFirstVaultOfTeam = false);
    Q_INVOKABLE void openRecoveryRequestForVault(const QJsonObject& vaultInfo, const QString& message,
                                                 bool isLoginPage, bool isFirstVaultOfTeam = false,
                                                 bool again = false);
    Q_INVOKABLE void processRecoveryLink(const QString& recoveryLink, bool isLoginPage,
                                         bool isFirstVaultOfTeam, const QJsonObject& vaultInfo);
    Q_INVOKABLE void fetchLastPasswordChangedInfo(const QString& vaultUUID, const QString& teamID);

public slots:
    void handleBackgroundThreadResult(const QJsonObject& resultObject);
    void handleLastPasswordChangedInfoResult(const QJsonObject& resultObject);
    void setAuthRequiredInRaiseRecovery(bool value);
    void setIsError(bool value);

signals:
    void currentRequestStateChanged();
    void runnningMessageChanged();
    void runningChanged();
    void errorMessageChanged();
    void isErrorChanged(bool error);
    void messageChanged();
    void declinedReasonChanged();
    void messageIconChanged();
    void authRequiredInRaiseRecoveryChanged(bool authRequired);

    void openRecoveryRequestResult(QJsonObject result);
    void recoveryLinkResult(QJsonObject result);
    void errorInProcessingRecoveryLink(QJsonObject resultObject);
    void errorInOpenRecoveryWithMessage();
    void errorInappOpenorVaultRestoreResult(QJsonObject resultObject);
    void lastPasswordChangedInfoResult(QString lastDeviceInfo);

private:
    // What the link job found; applied on the GUI thread.
    enum class LinkOutcome { Redeemed, OpenFailed, LinkRejected };

    void applyStatus(const QJsonObject& status);
    void showExpiredLink();
    void applyLinkOutcome(LinkOutcome outcome, const QJsonObject& reply);
    void startCommand(const char* type, const char* action, const QJsonObject& data, bool lastChange);

    RecoveryRequestState m_state = RequestState_None;
    QString m_runnningMessage;
    bool m_running = false;
    QString m_errorMessage;
    bool m_isError = false;
    QString m_message;
    QString m_declinedReason;
    RecoveryRequestIcon m_icon = RequestIcon_None;
    bool m_authRequired = false;
};

} // namespace Ovelin
