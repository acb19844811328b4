/*
 * Drives one update at a time as a state machine in stage_. checkNow() fetches the feed,
 * feedArrived() compares versions and asks for the archive, archiveArrived() checks size and
 * signature and writes the file, and after a delay install() unpacks and swaps it. Each step
 * starts the next from a signal, and a run finishes in end(), which goes back to Idle and reports
 * the outcome. offer_ and archivePath_ carry the run's data between steps, so a second run must
 * not start before the first has ended; busy() guards that.
 */
#include "Updater.h"

#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/Http.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Set after a successful swap and read by main() through relaunchPath() once the event loop has
// ended.
std::optional<QString> pendingRelaunch;

constexpr int kFeedTimeoutMs = 30000;
constexpr int kArchiveTimeoutMs = 300000;
constexpr qint64 kDaySeconds = 24 * 60 * 60;

// Updates swap the whole installed tree, so they run only where that tree is
// ours alone (bin/ holds just this program, lib/ just our modules), never in a
// shared prefix.
QString rootProblem(const QString& root)
{
    // An empty result means the tree may be swapped; otherwise the text becomes offReason_.
    const QDir dir(root);
    // QDir takes an empty path as the working directory, so emptiness is tested on its own.
    // canonicalPath() gives an empty string for a path that does not exist.
    if (root.isEmpty() || !dir.exists())
        return QStringLiteral("no installed tree");
    // Hidden and System bring in dot files, sockets and broken links too, since a swap would carry
    // off whatever else lies in the tree.
    const QStringList top = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : top) {
        if (name != QLatin1String("bin") && name != QLatin1String("share") && name != QLatin1String("lib"))
            return QStringLiteral("the installed tree is shared with other programs");
    }
    // lib/ may be absent, but if present it must hold exactly one entry. The bin/ test below has
    // no such exception.
    if (top.contains(QLatin1String("lib"))
        && QDir(root + "/lib").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
            != QStringList {QStringLiteral("mewdrift")})
        return QStringLiteral("the installed tree is shared with other programs");
    const QStringList bin = QDir(root + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (bin != QStringList {QStringLiteral("mewdrift")})
        return QStringLiteral("the installed tree is shared with other programs");
    return {};
}

// Only folders and regular files, with the program and its bundle info.
QString unpackedProblem(const QString& dir, const QString& version)
{
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat() looks at the entry itself, so a symbolic link is refused even when it points to
        // a regular file.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            return QStringLiteral("archive holds something other than files and folders");
    }
    const QFileInfo program(dir + "/bin/mewdrift");
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("archive has no program");
    QByteArray info;
    if (SafeFile::read(dir + "/share/mewdrift/Info.json", 64 * 1024, &info) != SafeFile::ReadStatus::Ok)
        return QStringLiteral("archive has no bundle info");
    const QJsonValue v = QJsonDocument::fromJson(info).object().value(QLatin1String("CFBundleShortVersionString"));
    // The signature covers the archive's bytes, not the feed's version text. This comparison ties
    // the two together: a signed 1.2.0 archive offered as 1.3.0 stops here.
    if (v.toString() != version)
        return QStringLiteral("archive's version differs from the feed's");
    return {};
}

} // namespace

Updater& Updater::shared()
{
    // Never deleted, so the reference stays valid until the process ends. The application object
    // must exist before the first call, because applicationDirPath() needs it.
    static Updater* updater = [] {
        const BundleInfo& b = BundleInfo::shared();
        Options o;
        o.platform = b.platform;
        o.feedUrl = b.updateFeed;
        o.publicKey = b.updateKey;
        o.version = version();
        // For a program in /opt/mewdrift/bin this gives /opt/mewdrift. Links are resolved so that
        // the later rename exchanges the real folder and not a link to it.
        o.installRoot = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
        o.defaults = &Defaults::shared();
        return new Updater(o);
    }();
    return *updater;
}

