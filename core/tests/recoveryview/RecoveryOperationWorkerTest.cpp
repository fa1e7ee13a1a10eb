#include "recoveryview/RecoveryOperationWorker.h"

#include "support/RecoveryViewTestSupport.h"

#include <QSignalSpy>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

QString link(const json& operation) {
    const QByteArray encoded = QByteArray::fromStdString(operation.dump()).toBase64();
    return QStringLiteral("ovelin://console-request?data=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(encoded)));
}

json operation(const std::string& action, const json& data = json::object(), const std::string& user = "") {
    return {{"action", action}, {"data", data}, {"current_user", user}};
}

template <typename Condition> bool waitUntil(Condition done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

// Stands in for the popup's messaging helper.
class LinkSource : public QObject {
    Q_OBJECT
signals:
    void performRecoveryOperation(QString link, bool refresh);
};

class RecoveryOperationWorkerTest : public ::testing::Test {
protected:
    FakeApplication app;
    LinkSource source;
    RecoveryOperationWorker worker{&source};

    void answer(const json& reply, const std::string& action) {
        worker.handleBackgroundThreadResult(resultOf(reply, action));
    }
};

TEST_F(RecoveryOperationWorkerTest, EachConsoleRequestPreparesItsDialog) {
    struct Case {
        std::string action;
        QString title, message, confirm, cancel, running, success;
    };
    const json data = {{"name", "Ann"},
                       {"email", "ann@acme.test"},
                       {"requested_by", {{"name", "Bob"}, {"email", "bob@acme.test"}}}};
    const Case cases[] = {
        {"setup_first_admin", "Recovery Setup",
         "This will create necessary data on the Ovelin hub which enable you to recover the vault passwords "
         "of the "
         "users in your organization.",
         "Continue", "Cancel", "Enabling...",
         "Password Recovery has been enabled. You are now a Recovery Administrator."},
        {"add_me_in_admin", "Accept Invitation",
         "Would you like to accept the invitation to become a recovery admin?", "Yes", "No", "Processing...",
         "It's all set! The recovery admin invitation has been accepted."},
        {"approve_admin", "Approve Recovery Admin",
         "You will be granting Ann (ann@acme.test) the role of Recovery Administrator, enabling them to "
         "reset users’ "
         "vault passwords.",
         "Approve", "Cancel", "Processing...", "All set! ann@acme.test is now a Recovery Administrator."},
        {"approve_recovery_request", "Approve Recovery Request",
         "Are you sure you want to recover the master password for Bob (bob@acme.test)?", "Yes", "Cancel",
         "Processing...", ""},
        {"something_else", "", "", "Continue", "Cancel", "Processing...", ""},
    };
    for (const Case& c : cases) {
        emit source.performRecoveryOperation(link(operation(c.action, data)), false);
        EXPECT_EQ(worker.title(), c.title) << c.action;
        EXPECT_EQ(worker.message(), c.message) << c.action;
        EXPECT_EQ(worker.confirmButtonText(), c.confirm) << c.action;
        EXPECT_EQ(worker.cancelButtonText(), c.cancel) << c.action;
        EXPECT_EQ(worker.runnningMessage(), c.running) << c.action;
        EXPECT_EQ(worker.successMessage(), c.success) << c.action;
        EXPECT_TRUE(worker.isErrorretriable());
    }
}

TEST_F(RecoveryOperationWorkerTest, PersonalMasterVaultsGetANoticeAndUnreadableLinksSendNothing) {
    app.masterTeam = QStringLiteral("local");
    QSignalSpy refreshes(&worker, &RecoveryOperationWorker::refreshUI);
    worker.handleRecoveryURI(link(operation("setup_first_admin")), true);
    EXPECT_EQ(worker.title(), "Error");
    EXPECT_TRUE(worker.message().startsWith("While setting up Ovelin, you added your personal vault first"));
    EXPECT_EQ(worker.confirmButtonText(), "");
    EXPECT_EQ(worker.cancelButtonText(), "OK");
    EXPECT_EQ(refreshes.count(), 1);

    // The console user is this installation's account: the operation goes on.
    worker.handleRecoveryURI(link(operation("setup_first_admin", json::object(), "admin@acme.test")), false);
    EXPECT_EQ(worker.title(), "Recovery Setup");
    EXPECT_EQ(refreshes.count(), 1);

    app.masterTeam = QStringLiteral("acme");
    for (const QString bad :
         {QStringLiteral("ovelin://console-request"), QStringLiteral("ovelin://console-request?data=%%%"),
          QStringLiteral("ovelin://console-request?data=") +
              QString::fromLatin1(QByteArray("[1,2]").toBase64())}) {
        worker.handleRecoveryURI(bad, false);
        EXPECT_TRUE(worker.operation().isEmpty()) << bad.toStdString();
        EXPECT_EQ(worker.title(), "");
        EXPECT_EQ(worker.confirmButtonText(), "Continue");
        worker.confirmButtonAction();
        EXPECT_FALSE(worker.running());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.takeCommands().empty());
}

TEST_F(RecoveryOperationWorkerTest, ConfirmingSendsTheOperationAndAnApprovalYieldsTheLink) {
    const json data = {{"recovery_uuid", "r-1"},
                       {"requested_by", {{"name", "Bob"}, {"email", "bob@acme.test"}}}};
    app.replies["approve_recovery_request"] = {{"success", true},
                                               {"recovery_link", "ovelin://reset_password?s=abc"},
                                               {"email_matched_in_history", true},
                                               {"matched_email_in_history", "old@acme.test"}};
    worker.handleRecoveryURI(link(operation("approve_recovery_request", data)), false);
    worker.confirmButtonAction();
    EXPECT_TRUE(worker.running());
    ASSERT_TRUE(waitUntil([this] { return !worker.running(); }));
    EXPECT_EQ(
        app.takeCommands(),
        (std::vector<json>{{{"type", "recovery"}, {"action", "approve_recovery_request"}, {"data", data}}}));
    EXPECT_TRUE(worker.success());
    EXPECT_FALSE(worker.error());
    EXPECT_EQ(worker.title(), "Recovery Link Generated");
    EXPECT_EQ(worker.successMessage(), "Please share the link with the requester.");
    EXPECT_EQ(worker.recoveryLink(), "ovelin://reset_password?s=abc");
    EXPECT_TRUE(worker.showWarningMessage());
    EXPECT_EQ(worker.warningMessage(),
              "The email associated with the recovered password is old@acme.test. Please "
              "verify the authenticity of the user making the request.");

    worker.copyRecoveryLinkToClipboard();
    EXPECT_EQ(app.clipboard, "ovelin://reset_password?s=abc");
    EXPECT_TRUE(worker.isLinkCopied());

    // A new link resets the dialog but keeps the copied flag.
    worker.handleRecoveryURI(link(operation("approve_recovery_request", data)), false);
    answer({{"success", true}, {"recovery_link", "L2"}, {"email_matched_in_history", false}},
           "approve_recovery_request");
    EXPECT_FALSE(worker.showWarningMessage());
    EXPECT_EQ(worker.warningMessage(), "");
    EXPECT_TRUE(worker.isLinkCopied());
}

TEST_F(RecoveryOperationWorkerTest, FailuresBecomeTheirTextsOrNotices) {
    struct Case {
        int code;
        bool error;
        QString errorStarts;
        QString title;
        QString message;
    };
    const QString prepared = QStringLiteral("Approve Recovery Admin");
    const Case cases[] = {
        {-1592, true, "There appears to be a mismatch in the registered keys", prepared, ""},
        {-1790, true, "You are not authorized to grant approval for the request.", prepared, ""},
        {-1770, true, "Unable to recover key. The vault key owner does not match", prepared, ""},
        {-1769, true, "Unable to recover key. The vault key owner validation data is missing.", prepared, ""},
        {-1588, true, "There is a conflict in the registered public keys", prepared, ""},
        {-1796, false, "", prepared,
         "Password Recovery has been enabled. You are now a Recovery Administrator."},
        {-1793, false, "", "Recovery Admin Already Exists",
         "Recovery admin role is already assigned to Ann (ann@acme.test). Please select a different user to "
         "add as a "
         "Recovery Admin."},
        {-1797, false, "", prepared, "The recovery feature is currently unavailable in your organization."},
        {-1886, true, "", prepared, "hub:approve_admin:-1886"},
        {5, true, "hub:approve_admin:5", prepared, ""},
    };
    for (const Case& c : cases) {
        worker.handleRecoveryURI(
            link(operation("approve_admin", {{"name", "Ann"}, {"email", "ann@acme.test"}})), false);
        worker.setRunning(true);
        answer({{"success", false}, {"error_code", c.code}}, "approve_admin");
        EXPECT_FALSE(worker.running()) << c.code;
        EXPECT_FALSE(worker.success()) << c.code;
        EXPECT_EQ(worker.error(), c.error) << c.code;
        if (c.errorStarts.isEmpty())
            EXPECT_TRUE(worker.errorMessage().isEmpty()) << c.code;
        else
            EXPECT_TRUE(worker.errorMessage().startsWith(c.errorStarts)) << c.code;
        EXPECT_EQ(worker.title(), c.title) << c.code;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(worker.message(), c.message) << c.code;
            EXPECT_EQ(worker.confirmButtonText(), "") << c.code;
            EXPECT_EQ(worker.cancelButtonText(), "OK") << c.code;
        }
    }
    worker.handleRecoveryURI(link(operation("approve_admin")), false);
    answer({{"success", false}, {"error_code", -1590}}, "approve_admin");
    EXPECT_TRUE(worker.errorMessage().endsWith(
        "<a style=\"color:#2a82f8\" href=\"https://help.example.test/mismatch-hub-keys-learn-more/\">Learn "
        "more</a></html>"));
}

TEST_F(RecoveryOperationWorkerTest, AHubSignInRequestOnlyRaisesTheSignInFlag) {
    worker.handleRecoveryURI(link(operation("setup_first_admin")), false);
    worker.setRunning(true);
    QSignalSpy changes(&worker, &RecoveryOperationWorker::errorMessageChanged);
    answer({{"success", false}, {"error_code", -1884}}, "setup_first_admin");
    EXPECT_TRUE(worker.isAuthRequired());
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.error());
    EXPECT_EQ(changes.count(), 0);
    answer({{"success", true}}, "setup_first_admin");
    EXPECT_FALSE(worker.isAuthRequired());
    EXPECT_TRUE(worker.success());
    EXPECT_EQ(worker.successMessage(),
              "Password Recovery has been enabled. You are now a Recovery Administrator.");

    // Writing a property with its value emits nothing; the two button texts
    // and the error text are separate.
    QSignalSpy cancel(&worker, &RecoveryOperationWorker::cancelButtonTextChanged);
    worker.setCancelButtonText(worker.cancelButtonText());
    EXPECT_EQ(cancel.count(), 0);
    worker.setCancelButtonText("Close");
    EXPECT_EQ(worker.errorMessage(), "");
    worker.cancelButtonAction();
    EXPECT_EQ(worker.cancelButtonText(), "Close");
}

} // namespace

#include "RecoveryOperationWorkerTest.moc"
