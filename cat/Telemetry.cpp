/*
 * Queues usage events, mirrors the queue to a JSON file and posts it in batches. start() loads
 * what an earlier run left, and track() appends and saves at once, so saved events outlive the
 * process. A timer calls flush(), which sends the oldest events through sendBatch(); onFinished()
 * then removes them by id and saves again. These steps share the queue, the ids in flight and the
 * current reply. stop() must come before the flush() at quit, because it switches flush() from
 * returning at once to waiting for the answer.
 */
#include "cat/Telemetry.h"

#include "cat/AlbumEntry.h"
#include "cat/CatStore.h"
#include "platform/BundleInfo.h"
#include "platform/Endpoint.h"
#include "platform/Http.h"
#include "platform/SafeFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace {

// The capped queue is a few hundred kilobytes; a larger file is not ours.
constexpr qint64 kMaxQueueFileBytes = 4 * 1024 * 1024;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

Telemetry& Telemetry::shared()
{
    // Built on the first call and never deleted, so no destructor runs during static teardown.
    static Telemetry* telemetry = [] {
        const BundleInfo& bundle = BundleInfo::shared();
        Options o;
        o.filePath = defaultFilePath();
        o.endpoint = endpointFrom(bundle.ingestUrl);
        o.platform = bundle.platform.isEmpty() ? QStringLiteral("mac-direct") : bundle.platform;
        o.appVersion = bundle.version.isEmpty() ? QStringLiteral("dev") : bundle.version;
        return new Telemetry(CatStore::shared(), std::move(o));
    }();
    return *telemetry;
}

QString Telemetry::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/events.json");
}

std::optional<QUrl> Telemetry::endpointFrom(const QString& text)
{
    // Blank text means no endpoint: flush() then returns before sending, while events still queue
    // up.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    // Plain http only to this machine (the test servers).
    if (scheme == QLatin1String("http")) {
        if (url.host() == QLatin1String("localhost") || isLoopbackHost(url))
            return url;
    }
    return std::nullopt;
}

Telemetry::Telemetry(CatStore& store, Options options, QObject* parent)
    : QObject(parent), store_(store), opt_(std::move(options))
{
    sessionStart_ = opt_.now();
    // One id per object: start() renews the start time but keeps this id.
    sessionId_ = newId();
    QDir().mkpath(QFileInfo(opt_.filePath).absolutePath());
    // Only the interval is set here; ticks begin when start() starts the timer.
    timer_.setInterval(opt_.intervalMs);
    connect(&timer_, &QTimer::timeout, this, &Telemetry::flush);
}

