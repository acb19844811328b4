/*
 * Tests updating from the feed rules up to the swap of an installed tree. The rule tests hand
 * fixed input straight to UpdateFeed, while the fixture tests run an Updater against a local
 * Python server and a small install in a temporary directory. The server reports its port and key
 * first, and both go into the options of an Updater, so it has to be up before one is made. A
 * check ends with the finished signal; after that the tests look at the files on disk and at the
 * paths the server saw.
 */
#include "app/UpdateFeed.h"
#include "app/Updater.h"
#include "platform/Defaults.h"
#include "tests/support/NoNetModule.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

// Missing parent directories are made first. A failed assertion here returns from this helper
// only, so the caller carries on with the test already marked as failed.
void put(const QString& path, const QByteArray& bytes, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the caller.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mode 0755, as for an ordinary installed program.
const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// An installed tree of the given version: bin/mewdrift and its bundle info.
void makeTree(const QString& root, const QString& version, const QByteArray& program)
{
    put(root + "/bin/mewdrift", program, kExec);
    // This entry is the tree's own statement of its version; the mislabelled archive differs from
    // its offer just here.
    put(root + "/share/mewdrift/Info.json",
        QJsonDocument(QJsonObject {{"CFBundleShortVersionString", version}}).toJson());
}

// The callback fills a scratch tree, which is then packed from inside, so the entries start at
// bin/ and share/ and not at a folder named after the archive.
QString makeArchive(const QString& dir, const QString& name, const std::function<void(const QString&)>& fill)
{
    const QString tree = dir + "/trees/" + name;
    fill(tree);
    const QString archive = dir + "/" + name + ".tar.gz";
    QProcess tar;
    tar.start("tar", {"-c", "-z", "-f", archive, "-C", tree, "."});
    tar.waitForFinished();
    return archive;
}

// Runs the server as a child process that writes one JSON object per line: first its port and key,
// later one path per request. The lines are read by a signal handler, so paths() only grows while
// the event loop runs.
class UpdateServer {
public:
    explicit UpdateServer(const QStringList& archives)
    {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        proc_.setArguments(QStringList {testsupport::sourceDir() + "/tests/servers/update_server.py"} + archives);
        // Python's error output goes to the test's own, while standard output stays free for the
        // JSON lines.
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] {
            buffer_ += proc_.readAllStandardOutput();
            int nl;
            // A read can end in the middle of a line or hold several, so complete lines are taken
            // off the front and the rest waits for the next read.
            while ((nl = buffer_.indexOf('\n')) >= 0) {
                const QJsonObject o = QJsonDocument::fromJson(buffer_.left(nl)).object();
                buffer_.remove(0, nl + 1);
                if (o.contains("port")) {
                    key_ = o["key"].toString();
                    port_ = o["port"].toInt();
                } else {
                    paths_.append(o["path"].toString());
                }
            }
        });
        proc_.start();
        // Waiting runs the event loop, which lets the handler above set port_. The constructor
        // returns after ten seconds at the latest, with port_ still 0 if nothing was reported.
        testsupport::waitUntil([this] { return port_ > 0; }, 10000);
    }
    ~UpdateServer()
    {
        proc_.kill();
        // The child is waited for so that proc_ is not destroyed while its process still runs.
        proc_.waitForFinished(3000);
    }
    QString feed(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/feed/%2").arg(port_).arg(path); }
    QString key() const { return key_; }
    const QStringList& paths() const { return paths_; }

private:
    QProcess proc_;
    QByteArray buffer_;
    QString key_;
    int port_ = 0;
    QStringList paths_;
};

} // namespace

