/*
 * Checks the password-protected backup of the friends list at two levels: FriendBackup::seal() and
 * open() by themselves, then FriendStore::importBackup() on top of them. Key derivation is
 * compared with known answers, and whole files with a Python script that handles the same form,
 * using a pinned salt and nonce so that ciphertexts can be compared byte for byte. A table of
 * damaged or foreign files checks which FriendBackupError each one gives. The import tests seal
 * lists in memory and feed them to a store whose transport fails the test when called.
 */
#include "friends/FriendBackup.h"
#include "friends/FriendStore.h"
#include "platform/Defaults.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <stdexcept>

namespace {

const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kNonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
const QString kPassword = QStringLiteral("correct horse");

// Hands out the salt, then the nonce.
RandomSource fixedRandom()
{
    // The count sits behind a shared_ptr so that copies of the lambda go on from the same number.
    auto calls = std::make_shared<int>(0);
    return [calls](unsigned char* out, std::size_t n) {
        const QByteArray& src = (*calls)++ == 0 ? kSalt : kNonce;
        // The salt has 16 bytes and the nonce 12, so a request in the wrong order or size fails
        // here instead of reading past the end of src. One source serves one seal(): used again,
        // it would offer the nonce where the salt is wanted.
        if (std::size_t(src.size()) != n)
            return false;
        std::memcpy(out, src.constData(), n);
        return true;
    };
}

// 43 characters, the length of a real token. Different letters give different tokens, so one
// letter can stand for a token throughout these tests.
QString token(char c) { return QString(43, QLatin1Char(c)); }

Friend friendOf(const QString& alias, char read, char send, qint64 ms = 1700000000123)
{
    return Friend{newFriendId(), alias, token(read), token(send), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)};
}

