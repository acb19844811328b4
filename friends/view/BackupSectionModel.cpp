/*
 * Runs export and restore of the friend list as a small state machine: open picks the mode, run
 * does the work, and success or cancel closes the section again. Sealing and unsealing happen on a
 * pool thread, and their results come back to the main thread as queued calls. job_ links the two:
 * an answer is used only while its number is still the current one, so switching or cancelling
 * abandons a running job without having to stop it.
 */
#include "friends/view/BackupSectionModel.h"

#include "config/L10n.h"
#include "friends/FriendBackup.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

#include <stdexcept>
#include <variant>

namespace {

// The format case shares the final return, which also gives a text for a value outside the enum.
QString backupErrorText(FriendBackupError e)
{
    switch (e) {
    case FriendBackupError::weakPassword:
        return L10n::t("friends.backup.errWeak");
    case FriendBackupError::wrongPasswordOrCorrupt:
        return L10n::t("friends.backup.errWrong");
    case FriendBackupError::format:
        break;
    }
    return L10n::t("friends.backup.errFormat");
}

// What a worker hands back: the result, a backup error, or another failure.
template <class T> using JobResult = std::variant<T, FriendBackupError, std::monostate>;

// Runs `work` on the pool and `then` with its result on `owner`'s thread,
// unless `owner` is gone by then.
template <class T, class Work, class Then> void onWorker(QObject* owner, Work work, Then then)
{
    QPointer<QObject> guard(owner);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), then = std::move(then)]() mutable {
        JobResult<T> result = std::monostate{};
        // Failures become values here because an exception cannot cross from the pool thread to
        // the code that handles the result on the main thread.
        try {
            result = work();
        } catch (const FriendBackupError& e) {
            result = e;
        } catch (const std::exception&) {
            result = std::monostate{};
        }
        // Posted to the application object rather than to owner, which may be destroyed while the
        // worker runs. The guard is tested only on the main thread, where owner lives, so owner
        // cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then = std::move(then), result = std::move(result)]() mutable {
                if (guard)
                    then(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// Zero, the default argument, or a negative count selects FriendBackup::kIterations.
BackupSectionModel::BackupSectionModel(FriendStore& store, FileChooser& chooser, int iterations, QObject* parent)
    : QObject(parent), store_(store), chooser_(chooser),
      iterations_(iterations > 0 ? iterations : FriendBackup::kIterations)
{
}

QString BackupSectionModel::proposedPath()
{
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(kFileName);
}

void BackupSectionModel::open(Mode mode)
{
    job_ = 0; // a running job's answer is dropped
    mode_ = mode;
    password_.clear();
    message_.clear();
    emit changed();
}

void BackupSectionModel::cancel()
{
    job_ = 0;
    mode_.reset();
    password_.clear();
    emit changed();
}

// Numbers are not reused after a cancel. If job 1 is cancelled and job 2 started, the late answer
// of job 1 fails the comparison and is dropped.
quint64 BackupSectionModel::startJob()
{
    job_ = ++counter_;
    emit changed();
    return job_;
}

// Leaves mode and password as they are, so the user can correct the input and try again.
void BackupSectionModel::fail(const QString& message)
{
    job_ = 0;
    message_ = message;
    emit changed();
}

void BackupSectionModel::run()
{
    if (!mode_ || busy())
        return;
    if (*mode_ == Mode::exportFile) {
        const QList<Friend> friends = store_.friends();
        if (friends.isEmpty()) {
            message_ = L10n::t("friends.backup.none");
            emit changed();
            return;
        }
        // The worker gets copies of the list, password and iteration count. It never touches the
        // store or this object, and later typing does not affect a running job.
        const quint64 job = startJob();
        onWorker<QByteArray>(
            this, [friends, password = password_, iterations = iterations_] {
                return FriendBackup::seal(friends, password, {}, iterations);
            },
            [this, job](JobResult<QByteArray> result) {
                if (job != job_)
                    return;
                if (auto* e = std::get_if<FriendBackupError>(&result))
                    return fail(backupErrorText(*e));
                if (!std::holds_alternative<QByteArray>(result))
                    return fail(L10n::t("friends.backup.errWrite"));
                exportSealed(std::get<QByteArray>(result));
            });
        return;
    }

    // The dialog runs its own event loop, in which this object may be destroyed; self must be
    // tested before a member is used again.
    const QPointer<BackupSectionModel> self(this);
    const std::optional<QString> path = chooser_.chooseOpen();
    if (!self || !path)
        return; // closed while the dialog ran, or not confirmed
    QByteArray data;
    // A file that cannot be read, for whatever reason, gets the same message as one with the wrong
    // format.
    if (SafeFile::read(*path, FriendBackup::kMaxFileBytes, &data) != SafeFile::ReadStatus::Ok)
        return fail(L10n::t("friends.backup.errFormat"));
    const quint64 job = startJob();
    onWorker<QList<FriendBackup::Item>>(
        this, [data, password = password_] { return FriendBackup::open(data, password); },
        [this, job](JobResult<QList<FriendBackup::Item>> result) {
            if (job != job_)
                return;
            if (auto* e = std::get_if<FriendBackupError>(&result))
                return fail(backupErrorText(*e));
            if (!std::holds_alternative<QList<FriendBackup::Item>>(result))
                return fail(L10n::t("friends.backup.errFormat"));
            const FriendStore::ImportResult counts =
                store_.importItems(std::get<QList<FriendBackup::Item>>(result));
            // The added count is reported even when it is 0, the others only above 0. With 3
            // added, 2 duplicates and none over the limit, the message has two parts joined by a
            // space.
            QStringList parts{L10n::format(L10n::t("friends.backup.imported"), counts.added)};
            if (counts.duplicates > 0)
                parts << L10n::format(L10n::t("friends.backup.dup"), counts.duplicates);
            if (counts.overLimit > 0)
                parts << L10n::format(L10n::t("friends.backup.full"), counts.overLimit);
            job_ = 0;
            message_ = parts.join(QLatin1Char(' '));
            mode_.reset();
            password_.clear();
            emit changed();
        });
}

void BackupSectionModel::exportSealed(const QByteArray& bytes)
{
    // The dialog is modal; the job stays ours while it is open.
    const QPointer<BackupSectionModel> self(this);
    // job_ stays non-zero during the dialog, so busy() blocks a second run, while open() or
    // cancel() resets it to 0 and the check below notices. self comes first in that check because
    // job_ is unreadable once the object is gone.
    const std::optional<QString> path = chooser_.chooseSave(proposedPath());
    if (!self || job_ == 0)
        return; // the section was switched or closed meanwhile
    // Declining the dialog ends the job but keeps mode and password, so another run seals the list
    // afresh.
    if (!path) {
        job_ = 0;
        emit changed();
        return;
    }
    // Mode 0600 lets only the file's owner read and write the backup.
    if (!SafeFile::write(*path, bytes, nullptr, 0600))
        return fail(L10n::t("friends.backup.errWrite"));
    job_ = 0;
    message_ = L10n::t("friends.backup.saved");
    mode_.reset();
    password_.clear();
    emit changed();
}