TEST(UpdateRules, UpdatesAreOnOnlyForDirectCopiesWithFeedAndKey)
{
    struct Row {
        const char* platform;
        const char* feed;
        const char* key;
        bool on;
    };
    // Feed and key must both be there, and the platform must be linux-direct or absent; each row
    // that is off breaks one of these.
    const Row rows[] = {
        {"", "https://u.example/feed.json", "k", true}, // absent platform: the direct default
        {"linux-direct", "https://u.example/feed.json", "k", true},
        {"mac-direct", "https://u.example/feed.json", "k", false},
        {"debian", "https://u.example/feed.json", "k", false},
        {"linux-direct", "", "k", false},
        {"linux-direct", "https://u.example/feed.json", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UpdateFeed::updatesOn(r.platform, r.feed, r.key), r.on) << r.platform << " " << r.feed << " " << r.key;
}

TEST(UpdateRules, VersionsAddressesAndFeeds)
{
    // Parts compare as numbers and a missing part counts as zero: 1.10.0 beats 1.9.9 because 10 is
    // more than 9.
    EXPECT_EQ(UpdateFeed::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_EQ(UpdateFeed::compareVersions("1.10.0", "1.9.9"), 1);
    EXPECT_EQ(UpdateFeed::compareVersions("0.9", "1"), -1);
    // These expect no result at all, which is different from 0 for equal. Words, empty text and a
    // number too large for 64 bits have no order.
    EXPECT_FALSE(UpdateFeed::compareVersions("1.2-beta", "1.2"));
    EXPECT_FALSE(UpdateFeed::compareVersions("", "1"));
    EXPECT_FALSE(UpdateFeed::compareVersions("99999999999999999999", "1"));
    EXPECT_TRUE(UpdateFeed::isNewer("0.2.0", "0.1.9"));
    // An equal version is not newer, so the same build is not offered again.
    EXPECT_FALSE(UpdateFeed::isNewer("0.1.0", "0.1.0"));
    EXPECT_FALSE(UpdateFeed::isNewer("0.0.9", "0.1.0"));

    EXPECT_TRUE(UpdateFeed::allowedUrl(QUrl("https://updates.example/a.tar.gz")));
    // Plain http passes for the loopback addresses only, which the local test server needs.
    EXPECT_TRUE(UpdateFeed::allowedUrl(QUrl("http://127.0.0.1:8080/feed")));
    EXPECT_TRUE(UpdateFeed::allowedUrl(QUrl("http://[::1]:8080/feed")));
    EXPECT_FALSE(UpdateFeed::allowedUrl(QUrl("http://updates.example/feed")));
    // The whole host counts, not its beginning: this one is an ordinary domain name.
    EXPECT_FALSE(UpdateFeed::allowedUrl(QUrl("http://127.0.0.1.example/feed")));
    EXPECT_FALSE(UpdateFeed::allowedUrl(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(UpdateFeed::allowedUrl(QUrl("ftp://updates.example/a")));

    // 64 bytes is the length of an Ed25519 signature. Parsing looks at form only, so filler bytes
    // will do; verify deals with the content.
    const QByteArray sig = QByteArray(64, 'x').toBase64();
    const auto ok = UpdateFeed::parse(R"({"version":"1.2.3","url":"https://u.example/a.tar.gz","size":10,"signature":")"
        + sig + "\"}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->version, "1.2.3");
    EXPECT_EQ(ok->size, 10);
    // Between the first and last rows one field at a time is spoiled: address, size, version or
    // signature. The size must be a whole, non-negative number within a limit, given as a number
    // and not as text. Even a leading space spoils the signature. The last row is far too long and
    // lacks fields as well.
    const QByteArray bad[] = {
        "[]",
        R"({"version":"1.2.3","url":"http://u.example/a","size":10,"signature":")" + sig + "\"}",
        R"({"version":"1.2.3","url":"https://u.example/a","size":-1,"signature":")" + sig + "\"}",
        R"({"version":"1.2.3","url":"https://u.example/a","size":1.5,"signature":")" + sig + "\"}",
        R"({"version":"1.2.3","url":"https://u.example/a","size":"10","signature":")" + sig + "\"}",
        R"({"version":"1.2.3","url":"https://u.example/a","size":1e12,"signature":")" + sig + "\"}",
        R"({"version":"latest","url":"https://u.example/a","size":10,"signature":")" + sig + "\"}",
        R"({"version":"1.2.3","url":"https://u.example/a","size":10,"signature":"eHh4"})",
        R"({"version":"1.2.3","url":"https://u.example/a","size":10,"signature":" )" + sig + "\"}",
        "{\"version\":\"1\",\"pad\":\"" + QByteArray(70000, 'a') + "\"}",
    };
    for (const QByteArray& json : bad)
        EXPECT_FALSE(UpdateFeed::parse(json)) << json.left(120).constData();
}

TEST(UpdateRules, Ed25519SignaturesVerifyOnlyForTheirKeyAndBytes)
{
    EVP_PKEY* pkey = nullptr;
    // A new key pair is made on each run, so the test needs no stored private key.
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(kctx, &pkey), 1);
    EVP_PKEY_CTX_free(kctx);
    QByteArray pub(32, 0);
    // In and out: the room in the buffer before the call, the bytes written after it. A raw
    // Ed25519 public key has 32.
    size_t len = 32;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(pub.data()), &len), 1);
    const QByteArray data = "the archive";
    QByteArray sig(64, 0);
    size_t sigLen = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest is named, and OpenSSL signs with it in a single
    // call, not piece by piece.
    ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey), 1);
    ASSERT_EQ(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &sigLen,
                  reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())),
        1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);

    EXPECT_TRUE(UpdateFeed::verify(pub, data, sig));
    EXPECT_FALSE(UpdateFeed::verify(pub, data + "!", sig));
    QByteArray flipped = sig;
    // One changed bit in the signature, and below in the key, is enough to fail.
    flipped[5] = char(flipped[5] ^ 1);
    EXPECT_FALSE(UpdateFeed::verify(pub, data, flipped));
    QByteArray otherKey = pub;
    otherKey[0] = char(otherKey[0] ^ 1);
    EXPECT_FALSE(UpdateFeed::verify(otherKey, data, sig));
    // A key one byte short gives false rather than being padded or read past its end.
    EXPECT_FALSE(UpdateFeed::verify(pub.left(31), data, sig));
    EXPECT_EQ(UpdateFeed::decodeKey(QString::fromLatin1(pub.toBase64())), pub);
    EXPECT_FALSE(UpdateFeed::decodeKey("not base64!"));
}

