// The features that use libcrypto, run twice on the same inputs: once with
// the real library and once with a stand-in libcrypto.so.3 that exports none
// of its functions (LAZY_CRYPTO_EXPECT=missing). Without them each feature
// must take its ordinary error path, never crash.
#include "app/UpdateFeed.h"
#include "ask/AskByok.h"
#include "ask/AskClient.h"
#include "friends/FriendBackup.h"
#include "friends/FriendRecords.h"
#include "platform/Crypto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace {

// The environment decides which outcome counts as right, so one binary serves both runs. An unset
// variable or any other value means the real library is expected.
bool expectMissing()
{
    return qEnvironmentVariable("LAZY_CRYPTO_EXPECT") == QLatin1String("missing");
}

const QString kPassword = QStringLiteral("correct horse");

// Sealed by the independent implementation in tests/friends/backup_tool.py.
const QByteArray kBackup = R"({
  "ct": "SkDMKCsbKA9sNBuBTo6d4iIWtCKgOdzBdOamZGWSLy1NSaOTiXCOAD0WIQ4JG27hHav1c3KGqPrug24gGirK/XJ7PeilZu4n0CMD736ngkluuTznZrRhrbvhItyfQ+hkcWvc2atxepG1bK6VEMdYgtowD0wXvmLtuVGNwc1jdUvIh6i8JUygMV7cHyjJWJbKLdBPrkJZ84LYQW6TPK+ZiprRZJJ+ecQtshcyvuA=",
  "iter": 10000,
  "iv": "oKGio6Slpqeoqaqr",
  "kdf": "pbkdf2-sha256",
  "salt": "AAECAwQFBgcICQoLDA0ODw==",
  "v": 1
})";

// Turns the FriendBackupError that open() throws into a return value: nullopt means the file
// opened. `items` is written only on success, and an exception of another type passes through and
// fails the calling test.
std::optional<FriendBackupError> openError(const QByteArray& file, QList<FriendBackup::Item>* items = nullptr)
{
    try {
        const auto opened = FriendBackup::open(file, kPassword);
        if (items)
            *items = opened;
        return std::nullopt;
    } catch (FriendBackupError e) {
        return e;
    }
}

} // namespace

TEST(LazyCryptoTest, TheLibraryLoadedIsTheOneThisRunExpects)
{
    ASSERT_TRUE(crypto().available()) << qPrintable(crypto().errorString());
    EXPECT_EQ(LAZY_FN(crypto(), RAND_bytes) == nullptr, expectMissing());
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_EQ(mapped.contains("/nocrypto/libcrypto.so.3"), expectMissing());
}

TEST(LazyCryptoTest, UpdateSignatures)
{
    // RFC 8032, Ed25519 test 1: the empty message.
    const QByteArray key = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray sig = QByteArray::fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
        "655141438e7a100b");
    // This signature is valid, so a refusal in the missing run comes from the library alone. The
    // next check changes the message and must fail in both runs.
    EXPECT_EQ(UpdateFeed::verify(key, QByteArray(), sig), !expectMissing());
    EXPECT_FALSE(UpdateFeed::verify(key, QByteArray("x"), sig));
}

TEST(LazyCryptoTest, FriendTokensAndBackups)
{
    EXPECT_EQ(FriendTokens::random().has_value(), !expectMissing());

    QList<FriendBackup::Item> items;
    if (expectMissing()) {
        EXPECT_EQ(openError(kBackup), FriendBackupError::wrongPasswordOrCorrupt);
        // The system generator fails first; with a working one, the key derivation does.
        EXPECT_THROW(FriendBackup::seal({}, kPassword), std::runtime_error);
        // A generator that needs no library: it fills the buffer with ones and reports success, so
        // seal() gets past its random bytes and reaches the key derivation.
        const auto ones = [](unsigned char* out, std::size_t n) {
            std::memset(out, 1, n);
            return true;
        };
        EXPECT_THROW(FriendBackup::seal({}, kPassword, ones, FriendBackup::kMinIterations), FriendBackupError);
        return;
    }
    ASSERT_EQ(openError(kBackup, &items), std::nullopt);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].alias, "Tofu");
    EXPECT_EQ(items[0].read, QString(43, QLatin1Char('r')));
    // `items` still holds the one entry from the file above, so finding it empty afterwards shows
    // that a sealed empty list opened and replaced it.
    EXPECT_EQ(openError(FriendBackup::seal({}, kPassword, {}, FriendBackup::kMinIterations), &items), std::nullopt);
    EXPECT_TRUE(items.isEmpty());
}

TEST(LazyCryptoTest, AskOwnKeySealing)
{
    const QString good = "BFFcPW6545a5BNP+yn9U/c0MwemXvzddylFa0KbDtANfRTa+OlDzGPv5pUdZAqIhUCvvDVfgjFOyzApW8X2fk1Q=";
    const QByteArray body
        = QJsonDocument(QJsonObject{{"kid", "k1"}, {"publicKey", good}}).toJson(QJsonDocument::Compact);
    // The status is 200 and the body well formed, so in the missing run only the absent functions
    // can turn this into a failure.
    const auto parsed = AskClient::parseServerKey(200, body);
    const auto eph = AskByok::EphemeralKey::generate();
    const auto nonce = AskByok::randomNonce();
    // A 32-byte scalar, 31 zero bytes and then 7, gives the same key pair on each run, unlike
    // generate().
    const auto fixed = AskByok::EphemeralKey::fromScalar(QByteArray(31, '\0') + '\x07');
    if (expectMissing()) {
        // What the user sees: the relay's key is refused as a server fault.
        ASSERT_TRUE(std::holds_alternative<AskFailure>(parsed));
        EXPECT_EQ(std::get<AskFailure>(parsed).kind, AskFailure::Kind::Server);
        EXPECT_FALSE(eph);
        EXPECT_FALSE(nonce);
        EXPECT_FALSE(fixed);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<AskByok::ServerKey>(parsed));
    ASSERT_TRUE(eph && nonce && fixed);
    EXPECT_EQ(fixed->publicKey().size(), 65);
    const auto sealed = AskByok::seal("sk-test", std::get<AskByok::ServerKey>(parsed), *eph, *nonce);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->kid, "k1");
}
