#include "platform/x11/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

using Status = SecretStore::Status;

// Runs one job and waits for it with the event loop running, so a prompt of a
// locked keyring can be answered and the program keeps drawing meanwhile (user
// input waits until the job is done). `onDone` reads the job's result.
Status run(QKeychain::Job* job, int waitMs, const std::function<void(QKeychain::Job*)>& onDone = {})
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        job->disconnect(&loop);
        job->deleteLater(); // it may still answer; nobody listens any more
        return Status::Failed;
    }
    const QKeychain::Error e = job->error();
    if (e == QKeychain::NoError && onDone)
        onDone(job);
    job->deleteLater();
    if (e == QKeychain::NoError)
        return Status::Ok;
    if (e == QKeychain::EntryNotFound)
        return Status::NotFound;
    return Status::Failed;
}

} // namespace

Status KeychainSecretStore::read(const QString& service, const QString& account, QString* value)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    return run(job, waitMs_, [value](QKeychain::Job* j) {
        if (value)
            *value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    });
}

Status KeychainSecretStore::write(const QString& service, const QString& account, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(value);
    return run(job, waitMs_);
}

Status KeychainSecretStore::remove(const QString& service, const QString& account)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    return run(job, waitMs_);
}