class UpdaterTest : public ::testing::Test {
protected:
    // The order matters: the archives must exist before the server is started with their paths,
    // and the server must run before make asks for its key.
    void SetUp() override
    {
        root = dir.path() + "/install";
        makeTree(root, "0.1.0", "#!/bin/sh\necho old\n");
        const QString good = makeArchive(dir.path(), "good", [](const QString& t) {
            makeTree(t, "9.0.0", "#!/bin/sh\necho new\n");
        });
        const QString linked = makeArchive(dir.path(), "linked", [](const QString& t) {
            makeTree(t, "9.0.0", "#!/bin/sh\necho new\n");
            // The link points outside the tree, while the rest of this archive matches the good
            // one.
            QFile::link("/etc/passwd", t + "/share/mewdrift/escape");
        });
        // Inside, this tree says 8.0.0, but the server is told 9.0.0 below.
        const QString mislabelled = makeArchive(dir.path(), "mislabelled", [](const QString& t) {
            makeTree(t, "8.0.0", "#!/bin/sh\necho new\n");
        });
        // Each argument has the form name=path:version, and the three archives are all given as
        // 9.0.0, newer than the installed 0.1.0.
        server = std::make_unique<UpdateServer>(
            QStringList {"good=" + good + ":9.0.0", "linked=" + linked + ":9.0.0", "mislabelled=" + mislabelled + ":9.0.0"});
        defaults = std::make_unique<Defaults>(dir.path() + "/defaults.json");
    }