Updater::Updater(Options options, QObject* parent)
    : QObject(parent)
    , opt_(std::move(options))
{
    // Defaults are registered before the early returns, so the keys have a value even on copies
    // that do not update themselves.
    if (opt_.defaults) {
        opt_.defaults->registerDefaults({
            {QString::fromLatin1(kAutoCheckKey), true},
            {QString::fromLatin1(kAutoDownloadKey), true},
        });
    }
    if (!UpdateFeed::updatesOn(opt_.platform, opt_.feedUrl, opt_.publicKey))
        return; // no controller: a packaged copy, or a build without feed or key
    const auto key = UpdateFeed::decodeKey(opt_.publicKey);
    if (!key) {
        offReason_ = QStringLiteral("the built-in update key is not an Ed25519 key");
    } else if (!UpdateFeed::allowedUrl(QUrl(opt_.feedUrl))) {
        offReason_ = QStringLiteral("the update feed is not https");
    } else {
        offReason_ = rootProblem(opt_.installRoot);
    }
    if (!offReason_.isEmpty()) {
        qWarning("Updates are off: %s", qPrintable(offReason_));
        return;
    }
    // Reached only when each check has passed. The other methods take controller_ as proof that
    // key_ and nam_ are set.
    key_ = *key;
    controller_ = true;
    nam_ = new Http::Client(this);
    installTimer_.setSingleShot(true);
    connect(&installTimer_, &QTimer::timeout, this, &Updater::install);
    // Fires hourly, not daily: maybeCheckAutomatically() compares the stored time, so a check
    // falls due within about an hour of the day being over, also across restarts.
    daily_.setInterval(60 * 60 * 1000);
    connect(&daily_, &QTimer::timeout, this, &Updater::maybeCheckAutomatically);
    daily_.start();
    QTimer::singleShot(opt_.firstCheckDelayMs, this, &Updater::maybeCheckAutomatically);
}

Updater::~Updater()
{
    // reply_ is a QPointer and reads as null if the reply has already been deleted.
    if (reply_)
        reply_->abort();
}

QString Updater::version()
{
    const QString v = BundleInfo::shared().version;
    // "dev" is not a dotted number, so compareVersions() finds no order and feedArrived() refuses
    // the offer.
    return v.isEmpty() ? QStringLiteral("dev") : v;
}

std::optional<QString> Updater::relaunchPath()
{
    return pendingRelaunch;
}

bool Updater::automaticallyChecks() const
{
    return controller_ && opt_.defaults && opt_.defaults->boolValue(QString::fromLatin1(kAutoCheckKey)).value_or(false);
}

void Updater::setAutomaticallyChecks(bool on)
{
    if (!controller_ || !opt_.defaults)
        return;
    opt_.defaults->setBool(QString::fromLatin1(kAutoCheckKey), on);
    opt_.defaults->setBool(QString::fromLatin1(kAutoDownloadKey), on);
    emit changed();
}

void Updater::maybeCheckAutomatically()
{
    if (!automaticallyChecks() || busy())
        return;
    // With no stored time, last is 0 and the check is due at once.
    const double last = opt_.defaults->doubleValue(QString::fromLatin1(kLastCheckKey)).value_or(0);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // With last at 1000000, a check is due from 1086400 on, not at 1086399. A clock set back
    // before last also counts as due; otherwise checks would stall until it caught up.
    if (now - last >= kDaySeconds || now < last)
        checkNow();
}

Http::Reply* Updater::get(const QUrl& url, qint64 cap)
{
    Http::Request request;
    request.url = url;
    // The timeout follows stage_, so callers must set the stage before calling get().
    request.transferTimeoutMs = stage_ == Stage::Feed ? kFeedTimeoutMs : kArchiveTimeoutMs;
    Http::Reply* reply = nam_->send(request);
    // Never take in more than was announced.
    auto overCap = [reply, cap](qint64 received) {
        // A reply of exactly cap bytes passes; one byte more aborts it. The property stops a
        // second abort and lets replyProblem() tell this case from a network error.
        if (received > cap && !reply->property("overCap").toBool()) {
            reply->setProperty("overCap", true);
            reply->abort();
        }
    };
    // A declared length over the cap ends the transfer early; the progress signal below covers
    // replies that declare none or send more.
    connect(reply, &Http::Reply::metaDataChanged, reply, [reply, overCap] {
        if (const auto length = reply->contentLength())
            overCap(*length);
    });
    connect(reply, &Http::Reply::downloadProgress, reply, [overCap](qint64 received, qint64) { overCap(received); });
    reply_ = reply;
    return reply;
}

