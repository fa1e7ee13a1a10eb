#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace Ovelin {

// Carries out, for a recovery administrator, the operations the admin console
// hands over as console-request links: setting recovery up, accepting the
// admin invitation, approving an admin, approving a recovery request. A link
// prepares the confirmation dialog's texts; confirming sends the operation to
// the core; the answer becomes the dialog's outcome.
class RecoveryOperationWorker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool showWarningMessage READ showWarningMessage WRITE setShowWarningMessage NOTIFY
                   showWarningMessageChanged FINAL)
    Q_PROPERTY(
        QString warningMessage READ warningMessage WRITE setWarningMessage NOTIFY warningMessageChanged FINAL)
    Q_PROPERTY(QString confirmButtonText READ confirmButtonText WRITE setConfirmButtonText NOTIFY
                   confirmButtonTextChanged)
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText WRITE setCancelButtonText NOTIFY
                   cancelButtonTextChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool success READ success WRITE setSuccess NOTIFY successChanged)
    Q_PROPERTY(bool error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(
        QString runnningMessage READ runnningMessage WRITE setRunnningMessage NOTIFY runnningMessageChanged)
    Q_PROPERTY(
        QString successMessage READ successMessage WRITE setSuccessMessage NOTIFY successMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(
        bool isErrorretriable READ isErrorretriable WRITE updateErrorRetriable NOTIFY isErrorretriableChanged)
    Q_PROPERTY(QString recoveryLink READ recoveryLink WRITE setRecoveryLink NOTIFY recoveryLinkChanged)
    Q_PROPERTY(bool isLinkCopied READ isLinkCopied WRITE updateLinkCopied NOTIFY isLinkCopiedChanged)
    Q_PROPERTY(bool isAuthRequired READ isAuthRequired WRITE setIsAuthRequired NOTIFY isAuthRequiredChanged)

public:
    RecoveryOperationWorker(QObject* source, QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    bool showWarningMessage() const { return m_showWarningMessage; }
    QString warningMessage() const { return m_warningMessage; }
    QString confirmButtonText() const { return m_confirmButtonText; }
    QString cancelButtonText() const { return m_cancelButtonText; }
    bool running() const { return m_running; }
    bool success() const { return m_success; }
    bool error() const { return m_error; }
    QString runnningMessage() const { return m_runnningMessage; }
    QString successMessage() const { return m_successMessage; }
    QString errorMessage() const { return m_errorMessage; }
    bool isErrorretriable() const { return m_isErrorretriable; }
    QString recoveryLink() const { return m_recoveryLink; }
    bool isLinkCopied() const { return m_isLinkCopied; }
    bool isAuthRequired() const { return m_isAuthRequired; }

    void setTitle(const QString& value);
    void setMessage(const QString& value);
    void setShowWarningMessage(bool value);
    void setWarningMessage(const QString& value);
    void setConfirmButtonText(const QString& value);
    void setCancelButtonText(const QString& value);
    void setRunning(bool value);
    void setSuccess(bool value);
    void setError(bool value);
    void setRunnningMessage(const QString& value);
    void setSuccessMessage(const QString& value);
    void setErrorMessage(const QString& value);
    void updateErrorRetriable(bool value);
    void setRecoveryLink(const QString& value);
    void updateLinkCopied(bool value);

    Q_INVOKABLE void confirmButtonAction();
    Q_INVOKABLE void cancelButtonAction();
    Q_INVOKABLE void copyRecoveryLinkToClipboard();

    // The operation of the last link (empty before one came or when it
    // could not be read).
    QJsonObject operation() const { return m_operation; }
    static QJsonObject decodeConsoleRequest(const QString& recoveryURI);

public slots:
    void handleRecoveryURI(const QString& recoveryURI, bool refreshUI = false);
    void handleBackgroundThreadResult(const QJsonObject& resultObject);
    void setIsAuthRequired(bool value);

signals:
    void titleChanged();
    void messageChanged();
    void showWarningMessageChanged();
    void warningMessageChanged();
    void confirmButtonTextChanged();
    void cancelButtonTextChanged();
    void runningChanged();
    void successChanged();
    void errorChanged();
    void runnningMessageChanged();
    void successMessageChanged();
    void errorMessageChanged();
    void isErrorretriableChanged();
    void recoveryLinkChanged();
    void isLinkCopiedChanged();
    void isAuthRequiredChanged();
    void refreshUI();

private:
    void resetState();
    void showNotice(const QString& message, const QString& title);
    void prepareDialog(const QString& action);
    QString keyMismatchText() const;

    QObject* m_source;
    QJsonObject m_operation;
    QString m_title;
    QString m_message;
    bool m_showWarningMessage = false;
    QString m_warningMessage;
    QString m_confirmButtonText;
    QString m_cancelButtonText;
    bool m_running = false;
    bool m_success = false;
    bool m_error = false;
    QString m_runnningMessage;
    QString m_successMessage;
    QString m_errorMessage;
    bool m_isErrorretriable = false;
    QString m_recoveryLink;
    bool m_isLinkCopied = false;
    bool m_isAuthRequired = false;
};

} // namespace Ovelin