    // The options carry a plain pointer to the fixture's defaults, so the Updater must not outlive
    // the fixture.
    std::unique_ptr<Updater> make(const QString& feed)
    {
        Updater::Options o;
        o.platform = "linux-direct";
        o.feedUrl = feed;
        o.publicKey = server->key();
        o.version = "0.1.0";
        o.installRoot = root;
        o.defaults = defaults.get();
        o.installDelayMs = 50;
        // A million milliseconds is nearly 17 minutes, longer than the waits here, so the
        // automatic first check does not mix with the one a test starts.
        o.firstCheckDelayMs = 1000000;
        o.relaunch = false;
        return std::make_unique<Updater>(o);
    }

    // Runs one check to its end; returns the outcome and its detail.
    std::pair<Updater::Outcome, QString> check(const QString& feed)
    {
        auto updater = make(feed);
        EXPECT_TRUE(updater->hasController()) << qPrintable(updater->offReason());
        // The spy is connected before the check starts, so even an early result is caught.
        QSignalSpy spy(updater.get(), &Updater::finished);
        updater->checkNow();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !spy.isEmpty(); }, 15000));
        // The wait above has already recorded a failure by now, so a row that expects Failed
        // cannot pass through a mere timeout.
        if (spy.isEmpty())
            return {Updater::Outcome::Failed, "no outcome"};
        return {spy.first().at(0).value<Updater::Outcome>(), spy.first().at(1).toString()};
    }

    // The old program and the old version must both be in place, and nothing extra may lie beside
    // the tree.
    void expectUntouched()
    {
        EXPECT_EQ(slurp(root + "/bin/mewdrift"), "#!/bin/sh\necho old\n");
        EXPECT_TRUE(slurp(root + "/share/mewdrift/Info.json").contains("0.1.0"));
        // Hidden entries are listed because the names looked for contain .install; the tree itself
        // is called install, without the dot, and does not match.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".install"),
            QStringList {})
            << "left-over staging or archive";
    }

    // Declared first and so destroyed last, after the server has stopped and the defaults are
    // gone.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<Defaults> defaults;
};

TEST_F(UpdaterTest, InstallsASignedNewerBuildInOneSwap)
{
    const auto [outcome, detail] = check(server->feed("good"));
    EXPECT_EQ(outcome, Updater::Outcome::Installed) << qPrintable(detail);
    EXPECT_EQ(slurp(root + "/bin/mewdrift"), "#!/bin/sh\necho new\n");
    // The mode has to survive packing and unpacking, or the new program could not be started.
    EXPECT_TRUE(QFileInfo(root + "/bin/mewdrift").isExecutable());
    EXPECT_TRUE(slurp(root + "/share/mewdrift/Info.json").contains("9.0.0"));
    // The path is the same as before the update; only the files behind it have changed.
    EXPECT_EQ(Updater::relaunchPath(), root + "/bin/mewdrift");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".install"),
        QStringList {});
    // A missing time reads as 0 and fails here, so this also proves that the check was recorded.
    EXPECT_GT(defaults->doubleValue(Updater::kLastCheckKey).value_or(0), 0);
}

TEST_F(UpdaterTest, RefusesEveryForgedOrBrokenOfferAndKeepsTheRunningCopy)
{
    struct Row {
        QString feed;
        Updater::Outcome outcome;
    };
    using O = Updater::Outcome;
    // Refused stands for an offer that breaks a rule, Failed for one that could not be fetched
    // whole, and UpToDate for the version already installed.
    const Row rows[] = {
        {server->feed("good/badsig"), O::Refused},
        {server->feed("good/as/0.0.9"), O::Refused},    // rollback
        {server->feed("good/as/0.1.0"), O::UpToDate},
        {server->feed("good/oversized"), O::Refused},
        {server->feed("good/truncated"), O::Failed},
        {server->feed("redirect/good"), O::Refused},
        {server->feed("linked"), O::Refused},           // a symlink out of the tree
        {server->feed("mislabelled"), O::Refused},      // archive says another version
        {server->feed("absent"), O::Failed},
    };
    // The rows share one install, so the tree is checked after each and a change is reported with
    // the row that made it.
    for (const Row& row : rows) {
        const auto [outcome, detail] = check(row.feed);
        EXPECT_EQ(outcome, row.outcome) << qPrintable(row.feed) << ": " << qPrintable(detail);
        expectUntouched();
    }
    // Entries are compared whole, so /feed/good/badsig does not count. No row asks for /feed/good
    // itself; only following the redirect would.
    EXPECT_FALSE(server->paths().contains("/feed/good")) << "a redirect was followed";
}