void Updater::checkNow()
{
    if (!controller_ || busy())
        return;
    // Stored before the request goes out, so a failed check also counts and the next automatic one
    // waits a day.
    if (opt_.defaults)
        opt_.defaults->setDouble(QString::fromLatin1(kLastCheckKey), double(QDateTime::currentSecsSinceEpoch()));
    stage_ = Stage::Feed;
    Http::Reply* reply = get(QUrl(opt_.feedUrl), UpdateFeed::kMaxFeedBytes);
    connect(reply, &Http::Reply::finished, this, [this, reply] { feedArrived(reply); });
}

namespace {

// The status decides, not the transport error: a 3xx is a redirect we refuse.
QString replyProblem(Http::Reply* reply, const char* what)
{
    // Tested first, because an aborted reply may already carry status 200 or a transport error
    // that would hide the real reason.
    if (reply->property("overCap").toBool())
        return QStringLiteral("%1 larger than announced").arg(QLatin1String(what));
    // 0 stands for no status at all, in which case just the transport error can explain the
    // failure.
    const int status = reply->status().value_or(0);
    if (status >= 300 && status < 400)
        return QStringLiteral("%1 redirected").arg(QLatin1String(what));
    if (status == 0)
        return QStringLiteral("%1: %2").arg(QLatin1String(what), reply->errorString());
    if (status != 200)
        return QStringLiteral("%1 answered %2").arg(QLatin1String(what)).arg(status);
    // A 200 can still break off midway, so the transport error is looked at even after a good
    // status.
    if (reply->error() != Http::Error::None)
        return QStringLiteral("%1: %2").arg(QLatin1String(what), reply->errorString());
    return {};
}

} // namespace

void Updater::feedArrived(Http::Reply* reply)
{
    // deleteLater() leaves the reply alive until control is back in the event loop, so it can
    // still be read below.
    reply->deleteLater();
    const QString problem = replyProblem(reply, "feed");
    if (!problem.isEmpty()) {
        // Refused means the answer broke a rule, Failed that it could not be fetched properly.
        const bool refused = reply->property("overCap").toBool() || problem.contains(QLatin1String("redirected"));
        end(refused ? Outcome::Refused : Outcome::Failed, problem);
        return;
    }
    QString why;
    offer_ = UpdateFeed::parse(reply->readAll(), &why);
    if (!offer_) {
        end(Outcome::Refused, why);
        return;
    }
    // The order is the offered version against the running one: negative is older, 0 the same. No
    // order at all is refused along with older versions.
    const auto order = UpdateFeed::compareVersions(offer_->version, opt_.version);
    if (!order || *order < 0) {
        end(Outcome::Refused, QStringLiteral("offered %1 is older than %2").arg(offer_->version, opt_.version));
        return;
    }
    if (*order == 0) {
        end(Outcome::UpToDate, opt_.version);
        return;
    }
    // Moved on before get(), which then allows the archive 300 seconds instead of the feed's 30.
    // The announced size becomes the cap.
    stage_ = Stage::Archive;
    Http::Reply* archive = get(offer_->archive, offer_->size);
    connect(archive, &Http::Reply::finished, this, [this, archive] { archiveArrived(archive); });
}

void Updater::archiveArrived(Http::Reply* reply)
{
    reply->deleteLater();
    const QString problem = replyProblem(reply, "archive");
    if (!problem.isEmpty()) {
        const bool refused = reply->property("overCap").toBool() || problem.contains(QLatin1String("redirected"));
        end(refused ? Outcome::Refused : Outcome::Failed, problem);
        return;
    }
    const QByteArray bytes = reply->readAll();
    // The cap stops replies that are too long; this catches those that are too short.
    if (bytes.size() != offer_->size) {
        end(Outcome::Refused, QStringLiteral("archive is %1 bytes, %2 announced").arg(bytes.size()).arg(offer_->size));
        return;
    }
    // Checked on the bytes in memory, before anything is written to disk or handed to tar.
    if (!UpdateFeed::verify(key_, bytes, offer_->signature)) {
        end(Outcome::Refused, QStringLiteral("archive signature does not verify"));
        return;
    }
    const QFileInfo root(opt_.installRoot);
    // For /opt/mewdrift this is /opt/.mewdrift.update.tar.gz, beside the tree and not in it, where
    // rootProblem() would object to it at the next start.
    archivePath_ = root.absolutePath() + QStringLiteral("/.") + root.fileName() + QStringLiteral(".update.tar.gz");
    QString why;
    if (!SafeFile::write(archivePath_, bytes, &why)) {
        end(Outcome::Failed, QStringLiteral("cannot keep the archive: %1").arg(why));
        return;
    }
    // Installed a few seconds after the offer, while the program runs.
    stage_ = Stage::Ready;
    // Stage::Ready keeps busy() true during the delay, so no new check can replace offer_ or
    // archivePath_ before install() uses them.
    installTimer_.start(opt_.installDelayMs);
}

