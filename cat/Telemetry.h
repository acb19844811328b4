#pragma once
// Usage statistics: a small queue of events kept in "events.json" in the data
// folder and uploaded in batches to the ingest endpoint of the bundle. Nothing is
// recorded, stored or sent while CatStore::telemetryEnabled is off, and nothing
// is sent before the user has answered the first-run question
// (CatStore::onboardingDone).
//
// Uploaded events are removed by their ids, never by position, and at most one
// upload is in flight: a flush asked for meanwhile runs when the upload ends.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class CatStore;
namespace Http {
class Client;
class Reply;
}

class Telemetry : public QObject {
    Q_OBJECT
public:
    struct Event {
        std::optional<QString> id; // lower-case UUID
        QString name;
        std::optional<QString> value;
        QDateTime occurredAt;

        bool operator==(const Event&) const = default;
    };

    struct Options {
        QString filePath;              // the queue file
        std::optional<QUrl> endpoint;  // none: nothing is ever uploaded
        QString platform;              // "platform" of the upload
        QString appVersion;            // "app_version" of the upload
        int firstFlushMs = 60 * 1000;
        int intervalMs = 15 * 60 * 1000;
        int timeoutMs = 60 * 1000;
        int quitWaitMs = 3000;         // longest wait for the upload at quit
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    static constexpr int maxQueue = 2000;
    static constexpr int batchSize = 200;

    // The application's service on CatStore::shared(), BundleInfo and the data folder.
    static Telemetry& shared();
    static QString defaultFilePath();
    // The ingest URL when it is usable: https, or http to a loopback address.
    static std::optional<QUrl> endpointFrom(const QString& text);

    Telemetry(CatStore& store, Options options, QObject* parent = nullptr);
    ~Telemetry() override;

    // Loads the queue file, begins the session and the upload schedule.
    void start();
    // Records the session's end. The upload that follows at quit waits, within a
    // bound, for its answer.
    void stop();
    // Uploads one batch of up to batchSize events.
    void flush();
    void track(const QString& name, const std::optional<QString>& value = std::nullopt);
    // Empties the queue and deletes the queue file.
    void optOut();

    const QList<Event>& queue() const { return queue_; }
    QString sessionId() const { return sessionId_; }
    QDateTime sessionStart() const { return sessionStart_; }
    bool isUploading() const { return !reply_.isNull(); }

    // The upload body for a batch (compact JSON).
    QByteArray body(const QList<Event>& batch) const;
    // The queue file's content for a list of events, and back.
    static QByteArray encodeQueue(const QList<Event>& events);
    static std::optional<QList<Event>> decodeQueue(const QByteArray& data);
    // "2026-12-17T20:15:03Z": UTC, whole seconds.
    static QString internetDate(const QDateTime& t);

signals:
    // An upload ended: the HTTP status, or 0 without an HTTP answer.
    void uploadFinished(int status);

private:
    bool enabled() const;
    void persist();
    void sendBatch();
    void onFinished(Http::Reply* reply);
    bool waitForUpload(int ms);

    CatStore& store_;
    Options opt_;
    QList<Event> queue_;
    QTimer timer_;
    QDateTime sessionStart_;
    QString sessionId_;
    Http::Client* net_ = nullptr;
    QPointer<Http::Reply> reply_;
    QSet<QString> inFlightIds_;
    bool flushWanted_ = false;
    bool stopping_ = false;
    bool fileLocked_ = false;  // a queue file we may not read is never replaced
    bool writeFailing_ = false; // warned once until a write succeeds again
};