// The independent implementation (python3-cryptography).
QByteArray tool(const QStringList& args, const QByteArray& input, int* exitCode = nullptr)
{
    QProcess p;
    p.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
    p.setArguments(QStringList{testsupport::sourceDir() + QStringLiteral("/tests/friends/backup_tool.py")} + args);
    // The script's error output goes to the test's own stderr, which leaves stdout with nothing
    // but the bytes that the callers parse.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    p.write(input);
    // Closing stdin marks the end of the input; a script that reads to the end would otherwise
    // wait until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// Turns the exception into a value that can be compared. When open() succeeds there is no error to
// return, so the recorded failure is what fails the test, even where the caller expects format.
FriendBackupError openError(const QByteArray& data, const QString& password = kPassword)
{
    try {
        FriendBackup::open(data, password);
    } catch (FriendBackupError e) {
        return e;
    }
    ADD_FAILURE() << "opened";
    return FriendBackupError::format;
}

QJsonObject envelopeOf(const QByteArray& file) { return QJsonDocument::fromJson(file).object(); }
QByteArray fileOf(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

TEST(FriendBackupTest, Pbkdf2KnownAnswers)
{
    // 64 bytes take two SHA-256 blocks of 32, so the second half of each answer also checks the
    // block counter.
    EXPECT_EQ(FriendBackup::deriveKey("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(FriendBackup::deriveKey("Password", "NaCl", 80000, 64).toHex(),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(FriendBackupTest, SealsTheFileFormAndOpensItAgain)
{
    // The second date lies before 1970: -5 ms must come back as -5, neither clamped nor read as
    // unsigned.
    const QList<Friend> friends{friendOf(QStringLiteral("나비 🐈"), 'a', 'b', 1700000000123),
                                friendOf(QStringLiteral("Mochi"), 'c', 'd', -5)};
    // Eight characters, most of them several bytes long.
    const QString password = QStringLiteral("고양이🐈🐈고양이");
    const QByteArray file = FriendBackup::seal(friends, password);

    const QList<QByteArray> lines = file.split('\n');
    // The opening brace, six members and the closing brace make 8 pieces; a newline after the last
    // brace would add an empty ninth. The checks below rely on one member per line, in
    // alphabetical order.
    ASSERT_EQ(lines.size(), 8) << file.toStdString();
    EXPECT_TRUE(lines.at(1).trimmed().startsWith("\"ct\""));
    // No iteration count was passed to seal(), so this is its default.
    EXPECT_TRUE(lines.at(2).trimmed().startsWith("\"iter\": 250000"));
    EXPECT_TRUE(lines.at(3).trimmed().startsWith("\"iv\""));
    EXPECT_TRUE(lines.at(4).trimmed().startsWith("\"kdf\": \"pbkdf2-sha256\""));
    EXPECT_TRUE(lines.at(5).trimmed().startsWith("\"salt\""));
    EXPECT_TRUE(lines.at(6).trimmed().startsWith("\"v\": 1"));
    const QJsonObject env = envelopeOf(file);
    EXPECT_EQ(QByteArray::fromBase64(env["salt"].toString().toLatin1()).size(), 16);
    // 16 bytes are five groups of three with one byte left over, which base64 closes with two '='.
    // The padding matters: open() refuses a salt without it.
    EXPECT_TRUE(env["salt"].toString().endsWith("=="));
    EXPECT_EQ(QByteArray::fromBase64(env["iv"].toString().toLatin1()).size(), 12);

    const QList<FriendBackup::Item> items = FriendBackup::open(file, password);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0), (FriendBackup::Item{QStringLiteral("나비 🐈"), token('a'), token('b'), 1700000000123.0}));
    EXPECT_EQ(items.at(1).since, -5.0);

    // A fresh salt and nonce every time.
    EXPECT_NE(envelopeOf(FriendBackup::seal(friends, password, {}, 10000))["salt"],
              envelopeOf(FriendBackup::seal(friends, password, {}, 10000))["salt"]);

    // An empty list is a valid backup too.
    EXPECT_TRUE(FriendBackup::open(FriendBackup::seal({}, password, {}, 10000), password).isEmpty());

    // Seven characters are one too few, as the eight above were accepted. The ADD_FAILURE catches
    // a seal() that returns normally.
    try {
        FriendBackup::seal(friends, QStringLiteral("1234567"));
        ADD_FAILURE() << "sealed with 7 characters";
    } catch (FriendBackupError e) {
        EXPECT_EQ(e, FriendBackupError::weakPassword);
    }
}

TEST(FriendBackupTest, TheIndependentImplementationReadsOursAndWeReadItsFiles)
{
    const QList<Friend> friends{friendOf(QStringLiteral("Nabi"), 'a', 'b', 1700000000123)};
    const QByteArray ours = FriendBackup::seal(friends, kPassword, fixedRandom());
    int code = -1;
    const QByteArray plain = tool({"open", kPassword}, ours, &code);
    ASSERT_EQ(code, 0);
    const QJsonObject p = QJsonDocument::fromJson(plain).object();
    EXPECT_EQ(p["v"].toInt(), 1);
    const QJsonObject item = p["friends"].toArray().at(0).toObject();
    EXPECT_EQ(item["alias"].toString(), "Nabi");
    EXPECT_EQ(item["read"].toString(), token('a'));
    EXPECT_EQ(item["sendTo"].toString(), token('b'));
    EXPECT_EQ(item["since"].toDouble(), 1700000000123.0);

    // Same plaintext, salt and nonce: the same ciphertext, byte for byte.
    const QByteArray theirs = tool({"seal", kPassword, kSalt.toHex(), kNonce.toHex(), "250000"}, plain, &code);
    ASSERT_EQ(code, 0);
    // Only ct is compared, so the two programs are free to lay out the rest of the envelope
    // differently.
    EXPECT_EQ(envelopeOf(theirs)["ct"], envelopeOf(ours)["ct"]);

    // Their file, with a fraction of a millisecond and keys we do not know.
    const QByteArray written = R"({"v":1,"friends":[{"alias":"Tofu","read":")" + token('x').toLatin1()
        + R"(","sendTo":")" + token('y').toLatin1() + R"(","since":1234.75,"extra":true}],"note":"x"})";
    const QByteArray file = tool({"seal", kPassword, kSalt.toHex(), kNonce.toHex(), "10000"}, written, &code);
    ASSERT_EQ(code, 0);
    const QList<FriendBackup::Item> items = FriendBackup::open(file, kPassword);
    ASSERT_EQ(items.size(), 1);
    // The date keeps its fraction because it is held as a double, and the unknown keys are ignored
    // rather than refused.
    EXPECT_EQ(items.at(0), (FriendBackup::Item{"Tofu", token('x'), token('y'), 1234.75}));

    // A well-formed file whose content is of another version.
    const QByteArray v2 = tool({"seal", kPassword, kSalt.toHex(), kNonce.toHex(), "10000"}, R"({"v":2,"friends":[]})");
    // Both envelopes here are sound and the password is right; it is the JSON inside that is
    // refused. The version is therefore checked twice, in the envelope and in the decrypted text.
    EXPECT_EQ(openError(v2), FriendBackupError::format);
    EXPECT_EQ(openError(tool({"seal", kPassword, kSalt.toHex(), kNonce.toHex(), "10000"}, R"({"v":1})")),
              FriendBackupError::format);
}