void Updater::install()
{
    stage_ = Stage::Installing;
    const QFileInfo root(opt_.installRoot);
    // Beside the installed tree, because a rename cannot cross file systems.
    const QString staging = root.absolutePath() + QStringLiteral("/.") + root.fileName() + QStringLiteral(".staging");
    // Leftovers of an interrupted install would otherwise mix with the new files.
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) {
        QFile::remove(archivePath_);
        end(Outcome::Failed, QStringLiteral("cannot make %1").arg(staging));
        return;
    }
    auto* tar = new QProcess(this);
    tar->setProgram(QStringLiteral("tar"));
    // The arguments go to tar without a shell, so spaces in paths need no quoting. --no-same-owner
    // gives the files to the running user, and --delay-directory-restore sets folder permissions
    // last, so that a read-only folder can still be filled.
    tar->setArguments({QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), archivePath_,
        QStringLiteral("-C"), staging, QStringLiteral("--no-same-owner"), QStringLiteral("--delay-directory-restore")});
    tar->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(tar, &QProcess::finished, this, [this, tar, staging](int code, QProcess::ExitStatus status) {
        tar->deleteLater();
        // Unpacked or not, the archive has served its purpose, so it is removed ahead of the
        // checks that can return early.
        QFile::remove(archivePath_);
        auto fail = [&](Outcome outcome, const QString& why) {
            QDir(staging).removeRecursively();
            end(outcome, why);
        };
        if (status != QProcess::NormalExit || code != 0) {
            fail(Outcome::Failed, QStringLiteral("the archive does not unpack"));
            return;
        }
        const QString problem = unpackedProblem(staging, offer_->version);
        if (!problem.isEmpty()) {
            fail(Outcome::Refused, problem);
            return;
        }
        // One atomic exchange: the old tree or the new one, never a mix.
        const QByteArray from = QFile::encodeName(staging);
        const QByteArray to = QFile::encodeName(opt_.installRoot);
        // Both paths must exist, and afterwards staging names the old tree. If the call fails, the
        // installed tree is unchanged and fail() removes the new one.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
            fail(Outcome::Failed, QStringLiteral("cannot swap the installed tree: %1").arg(qt_error_string(errno)));
            return;
        }
        QDir(staging).removeRecursively(); // the old tree now
        // Set before quit(), as main() reads it when the loop has ended. unpackedProblem() has
        // already found an executable at this place in the tree.
        pendingRelaunch = opt_.installRoot + QStringLiteral("/bin/mewdrift");
        end(Outcome::Installed, offer_->version);
        if (opt_.relaunch)
            QCoreApplication::quit();
    });
    connect(tar, &QProcess::errorOccurred, this, [this, tar, staging](QProcess::ProcessError error) {
        // QProcess emits finished() for a crash as well, so the handler above deals with that.
        // Only a failed start never gets there and needs its own cleanup.
        if (error != QProcess::FailedToStart)
            return;
        tar->deleteLater();
        QFile::remove(archivePath_);
        QDir(staging).removeRecursively();
        end(Outcome::Failed, QStringLiteral("tar is missing"));
    });
    tar->start();
}

void Updater::end(Outcome outcome, const QString& detail)
{
    // The state is reset before the signals go out, so a slot connected to finished() sees busy()
    // as false and may call checkNow().
    stage_ = Stage::Idle;
    reply_ = nullptr;
    switch (outcome) {
    case Outcome::UpToDate:
        qInfo("Update check: %s is current", qPrintable(detail));
        break;
    case Outcome::Installed:
        qInfo("Update: installed %s", qPrintable(detail));
        break;
    case Outcome::Refused:
        qWarning("Update refused: %s", qPrintable(detail));
        break;
    case Outcome::Failed:
        qWarning("Update failed: %s", qPrintable(detail));
        break;
    }
    emit finished(outcome, detail);
    emit changed();
}
