/*
 * Checks how an API key is sealed for the relay, from both ends. A stored vector with a fixed
 * ephemeral key and nonce pins the exact output, while freshly made seals are opened by the
 * relay's own Python code, so the two implementations must agree. The remaining tests change the
 * key id of a good seal and offer malformed public keys, which must be refused both by the
 * validity check and by sealing itself.
 */
#include "ask/AskByok.h"
#include "ask/AskClient.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// If the file can't be opened the test is marked failed but goes on with an empty object, whose
// fields read as empty strings.
QJsonObject vector()
{
    QFile f(testsupport::sourceDir() + QStringLiteral("/tests/servers/seal_vector.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The field names must match those of the vector's sealed object, which is compared whole.
QJsonObject toJson(const AskByok::Sealed& s)
{
    return {{"kid", s.kid}, {"epk", s.epk}, {"iv", s.iv}, {"ct", s.ct}};
}

// Opens a sealed key with the relay's own code (tests/servers/relay_server.py).
QJsonObject relayOpen(const QString& serverScalarHex, const QJsonObject& sealed)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
            {testsupport::sourceDir() + QStringLiteral("/tests/servers/relay_server.py"), QStringLiteral("open")});
    p.write(QJsonDocument(QJsonObject{{"serverScalar", serverScalarHex},
                                      {"info", QString::fromLatin1(AskByok::info())},
                                      {"sealed", sealed}})
                .toJson());
    // Ends the script's standard input; a reader waiting for the end of its input would otherwise
    // never finish.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20000));
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

AskByok::ServerKey serverKey(const QJsonObject& v)
{
    return {v["kid"].toString(), QByteArray::fromBase64(v["serverPublicKey"].toString().toLatin1())};
}

} // namespace

TEST(AskSeal, ReproducesTheKnownAnswer)
{
    const QJsonObject v = vector();
    ASSERT_EQ(AskByok::info(), v["info"].toString().toLatin1());
    // A fixed scalar and nonce take the randomness out, so the result can be compared for
    // equality.
    auto eph = AskByok::EphemeralKey::fromScalar(QByteArray::fromHex(v["ephemeralScalar"].toString().toLatin1()));
    ASSERT_TRUE(eph);
    auto sealed = AskByok::seal(v["apiKey"].toString(), serverKey(v), *eph,
                                QByteArray::fromHex(v["nonce"].toString().toLatin1()));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(toJson(*sealed), v["sealed"].toObject());
}

TEST(AskSeal, FreshSealsDifferAndBothOpenOnTheRelay)
{
    const QJsonObject v = vector();
    const QString apiKey = v["apiKey"].toString(); // 40 bytes
    std::vector<AskByok::Sealed> seals;
    for (int i = 0; i < 2; ++i) {
        auto eph = AskByok::EphemeralKey::generate();
        auto nonce = AskByok::randomNonce();
        ASSERT_TRUE(eph && nonce);
        auto s = AskByok::seal(apiKey, serverKey(v), *eph, *nonce);
        ASSERT_TRUE(s);
        seals.push_back(*s);
    }
    EXPECT_NE(seals[0].epk, seals[1].epk);
    EXPECT_NE(seals[0].iv, seals[1].iv);
    EXPECT_NE(seals[0].ct, seals[1].ct);
    for (const auto& s : seals) {
        const QByteArray epk = *AskClient::strictBase64(s.epk);
        // An uncompressed point: the 0x04 prefix, then 32 bytes each for X and Y.
        EXPECT_EQ(epk.size(), 65);
        EXPECT_EQ(quint8(epk[0]), 0x04);
        EXPECT_EQ(AskClient::strictBase64(s.iv)->size(), 12);
        // The 40 bytes of the key plus a 16-byte authentication tag.
        EXPECT_EQ(AskClient::strictBase64(s.ct)->size(), 56);
        EXPECT_EQ(relayOpen(v["serverScalar"].toString(), toJson(s))["opened"].toString(), apiKey);
    }
}

TEST(AskSeal, AnotherKidFailsAuthentication)
{
    const QJsonObject v = vector();
    QJsonObject sealed = v["sealed"].toObject();
    // The untouched seal must open first, so that the failure below can only come from the changed
    // kid.
    EXPECT_EQ(relayOpen(v["serverScalar"].toString(), sealed)["opened"].toString(), v["apiKey"].toString());
    QString kid = sealed["kid"].toString();
    // Works only while the vector's kid doesn't already end in 2; otherwise nothing would change
    // and the seal would still open.
    kid[kid.size() - 1] = QChar(u'2');
    sealed["kid"] = kid;
    EXPECT_EQ(relayOpen(v["serverScalar"].toString(), sealed)["openError"].toString(),
              QStringLiteral("authentication failed"));
}

TEST(AskSeal, RefusesRelayKeysThatAreNotValidPoints)
{
    const QByteArray good = serverKey(vector()).publicKey;
    QByteArray offCurve = good;
    // Flips the lowest bit of Y, so that it no longer fits its X.
    offCurve[64] = char(offCurve[64] ^ 1);
    QByteArray hybrid = good;
    // The prefix agrees with Y's parity (0x06 for even, 0x07 for odd), so only the encoding form
    // is at fault. The compressed key below likewise gets a matching 0x02 or 0x03.
    hybrid[0] = char(0x06 + (quint8(good[64]) & 1));
    QByteArray compressed = good.left(33);
    compressed[0] = char(0x02 + (quint8(good[64]) & 1));
    auto eph = AskByok::EphemeralKey::generate();
    ASSERT_TRUE(eph);
    EXPECT_TRUE(AskByok::isValidPublicKey(good));
    for (const QByteArray& bad : {offCurve, hybrid, compressed, QByteArray(65, '\0'), good.left(64), good + '\0'}) {
        EXPECT_FALSE(AskByok::isValidPublicKey(bad)) << bad.toHex().constData();
        // The ephemeral key and the 12-byte nonce are fine here, leaving the public key as the
        // reason to refuse.
        EXPECT_FALSE(AskByok::seal(QStringLiteral("k"), {QStringLiteral("kid"), bad}, *eph, QByteArray(12, 'n')));
    }
}
