// The friends subsystem's slow steps: sealing and opening a backup at the
// written and at the highest accepted iteration count, one call to a loopback
// friends server, and one invitation refresh round with the list full.
#include "friends/FriendBackup.h"
#include "friends/FriendStore.h"
#include "platform/Defaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

namespace {

// Sealing and opening run straight through on the calling thread, while the server calls finish
// through callbacks. waitUntil turns each such call into a blocking step by running the event loop
// until the callback sets a flag, so the timed loops cover the whole round trip. A Server must be
// built before anything asks for its endpoint, because the port is known only once the child
// process has printed it. QProcess and the event loop both need the application object that main
// creates first.
const QString kPassword = QStringLiteral("correct horse");

QList<Friend> tenFriends()
{
    QList<Friend> out;
    for (int i = 0; i < 10; ++i)
        out.append(Friend{newFriendId(), QStringLiteral("cat %1").arg(i), *FriendTokens::random(),
                          *FriendTokens::random(), QDateTime::currentDateTimeUtc()});
    return out;
}

void BM_Seal(benchmark::State& state)
{
    const QList<Friend> friends = tenFriends();
    for (auto _ : state)
        benchmark::DoNotOptimize(FriendBackup::seal(friends, kPassword, {}, int(state.range(0))));
}
BENCHMARK(BM_Seal)->Arg(250000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Open(benchmark::State& state)
{
    // Sealed once outside the timed loop, so only opening is measured. The iteration count goes to
    // seal alone; open gets just the file and the password.
    const QByteArray file = FriendBackup::seal(tenFriends(), kPassword, {}, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FriendBackup::open(file, kPassword));
}
BENCHMARK(BM_Open)->Arg(250000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Tests the condition before each round of events and once more at the end, so a result that
// arrives with the last events still counts after the deadline. Returns false if it never came
// true.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The loopback server of tests/servers.
struct Server {
    QProcess proc;
    int port = 0;

    Server()
    {
        proc.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        // The macro has to expand to a string literal, since it is joined to the path at compile
        // time.
        proc.setArguments({QStringLiteral(MEWDRIFT_SOURCE_ROOT "/tests/servers/friends_server.py")});
        // Only the error output is passed through to the console; standard output stays readable
        // here for the port line.
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start();
        waitUntil([this] {
            // Waits for a complete line before parsing, so half a JSON object is never read. A
            // line without a usable port gives 0, and the wait goes on to the next one.
            if (port == 0 && proc.canReadLine())
                port = QJsonDocument::fromJson(proc.readLine()).object().value("port").toInt();
            return port > 0;
        });
    }
    ~Server()
    {
        // Ends the child's standard input and allows it 2 s to exit; the QProcess destructor kills
        // it if it is still running.
        proc.closeWriteChannel();
        proc.waitForFinished(2000);
    }
    QUrl endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)); }
};

void BM_LoopbackCall(benchmark::State& state)
{
    Server server;
    UrlFriendsTransport transport(server.endpoint(), 5);
    QObject context;
    const FriendsTransport::Params fetch{{"action", "fetch"}, {"read", *FriendTokens::random()}};
    for (auto _ : state) {
        bool done = false;
        transport.call(fetch, &context, [&](const FriendsReply&) { done = true; });
        waitUntil([&] { return done; });
    }
}
BENCHMARK(BM_LoopbackCall)->Unit(benchmark::kMillisecond);

void BM_RefreshRoundAtTheLimit(benchmark::State& state)
{
    Server server;
    QTemporaryDir dir;
    Defaults defaults(dir.path() + "/defaults.json");
    FriendsConfig config;
    config.endpoint = server.endpoint().toString().toStdString();
    config.freeLimit = 10;
    config.aliasMax = 20;
    config.timeoutSeconds = 5;
    FriendStore store(defaults, config);
    QObject context;
    // One invitation at a time: each waits for its callback before the next is sent.
    for (int i = 0; i < config.freeLimit; ++i) {
        bool done = false;
        store.createInvite(QStringLiteral("cat %1").arg(i), &context, [&](const auto&) { done = true; });
        waitUntil([&] { return done; });
    }
    // After SkipWithError the timed loop below runs no rounds, so a list with fewer than 10
    // invitations is never reported as a full one.
    if (store.pending().size() != config.freeLimit)
        state.SkipWithError("could not fill the invitation list");
    for (auto _ : state) {
        bool done = false;
        store.refreshPending(QDateTime::currentDateTimeUtc(), &context, [&](const QList<Friend>&) { done = true; });
        waitUntil([&] { return done; });
    }
    state.counters["invitations"] = double(store.pending().size());
}
BENCHMARK(BM_RefreshRoundAtTheLimit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
