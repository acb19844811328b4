// The provider keys in a real keyring: gnome-keyring's Secret Service inside the
// private X session (scripts/x11-session), and no keyring at all.
#include "ask/AskSettings.h"
#include "ask/KeyStore.h"
#include "platform/Defaults.h"
#include "platform/x11/KeychainSecretStore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using Status = SecretStore::Status;

// Every file the program may write goes under a home of its own, so the key
// can be looked for in all of them.
class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(v, dir.path().toLocal8Bit() + (qstrcmp(v, "HOME") ? QByteArray("/") + v : QByteArray()));
        Defaults::resetShared(dir.filePath("defaults.json"));
    }
    QTemporaryDir dir;
};
PrivateHome* home = static_cast<PrivateHome*>(::testing::AddGlobalTestEnvironment(new PrivateHome));

bool appearsUnder(const QString& root, const QByteArray& needle)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

bool noKeyringWanted()
{
    return qEnvironmentVariableIsSet("MEWDRIFT_NO_KEYRING");
}

} // namespace

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (noKeyringWanted())
            GTEST_SKIP() << "run without a keyring";
        Platform::setSecretStore(std::make_unique<KeychainSecretStore>(20000));
        for (const char* id : {"openai", "anthropic", "gemini"})
            for (const QString& service : {KeyStore::currentService(), KeyStore::olderService()})
                Platform::secretStore().remove(service, id);
    }
    void TearDown() override { Platform::setSecretStore(nullptr); }

    SecretStore& store() { return Platform::secretStore(); }
};

TEST_F(KeyringTest, StoreReadsWritesAndDeletes)
{
    QString value = "untouched";
    EXPECT_EQ(store().read(KeyStore::currentService(), "openai", &value), Status::NotFound);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(store().write(KeyStore::currentService(), "openai", "sk-één-🔑"), Status::Ok);
    EXPECT_EQ(store().read(KeyStore::currentService(), "openai", &value), Status::Ok);
    EXPECT_EQ(value, "sk-één-🔑");
    EXPECT_EQ(store().write(KeyStore::currentService(), "openai", "sk-two"), Status::Ok); // replaces
    EXPECT_EQ(store().read(KeyStore::currentService(), "openai", &value), Status::Ok);
    EXPECT_EQ(value, "sk-two");
    // Services and accounts are kept apart.
    EXPECT_EQ(store().read(KeyStore::olderService(), "openai", &value), Status::NotFound);
    EXPECT_EQ(store().read(KeyStore::currentService(), "gemini", &value), Status::NotFound);
    EXPECT_EQ(store().remove(KeyStore::currentService(), "openai"), Status::Ok);
    EXPECT_EQ(store().read(KeyStore::currentService(), "openai", &value), Status::NotFound);
    EXPECT_NE(store().remove(KeyStore::currentService(), "openai"), Status::Failed); // gone already
}

TEST_F(KeyringTest, SettingsSaveClearAndMoveTheOlderItem)
{
    Defaults defaults(home->dir.filePath("settings.json"));
    AskSettings settings(defaults);
    const QString secret = "sk-live-4f7a0c9e2b1d8f6a3c5e7b9d1f3a5c7e";
    EXPECT_FALSE(settings.hasKey("anthropic"));
    EXPECT_TRUE(settings.saveKey(" " + secret + "\n", "anthropic"));
    EXPECT_TRUE(settings.hasKey("anthropic"));
    EXPECT_EQ(settings.key("anthropic"), secret);
    defaults.flush();
    Defaults::shared().flush();
    EXPECT_FALSE(appearsUnder(home->dir.path(), secret.toUtf8())) << "the key reached a file under the home";

    // Clearing removes it from the keyring for good.
    EXPECT_TRUE(settings.saveKey("  ", "anthropic"));
    EXPECT_FALSE(settings.hasKey("anthropic"));
    EXPECT_EQ(settings.key("anthropic"), std::nullopt);

    // An item left by the older identifier: seen at once, moved by the first read.
    ASSERT_EQ(store().write(KeyStore::olderService(), "gemini", "sk-legacy"), Status::Ok);
    AskSettings fresh(defaults);
    EXPECT_TRUE(fresh.hasKey("gemini"));
    EXPECT_EQ(fresh.key("gemini"), QString("sk-legacy"));
    QString value;
    EXPECT_EQ(store().read(KeyStore::currentService(), "gemini", &value), Status::Ok);
    EXPECT_EQ(value, "sk-legacy");
    EXPECT_EQ(store().read(KeyStore::olderService(), "gemini", &value), Status::NotFound);
    EXPECT_EQ(fresh.key("gemini"), QString("sk-legacy"));

    // Clearing after an older copy came back removes both.
    ASSERT_EQ(store().write(KeyStore::olderService(), "gemini", "sk-legacy"), Status::Ok);
    EXPECT_TRUE(fresh.saveKey("", "gemini"));
    EXPECT_EQ(store().read(KeyStore::olderService(), "gemini", &value), Status::NotFound);
    EXPECT_EQ(fresh.key("gemini"), std::nullopt);
}

// A figure, not a check: run by bench/ask-figures.sh.
TEST_F(KeyringTest, FigureReadAndWrite)
{
    if (!qEnvironmentVariableIsSet("MEWDRIFT_FIGURES"))
        GTEST_SKIP() << "a figure for bench/ask-figures.sh";
    constexpr int rounds = 20;
    std::vector<double> writes, reads;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        ASSERT_EQ(store().write(KeyStore::currentService(), "openai", QString("sk-%1").arg(i)), Status::Ok);
        writes.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        QString v;
        ASSERT_EQ(store().read(KeyStore::currentService(), "openai", &v), Status::Ok);
        reads.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(writes.begin(), writes.end());
    std::sort(reads.begin(), reads.end());
    std::cerr << "keyring write median " << writes[rounds / 2] << " ms, max " << writes.back() << " ms; read median "
              << reads[rounds / 2] << " ms, max " << reads.back() << " ms\n";
}

// Registered a second time with no session bus: every call must fail plainly,
// and nothing may fall back to a file.
TEST(NoKeyring, FailuresAreReported)
{
    if (!noKeyringWanted())
        GTEST_SKIP() << "needs the run without a keyring";
    Platform::setSecretStore(std::make_unique<KeychainSecretStore>(20000));
    Defaults defaults(home->dir.filePath("settings.json"));
    AskSettings settings(defaults);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(settings.saveKey("sk-nowhere-0123456789", "openai"));
    EXPECT_FALSE(settings.hasKey("openai"));
    EXPECT_EQ(settings.key("openai"), std::nullopt);
    QString v;
    EXPECT_EQ(Platform::secretStore().write(KeyStore::currentService(), "openai", "x"), Status::Failed);
    EXPECT_NE(Platform::secretStore().read(KeyStore::currentService(), "openai", &v), Status::Ok);
    EXPECT_LT(t.elapsed(), 15000);
    defaults.flush();
    EXPECT_FALSE(appearsUnder(home->dir.path(), "sk-nowhere-0123456789"));
    Platform::setSecretStore(nullptr);
}