TEST(FriendBackupTest, FormAndCryptographicFaults)
{
    const QByteArray good = FriendBackup::seal({friendOf("Nabi", 'a', 'b')}, kPassword, fixedRandom(), 10000);
    const QJsonObject env = envelopeOf(good);
    // Builds a copy of the good file with one field replaced, or removed when the value is
    // Undefined. env stays as it is, so no row builds on another.
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = env;
        if (v.isUndefined())
            o.remove(key);
        else
            o[key] = v;
        return fileOf(o);
    };
    // Valid base64 of exactly n bytes, so a row that uses it is judged on its length.
    auto b64 = [](int n) { return QString::fromLatin1(QByteArray(n, 'z').toBase64()); };
    const QByteArray ct = QByteArray::fromBase64(env["ct"].toString().toLatin1());

    // Two kinds of failure are kept apart: format is for a file refused for its shape or limits,
    // wrongPasswordOrCorrupt for one that passes those checks but does not decrypt. 9999 rounds or
    // a 7-byte salt are out of range; 10001 rounds or an 8-byte salt are allowed but derive
    // another key. Spaces after the object are legal JSON, so the padded file is refused for its
    // size alone.
    const struct {
        const char* what;
        QByteArray file;
        FriendBackupError error;
    } rows[] = {
        {"not JSON", "hello", FriendBackupError::format},
        {"another JSON file", R"({"endpoint":"https://x","freeLimit":10})", FriendBackupError::format},
        {"no iv", with("iv", QJsonValue::Undefined), FriendBackupError::format},
        {"v as text", with("v", "1"), FriendBackupError::format},
        {"v 2", with("v", 2), FriendBackupError::format},
        {"other kdf", with("kdf", "PBKDF2-SHA256"), FriendBackupError::format},
        {"iter 9999", with("iter", 9999), FriendBackupError::format},
        {"iter 2000001", with("iter", 2000001), FriendBackupError::format},
        {"iter fraction", with("iter", 10000.5), FriendBackupError::format},
        {"salt 7 bytes", with("salt", b64(7)), FriendBackupError::format},
        {"iv 16 bytes", with("iv", b64(16)), FriendBackupError::format},
        {"ct 16 bytes", with("ct", b64(16)), FriendBackupError::format},
        {"ct not base64", with("ct", "@@@@"), FriendBackupError::format},
        {"salt without padding", with("salt", env["salt"].toString().remove('=')), FriendBackupError::format},
        {"over 1 MiB", good + QByteArray(1024 * 1024, ' '), FriendBackupError::format},
        {"iter changed", with("iter", 10001), FriendBackupError::wrongPasswordOrCorrupt},
        {"salt of 8 bytes", with("salt", b64(8)), FriendBackupError::wrongPasswordOrCorrupt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(openError(row.file), row.error);
    }
    EXPECT_EQ(openError(good, "correct horsE"), FriendBackupError::wrongPasswordOrCorrupt);
    // One changed byte anywhere in the ciphertext or its tag.
    for (qsizetype i : {qsizetype(0), ct.size() / 2, ct.size() - 1}) {
        QByteArray flipped = ct;
        flipped[i] = char(flipped[i] ^ 0x01);
        EXPECT_EQ(openError(with("ct", QString::fromLatin1(flipped.toBase64()))), FriendBackupError::wrongPasswordOrCorrupt)
            << "byte " << i;
    }
    // Both ends of the accepted range open.
    EXPECT_EQ(FriendBackup::open(good, kPassword).size(), 1);
    // 2000000 is one below the refused 2000001, as the 10000 rounds of the good file are one above
    // 9999.
    const QByteArray slow = FriendBackup::seal({}, kPassword, fixedRandom(), 2000000);
    EXPECT_TRUE(FriendBackup::open(slow, kPassword).isEmpty());
}

TEST(FriendBackupTest, SealsAndOpensOffTheMainThread)
{
    const QList<Friend> friends{friendOf("Nabi", 'a', 'b')};
    std::vector<std::thread> workers;
    // Four threads raise this count, hence the atomic. The verdict is read on the main thread
    // after the joins.
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            const QByteArray file = FriendBackup::seal(friends, kPassword, {}, 10000);
            if (FriendBackup::open(file, kPassword).size() == 1)
                ++good;
        });
    // Destroying a std::thread that is still joinable ends the program, and the workers hold
    // references to locals of this test.
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(good.load(), 4);
}