Telemetry::~Telemetry()
{
    if (reply_) {
        // Disconnecting first keeps a finished signal raised by abort() from calling onFinished()
        // on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool Telemetry::enabled() const
{
    return store_.telemetryEnabled();
}

void Telemetry::start()
{
    QByteArray bytes;
    QString why;
    switch (SafeFile::read(opt_.filePath, kMaxQueueFileBytes, &bytes, &why)) {
    case SafeFile::ReadStatus::Ok: {
        // decodeQueue() is all or nothing: one malformed entry gives an empty queue here, and the
        // next successful save overwrites the file.
        QList<Event> loaded = decodeQueue(bytes).value_or(QList<Event>());
        // An entry stored without an id gets one now, since onFinished() can only remove events
        // whose id was sent.
        for (Event& e : loaded)
            if (!e.id)
                e.id = newId();
        queue_ = std::move(loaded);
        break;
    }
    case SafeFile::ReadStatus::CannotRead:
        // Blocks persist() for the rest of this run. Events still queue in memory and can be
        // uploaded.
        fileLocked_ = true;
        qWarning("Telemetry: cannot read %s (%s); events of this run are not kept", qPrintable(opt_.filePath),
                 qPrintable(why));
        break;
    case SafeFile::ReadStatus::Missing:
        break;
    case SafeFile::ReadStatus::NotRegular:
    case SafeFile::ReadStatus::TooLarge:
        // Not a queue we wrote: the next write replaces it.
        qWarning("Telemetry: ignoring %s: %s", qPrintable(opt_.filePath), qPrintable(why));
        break;
    }
    // The session counts from here, not from construction; stop() measures its length from this
    // value.
    sessionStart_ = opt_.now();
    track(QStringLiteral("session_start"));
    timer_.start();
    QTimer::singleShot(opt_.firstFlushMs, this, &Telemetry::flush);
}

void Telemetry::stop()
{
    // Whole seconds, with the rest cut off: 90500 ms gives 90.
    const qint64 seconds = sessionStart_.msecsTo(opt_.now()) / 1000;
    track(QStringLiteral("session_end"), QString::number(seconds));
    persist();
    // From here flush() waits for its answer and onFinished() starts no follow-up upload; one
    // already asked for is dropped.
    stopping_ = true;
    flushWanted_ = false;
}

void Telemetry::track(const QString& name, const std::optional<QString>& value)
{
    if (!enabled())
        return;
    queue_.append(Event{newId(), name, value, opt_.now()});
    // Over the cap the oldest events go: with 2001 queued, the first is dropped. It may be in
    // flight, in which case the later removal by id simply does not find it.
    if (queue_.size() > maxQueue)
        queue_.remove(0, queue_.size() - maxQueue);
    persist();
}

void Telemetry::optOut()
{
    // Deletes the file directly, because persist() does nothing once telemetry is off.
    queue_.clear();
    QFile::remove(opt_.filePath);
}

void Telemetry::persist()
{
    if (!enabled() || fileLocked_)
        return;
    QString why;
    if (!SafeFile::write(opt_.filePath, encodeQueue(queue_), &why)) {
        if (!writeFailing_)
            qWarning("Telemetry: cannot save %s: %s", qPrintable(opt_.filePath), qPrintable(why));
        writeFailing_ = true;
        return;
    }
    writeFailing_ = false;
}

void Telemetry::flush()
{
    // Events are kept from the first launch, but none leaves the computer
    // before the user has answered the first-run question.
    if (!enabled() || !store_.onboardingDone() || !opt_.endpoint || queue_.isEmpty())
        return;
    if (!stopping_) {
        if (isUploading()) {
            flushWanted_ = true; // one upload at a time: this one follows it
            return;
        }
        sendBatch();
        return;
    }

    // At quit: let an upload under way end, then get this batch out and wait for
    // its answer, all within one bound. What is not confirmed stays in the file.
    const QDeadlineTimer deadline(opt_.quitWaitMs);
    if (isUploading() && !waitForUpload(int(deadline.remainingTime())))
        return;
    // The wait ran an event loop, so the user's choice may have changed, and the upload that ended
    // may have emptied the queue.
    if (!enabled() || !store_.onboardingDone() || queue_.isEmpty())
        return;
    sendBatch();
    // Both waits share one deadline: with 3000 ms, an earlier upload that took 2000 ms leaves 1000
    // ms here.
    waitForUpload(int(deadline.remainingTime()));
}

bool Telemetry::waitForUpload(int ms)
{
    if (!isUploading())
        return true;
    if (ms <= 0)
        return false;
    // A nested event loop lets network signals arrive while the caller blocks. The end of the
    // upload or the timeout quits it, whichever comes first. Both connections use the loop as
    // context, so a late timer cannot reach it after it is gone.
    QEventLoop loop;
    connect(this, &Telemetry::uploadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !isUploading();
}

// Callers have checked that an endpoint is set, the queue is not empty and no upload runs. The
// events stay queued until the answer comes, so a failed batch can be sent again.
void Telemetry::sendBatch()
{
    const QList<Event> batch = queue_.mid(0, batchSize);
    // Remembers what was sent, because the queue may grow or lose its oldest entries before the
    // answer.
    inFlightIds_.clear();
    for (const Event& e : batch)
        if (e.id)
            inFlightIds_.insert(*e.id);

    Http::Request req;
    req.url = *opt_.endpoint;
    req.method = Http::Method::Post;
    req.body = body(batch);
    req.headers = {{"Content-Type", "application/json"}};
    req.transferTimeoutMs = opt_.timeoutMs;

    if (!net_)
        net_ = new Http::Client(this);
    Http::Reply* reply = net_->send(req);
    reply_ = reply;
    // Only the status matters: drop the answer's body as it comes.
    connect(reply, &Http::Reply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    connect(reply, &Http::Reply::finished, this, [this, reply] { onFinished(reply); });
}

void Telemetry::onFinished(Http::Reply* reply)
{
    reply->deleteLater();
    // A reply that is no longer the current one must not touch the ids of the upload in flight.
    if (reply != reply_)
        return;
    // No HTTP answer counts as 0, which leaves the batch queued for a later flush().
    const int status = reply->status().value_or(0);
    const QSet<QString> sent = std::exchange(inFlightIds_, {});
    // Cleared before the signal below, so waitForUpload() sees that no upload is running.
    reply_ = nullptr;

    // 400 means the server will never take this batch: drop it like a success.
    if (status == 200 || status == 400) {
        queue_.removeIf([&](const Event& e) { return e.id && sent.contains(*e.id); });
        persist();
    }
    emit uploadFinished(status);

    // One follow-up runs however many flushes were asked for meanwhile, and also after a failed
    // upload.
    if (flushWanted_ && !stopping_) {
        flushWanted_ = false;
        flush();
    }
}

QString Telemetry::internetDate(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The session fields describe the current run, even for events loaded from an earlier one.
QByteArray Telemetry::body(const QList<Event>& batch) const
{
    QJsonArray events;
    for (const Event& e : batch) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), e.id.value_or(newId()));
        o.insert(QStringLiteral("name"), e.name);
        o.insert(QStringLiteral("occurred_at"), internetDate(e.occurredAt));
        if (e.value)
            o.insert(QStringLiteral("value"), *e.value);
        events.append(o);
    }
    QJsonObject o;
    o.insert(QStringLiteral("install_id"), store_.installId());
    o.insert(QStringLiteral("session_id"), sessionId_);
    o.insert(QStringLiteral("session_started_at"), internetDate(sessionStart_));
    o.insert(QStringLiteral("platform"), opt_.platform);
    o.insert(QStringLiteral("app_version"), opt_.appVersion);
    o.insert(QStringLiteral("events"), events);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray Telemetry::encodeQueue(const QList<Event>& events)
{
    QJsonArray a;
    for (const Event& e : events) {
        QJsonObject o;
        if (e.id)
            o.insert(QStringLiteral("id"), *e.id);
        o.insert(QStringLiteral("name"), e.name);
        if (e.value)
            o.insert(QStringLiteral("value"), *e.value);
        // The file keeps the time as a number under occurredAt, while the upload sends text under
        // occurred_at; decodeQueue() relies on the number.
        o.insert(QStringLiteral("occurredAt"), AlbumEntry::toReferenceSeconds(e.occurredAt));
        a.append(o);
    }
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Unparsable data, a root that is not an array or one bad entry gives nothing; an empty array is a
// valid empty queue.
std::optional<QList<Telemetry::Event>> Telemetry::decodeQueue(const QByteArray& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Event> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue at = o.value(QStringLiteral("occurredAt"));
        if (!name.isString() || !at.isDouble())
            return std::nullopt;
        Event e;
        e.name = name.toString();
        e.occurredAt = AlbumEntry::fromReferenceSeconds(at.toDouble());
        // Both fields are optional: missing or null leaves them empty, but another type rejects
        // the whole file.
        for (auto [key, field] : {std::pair{"id", &e.id}, std::pair{"value", &e.value}}) {
            const QJsonValue f = o.value(QLatin1String(key));
            if (f.isUndefined() || f.isNull())
                continue;
            if (!f.isString())
                return std::nullopt;
            *field = f.toString();
        }
        out.append(std::move(e));
    }
    return out;
}