TEST_F(UpdaterTest, WithoutTheNetworkModuleTheCheckFails)
{
    NoNetModule noModule;
    const auto [outcome, detail] = check(server->feed("good"));
    EXPECT_EQ(outcome, Updater::Outcome::Failed);
    // The prefix places the failure at fetching the feed, before any archive, and the empty
    // request list below agrees.
    EXPECT_TRUE(detail.startsWith("feed: ")) << qPrintable(detail);
    EXPECT_TRUE(server->paths().isEmpty());
    expectUntouched();
}

TEST_F(UpdaterTest, NoControllerWhereUpdatesCannotBeSafe)
{
    // A plain-http feed off this machine.
    EXPECT_FALSE(make("http://updates.example/feed.json")->hasController());
    // Our own modules under lib/ keep the tree ours; another library does not.
    put(root + "/lib/mewdrift/libmewdrift-audio.so", "x");
    EXPECT_TRUE(make(server->feed("good"))->hasController());
    put(root + "/lib/libother.so", "x");
    EXPECT_FALSE(make(server->feed("good"))->hasController());
    // Removed again so that the next refusal can only come from the extra program in bin/.
    QFile::remove(root + "/lib/libother.so");
    // A shared prefix such as /usr/local: bin/ holds other programs.
    put(root + "/bin/other", "x", kExec);
    auto shared = make(server->feed("good"));
    EXPECT_FALSE(shared->hasController());
    EXPECT_FALSE(shared->automaticallyChecks());
    shared->setAutomaticallyChecks(true); // does nothing without a controller
    shared->checkNow();
    EXPECT_FALSE(shared->busy());
    // Neither the switch nor checkNow led to a request.
    EXPECT_TRUE(server->paths().isEmpty());
}

TEST_F(UpdaterTest, AutomaticFlagsMoveTogetherAndCheckOncePerDay)
{
    auto updater = make(server->feed("good/as/0.1.0"));
    EXPECT_TRUE(updater->automaticallyChecks());
    QSignalSpy changed(updater.get(), &Updater::changed);
    // One switch writes both stored flags, yet changed is emitted once, not once per flag.
    updater->setAutomaticallyChecks(false);
    EXPECT_EQ(defaults->boolValue(Updater::kAutoCheckKey), false);
    EXPECT_EQ(defaults->boolValue(Updater::kAutoDownloadKey), false);
    EXPECT_EQ(changed.size(), 1);
    updater->setAutomaticallyChecks(true);

    // A check a moment ago: the automatic one at start does not run again.
    defaults->setDouble(Updater::kLastCheckKey, double(QDateTime::currentSecsSinceEpoch()));
    // Written out because make puts the first check far off; here it is due at once. The offer
    // equals the installed version, so nothing gets installed.
    Updater::Options o;
    o.platform = "linux-direct";
    o.feedUrl = server->feed("good/as/0.1.0");
    o.publicKey = server->key();
    o.version = "0.1.0";
    o.installRoot = root;
    o.defaults = defaults.get();
    o.firstCheckDelayMs = 0;
    o.relaunch = false;
    Updater recent(o);
    // Keeps the event loop running, so a check that did start would have time to reach the server
    // and be reported.
    QTest::qWait(300);
    EXPECT_TRUE(server->paths().isEmpty());
    // A day later it does.
    defaults->setDouble(Updater::kLastCheckKey, double(QDateTime::currentSecsSinceEpoch() - 25 * 3600));
    // The stored time is now 25 hours old, one hour past the daily limit, and the same options
    // lead to a request.
    Updater dayLater(o);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !server->paths().isEmpty(); }, 5000));
}
