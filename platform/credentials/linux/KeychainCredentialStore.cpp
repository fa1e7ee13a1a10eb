#include "platform/credentials/linux/KeychainCredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>

namespace Ovelin {

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Starts the job, waits for it and returns its error code; the job deletes itself afterwards.
QKeychain::Error runJob(QKeychain::Job* job, std::string& lastError) {
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->start();
    loop.exec();
    const QKeychain::Error error = job->error();
    lastError = error == QKeychain::NoError ? std::string() : job->errorString().toStdString();
    job->deleteLater();
    return error;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(std::string serviceName)
    : m_service(std::move(serviceName)) {}

std::optional<std::string> KeychainCredentialStore::read(const std::string& key) {
    auto* job = new QKeychain::ReadPasswordJob(toQString(m_service));
    job->setKey(toQString(key));
    if (runJob(job, m_lastError) != QKeychain::NoError)
        return std::nullopt;
    const QByteArray bytes = job->textData().toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool KeychainCredentialStore::write(const std::string& key, const std::string& value) {
    auto* job = new QKeychain::WritePasswordJob(toQString(m_service));
    job->setKey(toQString(key));
    job->setTextData(toQString(value));
    return runJob(job, m_lastError) == QKeychain::NoError;
}

bool KeychainCredentialStore::remove(const std::string& key) {
    auto* job = new QKeychain::DeletePasswordJob(toQString(m_service));
    job->setKey(toQString(key));
    const QKeychain::Error error = runJob(job, m_lastError);
    if (error == QKeychain::EntryNotFound) {
        m_lastError.clear();
        return true;
    }
    return error == QKeychain::NoError;
}

} // namespace Ovelin