TEST(FriendBackupTest, AFailedRandomGeneratorMakesNoFile)
{
    EXPECT_THROW(FriendBackup::seal({}, kPassword, [](unsigned char*, std::size_t) { return false; }), std::runtime_error);
    // The first call fills the salt and returns true (1 < 2); the second returns false (2 < 2), so
    // the failure comes halfway through.
    int calls = 0;
    EXPECT_THROW(FriendBackup::seal({}, kPassword, [&](unsigned char* out, std::size_t n) {
                     std::memset(out, 1, n);
                     return ++calls < 2; // salt made, nonce not
                 }),
                 std::runtime_error);
}

// The store's import, without a server.
class NoServer final : public FriendsTransport {
public:
    void call(const Params&, QObject*, Done) override { ADD_FAILURE() << "no request expected"; }
};

// Each test has its own directory and defaults file. The store writes through the same Defaults
// object, so a test can inspect or remove a stored key behind its back.
class ImportTest : public ::testing::Test {
protected:
    std::unique_ptr<FriendStore> store(qint64 limit)
    {
        FriendsConfig c;
        c.freeLimit = limit;
        c.aliasMax = 5;
        return std::make_unique<FriendStore>(defaults, c, std::make_shared<NoServer>());
    }
    static QByteArray file(const QList<Friend>& friends)
    {
        // The lowest count that open() accepts, a 25th of the default work.
        return FriendBackup::seal(friends, kPassword, {}, 10000);
    }

    // Must stay above defaults: members are built in this order and destroyed in reverse, so the
    // directory exists first and goes last.
    QTemporaryDir dir;
    Defaults defaults{dir.path() + "/defaults.json"};
};

TEST_F(ImportTest, AddsValidNewFriendsInFileOrderAndCountsTheRest)
{
    auto s = store(10);
    const QList<Friend> mixed{
        friendOf("ok one", 'a', 'b', 1700000000123),
        Friend{"x", "short", QString(31, 'c'), token('d'), {}},
        Friend{"x", "plus", token('e').replace(5, 1, '+'), token('f'), {}},
        Friend{"x", "same", token('g'), token('g'), {}},
        Friend{"x", " \n\t", token('h'), token('i'), {}},
        friendOf("twice", 'a', 'z'),
        friendOf("Long alias", 'j', 'k'),
    };
    // Two are added, "ok one" and "Long alias". "twice" counts as already there because it shares
    // the read token 'a', although its alias and other token differ. Four are invalid: a token of
    // 31 characters, a token with '+', two equal tokens and a blank alias.
    EXPECT_EQ(s->importBackup(file(mixed), kPassword), (FriendStore::ImportResult{2, 1, 0, 4}));
    ASSERT_EQ(s->friends().size(), 2);
    EXPECT_EQ(s->friends().at(0).alias, "ok on");
    EXPECT_EQ(s->friends().at(0).since.toMSecsSinceEpoch(), 1700000000123);
    // The alias is cut to 5 characters after trimming, so it may end in a space.
    EXPECT_EQ(s->friends().at(1).alias, "Long ");
    EXPECT_NE(s->friends().at(0).id, "x");

    // The same file again: every valid item is already there.
    EXPECT_EQ(s->importBackup(file(mixed), kPassword), (FriendStore::ImportResult{0, 3, 0, 4}));
}

TEST_F(ImportTest, StopsAtTheCapAndAFailedOpenChangesNothing)
{
    auto s = store(3);
    s->importBackup(file({friendOf("one", 'a', 'b')}), kPassword);
    QList<Friend> five;
    // The pairs c/d, e/f, g/h, i/j and k/l share no token, so none of the five is a duplicate.
    for (char c : {'c', 'e', 'g', 'i', 'k'})
        five << friendOf(QString(QLatin1Char(c)), c, char(c + 1));
    // One friend is stored and the cap is 3, so the first two of the file fit and the other three
    // are counted as left out.
    EXPECT_EQ(s->importBackup(file(five), kPassword), (FriendStore::ImportResult{2, 0, 3, 0}));
    ASSERT_EQ(s->friends().size(), 3);
    EXPECT_EQ(s->friends().at(1).alias, "c");
    EXPECT_EQ(s->friends().at(2).alias, "e");

    const QList<Friend> before = s->friends();
    // With the stored key gone, a write by the store would bring it back, which makes the check
    // after the failed open meaningful. The list in memory is not touched by this.
    defaults.remove("friends");
    EXPECT_THROW(s->importBackup(file(five), "wrong password"), FriendBackupError);
    EXPECT_EQ(s->friends(), before);
    EXPECT_FALSE(defaults.hasStoredValue("friends"));

    // An empty backup adds nothing and still writes the lists.
    EXPECT_EQ(s->importBackup(file({}), kPassword), (FriendStore::ImportResult{}));
    EXPECT_TRUE(defaults.hasStoredValue("friends"));
}

} // namespace
