/*
 * Drives Telemetry through recording, storing, uploading and quitting, and checks both ends of the
 * path: the JSON queue file on disk and the requests that reach a test ingest server. The fixture
 * opens the store, marks the first-run question as answered and builds instances whose clock the
 * test controls. An event goes from track into the queue and its file, leaves in a batch with
 * flush, and is removed once the server's answer allows it. Uploads finish asynchronously, so
 * tests wait for the server or for the upload's end before judging the queue. The URL path picks
 * the server's answer, which produces the failures, delays and hangs.
 */
#include "cat/Telemetry.h"
#include "tests/cat/StoreFixture.h"
#include "tests/support/IngestServer.h"
#include "tests/support/NoNetModule.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <set>

#include <sys/stat.h>

namespace {

class TelemetryTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The store is used by the next line and by make(), so it has to be opened first.
        open();
        // The user has answered the first-run question; before that nothing is sent.
        store->setOnboardingDone(true);
        ASSERT_GT(server.port(), 0) << "the ingest server did not start";
    }

    QString queuePath() const { return dir.filePath(QStringLiteral("data/Mewdrift/events.json")); }

    // An empty path leaves the endpoint unset, which gives an instance that records but has
    // nowhere to send.
    std::unique_ptr<Telemetry> make(const QString& path = QStringLiteral("/200"))
    {
        Telemetry::Options o;
        o.filePath = queuePath();
        if (!path.isEmpty())
            o.endpoint = server.url(path);
        o.platform = QStringLiteral("linux-test");
        o.appVersion = QStringLiteral("1.2.3");
        // Short enough that an upload to a hanging path ends well inside the 5000 ms the tests
        // wait.
        o.timeoutMs = 1500;
        // Reads the fixture's clock at each call, so moving clock forward also moves the time of
        // an instance already made. It captures this, so the instance must not outlive the
        // fixture.
        o.now = [this] { return clock; };
        return std::make_unique<Telemetry>(*store, o);
    }

    // The ASSERT only leaves this helper; the calling test goes on after a failed open.
    void writeQueue(const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(queuePath()).absolutePath());
        QFile f(queuePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A file that cannot be opened reads as empty bytes, so fileEvents() gives an empty array for
    // a missing or broken file as well as for an empty queue.
    QByteArray fileBytes() const
    {
        QFile f(queuePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonArray fileEvents() const { return QJsonDocument::fromJson(fileBytes()).array(); }

    // A queue file of n events "e0".."e<n-1>", as an earlier run left it.
    void seedQueue(int n)
    {
        QList<Telemetry::Event> events;
        for (int i = 0; i < n; ++i)
            events.append({QStringLiteral("id-%1").arg(i), QStringLiteral("e%1").arg(i), std::nullopt, clock});
        writeQueue(Telemetry::encodeQueue(events));
    }

    // Tracks n events "e0".."e<n-1>".
    static void trackMany(Telemetry& t, int n)
    {
        for (int i = 0; i < n; ++i)
            t.track(QStringLiteral("e%1").arg(i));
    }
    static QStringList names(const QList<Telemetry::Event>& q)
    {
        QStringList out;
        for (const auto& e : q)
            out.append(e.name);
        return out;
    }
    // Ids in the order they appear in the body of the request with this index, so a test can
    // compare order as well as content.
    QStringList sentIds(int request) const
    {
        QStringList out;
        for (const QJsonValue& e : server.body(request)["events"].toArray())
            out.append(e["id"].toString());
        return out;
    }
    // Returns true at once when nothing is uploading; it says nothing about whether a request was
    // ever made or how it was answered.
    static bool waitFinished(Telemetry& t, int ms = 5000)
    {
        return testsupport::waitUntil([&] { return !t.isUploading(); }, ms);
    }

    IngestServer server;
    // The 750 ms matter: the queue file keeps the fraction of a second, while the upload body cuts
    // it off.
    QDateTime clock = QDateTime(QDate(2026, 12, 17), QTime(20, 15, 3, 750), Qt::UTC);
};

// Comparing whole key sets makes a test fail on an extra field as well as on a missing one.
std::set<QString> keySet(const QJsonObject& o)
{
    const QStringList keys = o.keys();
    return {keys.begin(), keys.end()};
}

const QRegularExpression kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

TEST_F(TelemetryTest, QueueFileHoldsEventsWithReferenceDateSeconds)
{
    auto t = make();
    t->track("feed");
    clock = clock.addMSecs(1250);
    t->track("annoy", QString("sprawl"));
    const QJsonArray events = fileEvents();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = events[0].toObject();
    // An event without a value has no "value" key at all, rather than a null one.
    EXPECT_EQ(keySet(first), (std::set<QString>{"id", "name", "occurredAt"}));
    EXPECT_TRUE(kUuid.match(first["id"].toString()).hasMatch());
    EXPECT_EQ(first["name"], "feed");
    // The clock has moved on by 1250 ms since the first event, so the same amount is taken off to
    // get its time back.
    EXPECT_EQ(first["occurredAt"].toDouble(), AlbumEntry::toReferenceSeconds(clock.addMSecs(-1250)));
    EXPECT_EQ(first["occurredAt"].toDouble(), 819231303.75); // 2026-12-17T20:15:03.750Z
    EXPECT_EQ(events[1]["value"], "sprawl");
    EXPECT_NE(events[1]["id"], first["id"]);

    // A new process reads the same queue back.
    auto again = make();
    // start() loads the file first and then records its own session_start, so the two stored
    // events keep their places and the total is 3.
    again->start();
    ASSERT_EQ(again->queue().size(), 3);
    EXPECT_EQ(again->queue().at(0), t->queue().at(0));
    EXPECT_EQ(again->queue().at(1), t->queue().at(1));
    EXPECT_EQ(again->queue().at(2).name, "session_start");
}

TEST_F(TelemetryTest, TheQueueIsCappedAtTwoThousand)
{
    seedQueue(2000);
    auto t = make();
    // 2000 stored events and the session_start make 2001, so the oldest, e0, is dropped and e1
    // becomes the head. The next track pushes out e1 in the same way.
    t->start(); // the session's start is one more
    ASSERT_EQ(t->queue().size(), Telemetry::maxQueue);
    EXPECT_EQ(t->queue().first().name, "e1");
    t->track("one more");
    ASSERT_EQ(t->queue().size(), Telemetry::maxQueue);
    EXPECT_EQ(t->queue().first().name, "e2");
    EXPECT_EQ(t->queue().last().name, "one more");
    const QJsonArray file = fileEvents();
    EXPECT_EQ(file.size(), 2000);
    EXPECT_EQ(file[0]["name"], "e2");
}

TEST_F(TelemetryTest, OldFilesWithoutIdsGetIdsAndBrokenFilesStartEmpty)
{
    // Neither event has an id, and the second has an explicit null value, which must read like an
    // absent one. With the session_start that makes three events.
    writeQueue(R"([{"name":"feed","occurredAt":1.5e8},{"name":"pet","value":null,"occurredAt":1.5e8}])");
    auto t = make();
    t->start();
    ASSERT_EQ(t->queue().size(), 3);
    std::set<QString> ids;
    for (const auto& e : t->queue()) {
        ASSERT_TRUE(e.id.has_value());
        EXPECT_TRUE(kUuid.match(*e.id).hasMatch());
        ids.insert(*e.id);
    }
    EXPECT_EQ(ids.size(), 3u);
    // The new ids are written back at start, so the events keep them over the next launch.
    EXPECT_TRUE(fileEvents()[0].toObject().contains("id"));

    // Four kinds of unusable content: no valid JSON, an object where an array is expected, a date
    // given as text, and an id given as a number.
    for (const QByteArray& broken : {QByteArray("{not json"), QByteArray(R"({"name":"feed"})"),
                                     QByteArray(R"([{"name":"feed","occurredAt":"today"}])"),
                                     QByteArray(R"([{"name":"feed","occurredAt":1,"id":5}])")}) {
        writeQueue(broken);
        auto fresh = make();
        fresh->start();
        EXPECT_EQ(names(fresh->queue()), QStringList{"session_start"}) << broken.constData();
        EXPECT_EQ(fileEvents().size(), 1) << "the next write replaces the broken file";
    }
}

// Special files or far dates in the queue file: start-up neither blocks, nor
// reads without end, nor overflows; the queue starts afresh.
TEST_F(TelemetryTest, AQueueFileThatIsNotOneDoesNotHangOrOverflow)
{
    struct Case {
        const char* what;
        // Puts the special file at the given path and reports whether that worked, so a failed
        // setup is not mistaken for a failure of Telemetry.
        std::function<bool(const QString&)> make;
        QStringList queue;
    };
    // Opening a fifo for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end. The first far date is 9223372036854000000 in milliseconds, just under the 64-bit
    // limit of 9223372036854775807; moving it from the 2001 epoch to the 1970 one adds
    // 978307200000 and would pass that limit. Both far-dated events are still kept.
    const Case cases[] = {
        {"fifo", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, {"session_start"}},
        {"link to /dev/zero", [](const QString& p) { return QFile::link("/dev/zero", p); }, {"session_start"}},
        {"far dates",
         [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly)
                 && f.write(R"([{"name":"a","occurredAt":9223372036854000},{"name":"b","occurredAt":-1e300}])") > 0;
         },
         {"a", "b", "session_start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(QFileInfo(queuePath()).absolutePath());
        // The previous case left a regular file here, and neither mkfifo nor a new link can take a
        // path that exists.
        QFile::remove(queuePath());
        ASSERT_TRUE(c.make(queuePath()));
        QElapsedTimer took;
        took.start();
        auto t = make();
        t->start();
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_EQ(names(t->queue()), c.queue);
        // isFile follows links, so it would be false if the link to the device were still in
        // place.
        EXPECT_TRUE(QFileInfo(queuePath()).isFile()) << "replaced by a real queue";
    }
}

// A full disk keeps the queue file as it was instead of leaving it empty.
TEST_F(TelemetryTest, AFailedWriteKeepsTheQueueFile)
{
    seedQueue(100);
    const QByteArray before = fileBytes();
    // The return value tells the failures apart: 1 when the size limit could not be set, 2 when
    // the queue in memory is wrong, 0 when all is well.
    const int code = testsupport::inChild([&] {
        if (!testsupport::limitFileSize(512))
            return 1;
        auto t = make(QString());
        t->start();
        t->track("feed");
        // 100 seeded events, the session_start and "feed": the queue in memory goes on growing
        // although the file can no longer be written.
        return t->queue().size() == 102 ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileBytes(), before);
    // Hidden files are listed too, so a temporary file left over from the failed write would show
    // up.
    EXPECT_EQ(QDir(QFileInfo(queuePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"events.json"});
}

TEST_F(TelemetryTest, UploadBodyIsExact)
{
    auto t = make();
    t->start();
    // Sets the second event apart from the session start: 20:15:03 becomes 20:15:08 in the body.
    clock = clock.addSecs(5);
    t->track("annoy", QString("block_cursor"));
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitFinished(*t));

    const QJsonObject req = server.requests().at(0);
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
    EXPECT_FALSE(req["headers"].toObject().contains("cookie"));
    EXPECT_FALSE(req["headers"].toObject().contains("authorization"));
    const QByteArray raw = req["body"].toString().toUtf8();
    // Parsing and writing the body again gives the same bytes only if it had no extra white space
    // to begin with.
    EXPECT_EQ(raw, QJsonDocument::fromJson(raw).toJson(QJsonDocument::Compact)) << "compact JSON";

    const QJsonObject body = server.body(0);
    EXPECT_EQ(keySet(body),
              (std::set<QString>{"install_id", "session_id", "session_started_at", "platform", "app_version", "events"}));
    EXPECT_EQ(body["install_id"], store->installId());
    EXPECT_EQ(body["session_id"], t->sessionId());
    EXPECT_TRUE(kUuid.match(t->sessionId()).hasMatch());
    // The clock stands at 03.750, so fractions are cut off, not rounded up to 04.
    EXPECT_EQ(body["session_started_at"], "2026-12-17T20:15:03Z");
    EXPECT_EQ(body["platform"], "linux-test");
    EXPECT_EQ(body["app_version"], "1.2.3");
    const QJsonArray events = body["events"].toArray();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject start = events[0].toObject();
    // The upload uses occurred_at, whereas the queue file uses occurredAt; the two formats are
    // separate and must not be mixed up.
    EXPECT_EQ(keySet(start), (std::set<QString>{"id", "name", "occurred_at"}));
    EXPECT_EQ(start["name"], "session_start");
    EXPECT_EQ(start["occurred_at"], "2026-12-17T20:15:03Z");
    const QJsonObject annoy = events[1].toObject();
    EXPECT_EQ(annoy["name"], "annoy");
    EXPECT_EQ(annoy["value"], "block_cursor");
    EXPECT_EQ(annoy["occurred_at"], "2026-12-17T20:15:08Z");
    EXPECT_TRUE(kUuid.match(annoy["id"].toString()).hasMatch());
    EXPECT_TRUE(t->queue().isEmpty());
}

TEST_F(TelemetryTest, ALongQueueDrainsOneBatchPerFlush)
{
    auto t = make();
    trackMany(*t, 450);
    // Taken before the first flush, because sent events leave the queue and their ids could not be
    // compared later.
    const QList<Telemetry::Event> all = t->queue();
    // A batch holds at most 200 events: 450 leaves 250, then 50, and the last flush sends the
    // remaining 50. Waiting after each flush keeps the three uploads from overlapping.
    for (int sizeLeft : {250, 50, 0}) {
        t->flush();
        ASSERT_TRUE(waitFinished(*t));
        EXPECT_EQ(t->queue().size(), sizeLeft);
        EXPECT_EQ(fileEvents().size(), sizeLeft);
    }
    ASSERT_EQ(server.requests().size(), 3);
    QStringList sent;
    for (int i = 0; i < 3; ++i)
        sent += sentIds(i);
    EXPECT_EQ(sentIds(0).size(), 200);
    EXPECT_EQ(sentIds(1).size(), 200);
    EXPECT_EQ(sentIds(2).size(), 50);
    QStringList expected;
    for (const auto& e : all)
        expected.append(*e.id);
    EXPECT_EQ(sent, expected) << "oldest first, each once";

    t->flush(); // an empty queue sends nothing
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 3);
}

// The path selects the server's behaviour; removed says whether the batch is expected to leave the
// queue.
struct StatusCase {
    const char* path;
    bool removed;
};

class TelemetryStatus : public TelemetryTest, public ::testing::WithParamInterface<StatusCase> {};

// A 400 is as final as a 200. Other answers, even 201, a closed connection and a time-out keep the
// three events in memory and on disk for a later flush.
TEST_P(TelemetryStatus, OnlyOkAndBadRequestRemoveTheBatch)
{
    auto t = make(GetParam().path);
    trackMany(*t, 3);
    // wait() only counts signals emitted after it is called, so this relies on flush() returning
    // before uploadFinished is emitted.
    QSignalSpy finished(t.get(), &Telemetry::uploadFinished);
    t->flush();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(t->queue().size(), GetParam().removed ? 0 : 3);
    EXPECT_EQ(fileEvents().size(), GetParam().removed ? 0 : 3);
    // Redirects are not followed (Qt itself may resend once to a closed connection).
    for (const QJsonObject& r : server.requests())
        EXPECT_EQ(r["path"], GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Answers, TelemetryStatus, ::testing::Values(
    StatusCase{"/200", true}, StatusCase{"/400", true}, StatusCase{"/500", false}, StatusCase{"/404", false},
    StatusCase{"/201", false}, StatusCase{"/redirect", false}, StatusCase{"/close", false},
    StatusCase{"/hang", false})); // the hang ends by the transfer time-out

TEST_F(TelemetryTest, WithoutTheNetworkModuleTheBatchIsKept)
{
    // Declared before t, so it is still in place when t is destroyed.
    NoNetModule noModule;
    auto t = make();
    trackMany(*t, 3);
    QSignalSpy finished(t.get(), &Telemetry::uploadFinished);
    t->flush();
    ASSERT_TRUE(finished.wait(2000));
    // The signal carries 0 when there was no HTTP answer at all.
    EXPECT_EQ(finished.first().at(0).toInt(), 0);
    EXPECT_EQ(t->queue().size(), 3);
    EXPECT_EQ(fileEvents().size(), 3);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TelemetryTest, AFailedBatchGoesWithTheNextFlush)
{
    // The server answers the first request with 500 and the second with 200.
    auto t = make("/seq/500,200");
    trackMany(*t, 3);
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitFinished(*t));
    EXPECT_EQ(t->queue().size(), 3);
    t->flush();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(waitFinished(*t));
    EXPECT_TRUE(t->queue().isEmpty());
    // A resent event keeps its id, so the receiver can tell a repeat from a new event.
    EXPECT_EQ(sentIds(0), sentIds(1));
}

TEST_F(TelemetryTest, OffRecordsStoresAndSendsNothing)
{
    writeQueue(R"([{"id":"a","name":"feed","occurredAt":1}])");
    const QByteArray before = fileBytes();
    // Switched off before the instance exists, so start() already has to respect it.
    store->setTelemetryEnabled(false);
    auto t = make();
    t->start(); // reads the file, records no session
    EXPECT_EQ(names(t->queue()), QStringList{"feed"});
    t->track("pet");
    t->stop();
    t->flush();
    QTest::qWait(200);
    EXPECT_EQ(names(t->queue()), QStringList{"feed"});
    // Compared byte for byte: with telemetry off, the file is not even rewritten with equal
    // content.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Telemetry is on by default, but the install id and the events leave the
// computer only once the user has answered the first-run question: not at the
// first scheduled flush, not at quit.
TEST_F(TelemetryTest, NothingIsSentBeforeTheFirstRunQuestionIsAnswered)
{
    // Takes back what SetUp did for the other tests.
    store->setOnboardingDone(false);
    {
        Telemetry::Options o;
        o.filePath = queuePath();
        o.endpoint = server.url("/200");
        o.firstFlushMs = 50;
        o.intervalMs = 100;
        Telemetry t(*store, o);
        t.start();
        t.track("pet");
        // Long enough for the first flush at 50 ms and several periodic ones at 100 ms to fall
        // due.
        QTest::qWait(400);
        t.stop();
        t.flush();
        EXPECT_TRUE(server.requests().isEmpty());
        // Kept, on disk too, for when the user agrees.
        EXPECT_EQ(names(t.queue()), (QStringList{"session_start", "pet", "session_end"}));
        EXPECT_EQ(fileEvents().size(), 3);
    }

    // The instance above was built on *store, so its block ends before the store is opened again.
    open(); // the next launch, the question answered with yes
    store->setOnboardingDone(true);
    auto next = make();
    next->start();
    next->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(waitFinished(*next));
    // The three kept events and the new session_start go out together.
    EXPECT_EQ(server.body(0)["events"].toArray().size(), 4);
}

TEST_F(TelemetryTest, WithoutEndpointEventsAreKeptButNeverSent)
{
    auto t = make(QString());
    trackMany(*t, 2);
    t->flush();
    QTest::qWait(200);
    EXPECT_EQ(t->queue().size(), 2);
    EXPECT_TRUE(server.requests().isEmpty());

    // A usable endpoint is https to any host or plain http to this machine, by name or by IPv4 or
    // IPv6 loopback address. Blank text, text that is no URL and other schemes give no endpoint.
    const std::pair<const char*, bool> urls[] = {
        {"", false}, {"   ", false}, {"not a url", false}, {"ftp://ingest.example/x", false},
        {"http://ingest.example/v1", false},   // plain http off this machine
        {"https://ingest.example/v1", true}, {"http://127.0.0.1:9/x", true},
        {"http://[::1]:9/x", true}, {"http://localhost:9/x", true},
    };
    for (auto [text, usable] : urls)
        EXPECT_EQ(Telemetry::endpointFrom(text).has_value(), usable) << text;
}

TEST_F(TelemetryTest, OptOutEmptiesTheQueueAndDeletesTheFile)
{
    auto t = make();
    trackMany(*t, 5);
    ASSERT_TRUE(QFile::exists(queuePath()));
    // The setting and the queue are separate: turning the setting off stops recording, and
    // optOut() clears what was already recorded.
    store->setTelemetryEnabled(false);
    t->optOut();
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(QFile::exists(queuePath()));
    t->optOut(); // a missing file is no error
}

TEST_F(TelemetryTest, SessionEndCountsWholeSeconds)
{
    auto t = make();
    t->start();
    // 59.9 seconds give "59": the length is cut to whole seconds and stored as text.
    clock = clock.addMSecs(59900);
    t->stop();
    ASSERT_EQ(t->queue().last().name, "session_end");
    EXPECT_EQ(t->queue().last().value, QString("59"));
    EXPECT_EQ(fileEvents().last()["value"], "59");
}

TEST_F(TelemetryTest, StartSchedulesTheFirstAndThePeriodicFlush)
{
    Telemetry::Options o;
    o.filePath = queuePath();
    o.endpoint = server.url("/200");
    o.firstFlushMs = 50;
    o.intervalMs = 400;
    Telemetry t(*store, o);
    t.start();
    ASSERT_TRUE(server.waitForRequests(1, 3000));
    ASSERT_TRUE(waitFinished(t));
    // Only the session_start was there for the first flush. Once that is confirmed and removed,
    // "feed" is alone in the periodic one.
    EXPECT_EQ(server.body(0)["events"].toArray().size(), 1);
    t.track("feed");
    ASSERT_TRUE(server.waitForRequests(2, 3000));
    EXPECT_EQ(server.body(1)["events"][0]["name"], "feed");
}

// Events recorded while an upload is under way stay behind it.
TEST_F(TelemetryTest, EventsRecordedDuringAnUploadStayQueued)
{
    auto t = make("/slow/300/200");
    trackMany(*t, 3);
    t->flush();
    // Once the request has arrived its batch is fixed, so "late" cannot slip into it.
    ASSERT_TRUE(server.waitForRequests(1));
    t->track("late");
    ASSERT_TRUE(waitFinished(*t));
    EXPECT_EQ(names(t->queue()), QStringList{"late"});
}

// The cap drops the head of the queue while its batch is on the way: the answer
// must remove what was sent, not whatever sits at the head by then.
TEST_F(TelemetryTest, TheCapTrimmingDuringAnUploadLosesNothing)
{
    seedQueue(2000);
    auto t = make("/slow/300/200");
    t->start(); // drops e0
    t->flush(); // e1 to e200
    ASSERT_TRUE(server.waitForRequests(1));
    t->track("late"); // drops e1, which is in the batch
    ASSERT_TRUE(waitFinished(*t));
    // After start the queue holds e1 to e1999 and the session_start, 2000 in all. "late" pushes
    // out e1, and the answer then removes the 199 sent events still there, e2 to e200, leaving
    // 1801. Removing 200 from the head by count would also take e201, which was never sent.
    ASSERT_EQ(t->queue().size(), 1801);
    EXPECT_EQ(t->queue().first().name, "e201");
    EXPECT_EQ(t->queue().last().name, "late");
    EXPECT_EQ(fileEvents().size(), 1801);
}

// Opting out and back in while an upload is on the way: the answer to the old
// batch must not take the new events with it.
TEST_F(TelemetryTest, OptingOutAndInDuringAnUploadLosesNothing)
{
    auto t = make("/slow/300/200");
    trackMany(*t, 10);
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    store->setTelemetryEnabled(false);
    // Empties the queue while ten events are on the way. Removing ten from the head on the answer
    // would take new1 and new2 with it.
    t->optOut();
    store->setTelemetryEnabled(true);
    t->track("new1");
    t->track("new2");
    ASSERT_TRUE(waitFinished(*t));
    EXPECT_EQ(names(t->queue()), (QStringList{"new1", "new2"}));
    EXPECT_EQ(fileEvents().size(), 2);
}

// Overlapping flushes: one upload at a time, the second one follows the first,
// and at quit the last batch is out and answered before flush returns.
TEST_F(TelemetryTest, OverlappingFlushesSendEveryEventOnce)
{
    auto t = make("/slow/300/200");
    trackMany(*t, 250);
    t->flush();
    // Made while the first upload runs, this call is not lost: it sends the other 50 events once
    // the first 200 are answered.
    t->flush();
    ASSERT_TRUE(server.waitForRequests(1));
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 1) << "one upload at a time";
    ASSERT_TRUE(server.waitForRequests(2)); // the second flush follows the first
    // Both conditions are needed, since isUploading() alone could be false in the gap between two
    // uploads.
    ASSERT_TRUE(testsupport::waitUntil([&] { return t->queue().isEmpty() && !t->isUploading(); }));

    // Quit while the periodic upload is on the way.
    trackMany(*t, 250);
    t->flush();
    ASSERT_TRUE(server.waitForRequests(3));
    // Adds a session_end to the 50 events outside the running batch, so request 4 carries 51.
    // Calling stop() and then flush() is the order used at quit.
    t->stop();
    t->flush(); // as at quit: returns only when done or out of time
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(t->isUploading());
    ASSERT_TRUE(server.waitForRequests(4));
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 4);

    QStringList all;
    for (int i = 0; i < server.requests().size(); ++i)
        all += sentIds(i);
    // Two rounds of 250 and one session_end.
    EXPECT_EQ(all.size(), 501);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 501) << "no event sent twice";
}

// Quitting gives up after quitWaitMs, here 500; the 5000 ms bound is loose to allow for a slow
// machine. The three events and the session_end remain in the file because no answer confirmed
// them.
TEST_F(TelemetryTest, QuitWaitsOnlyBoundedForAHangingEndpoint)
{
    Telemetry::Options o;
    o.filePath = queuePath();
    o.endpoint = server.url("/hang");
    o.quitWaitMs = 500;
    Telemetry t(*store, o);
    trackMany(t, 3);
    t.stop();
    QElapsedTimer timer;
    timer.start();
    t.flush();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(server.waitForRequests(1)) << "the request went out";
    EXPECT_EQ(fileEvents().size(), 4) << "unconfirmed events stay for the next launch";
}

} // namespace
