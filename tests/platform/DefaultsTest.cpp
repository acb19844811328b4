#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("app/defaults.json"); }
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(dir.filePath("app"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(DefaultsTest, ValuesKeepTheirTypeAcrossARestart)
{
    {
        Defaults d(path());
        d.setBool("b", true);
        d.setInt("i", 3);
        d.setInt("big", 9007199254740993LL); // past double precision
        d.setDouble("x", 3.0);
        d.setString("s", "12");
        d.setStringArray("a", {"one", "two"});
        d.setData("raw", QByteArray("{\"k\":[1,2]}\0tail", 16));
        ASSERT_TRUE(d.flush());
    }
    Defaults d(path());
    EXPECT_EQ(d.boolValue("b"), true);
    EXPECT_EQ(d.intValue("i"), 3);
    EXPECT_EQ(d.intValue("big"), 9007199254740993LL);
    EXPECT_EQ(d.doubleValue("x"), 3.0);
    EXPECT_EQ(d.stringValue("s"), QString("12"));
    EXPECT_EQ(d.stringArrayValue("a"), QStringList({"one", "two"}));
    EXPECT_EQ(d.dataValue("raw"), QByteArray("{\"k\":[1,2]}\0tail", 16));

    // A reader expecting another type gets nothing, not a conversion.
    EXPECT_FALSE(d.doubleValue("i"));
    EXPECT_FALSE(d.intValue("x"));
    EXPECT_FALSE(d.intValue("s"));
    EXPECT_FALSE(d.stringValue("raw"));
    EXPECT_FALSE(d.boolValue("i"));
    EXPECT_EQ(d.type("i"), Defaults::Type::Int);
    EXPECT_EQ(d.type("missing"), Defaults::Type::None);
}

TEST_F(DefaultsTest, RegisteredDefaultsAreReadButNeverWritten)
{
    {
        Defaults d(path());
        d.registerDefaults({{"language", "ko"}, {"life", 1}});
        EXPECT_EQ(d.stringValue("language"), QString("ko"));
        EXPECT_EQ(d.intValue("life"), 1);
        EXPECT_FALSE(d.hasStoredValue("language"));
        d.setInt("life", 2);
        EXPECT_EQ(d.intValue("life"), 2);
        d.remove("life");
        EXPECT_EQ(d.intValue("life"), 1); // back to the registered default
        d.setString("other", "x");
        d.flush();
    }
    Defaults d(path());
    EXPECT_EQ(d.storedKeys(), QStringList({"other"}));
    EXPECT_FALSE(d.value("language").isValid());
}

TEST_F(DefaultsTest, EveryAssignmentIsVisibleAndNotifiedAtOnce)
{
    Defaults d(path());
    QSignalSpy spy(&d, &Defaults::changed);
    d.setInt("n", 1);
    d.setInt("n", 1); // an assignment of the same value is still an assignment
    d.remove("n");
    d.remove("n"); // nothing to remove: no notice
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "n");
    // Writes are coalesced: nothing reaches the disk before the flush.
    d.setInt("n", 5);
    EXPECT_FALSE(QFile::exists(path()));
    d.flush();
    EXPECT_TRUE(QFile::exists(path()));
}

TEST_F(DefaultsTest, CoalescedWriteHappensWithinASecond)
{
    Defaults d(path());
    d.setInt("n", 7);
    QEventLoop loop;
    QTimer::singleShot(1300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(Defaults(path()).intValue("n"), 7);
}

TEST_F(DefaultsTest, UnreadableFilesAreMovedAsideNotOverwritten)
{
    const QByteArray cases[] = {"{not json", "[1,2,3]", "{\"version\":99,\"values\":{}}", QByteArray("\xff\xfe\x00", 3)};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        writeFile(bytes);
        QString aside;
        {
            Defaults d(path());
            aside = d.movedAsidePath();
            ASSERT_FALSE(aside.isEmpty());
            EXPECT_TRUE(d.storedKeys().isEmpty());
            d.setInt("fresh", 1);
            d.flush();
        }
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_EQ(Defaults(path()).intValue("fresh"), 1);
        QFile::remove(aside);
    }
}

TEST_F(DefaultsTest, AFileWithOneBadEntryKeepsTheGoodOnesAndACopy)
{
    const QByteArray bytes = R"({"version":1,"values":{
        "good":{"type":"int","value":"4"},
        "bad":{"type":"int","value":"four"}}})";
    writeFile(bytes);
    Defaults d(path());
    EXPECT_EQ(d.intValue("good"), 4);
    EXPECT_FALSE(d.value("bad").isValid());
    ASSERT_FALSE(d.movedAsidePath().isEmpty());
    QFile kept(d.movedAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
}

TEST_F(DefaultsTest, ReadsAnotherApplicationsStore)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    {
        Defaults older(Defaults::fileFor("com.example.older"));
        older.setString("coat", "nero");
    }
    EXPECT_EQ(Defaults::fileFor("com.example.older"), dir.path() + "/com.example.older/defaults.json");
    auto older = Defaults::forApplication("com.example.older");
    EXPECT_EQ(older->stringValue("coat"), QString("nero"));
}

// A writer killed at any moment never leaves a file that fails to load.
TEST_F(DefaultsTest, SurvivesBeingKilledMidWrite)
{
    const QString writer = QCoreApplication::applicationDirPath() + "/platform_defaults_writer";
    ASSERT_TRUE(QFile::exists(writer)) << writer.toStdString();
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int loadedValues = 0;
    const int kRuns = 200;
    for (int run = 0; run < kRuns; ++run) {
        QProcess p;
        p.start(writer, {path()});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(p.waitForReadyRead(5000));
        QThread::usleep(delayUs(rng));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();

        Defaults d(path());
        ASSERT_TRUE(d.movedAsidePath().isEmpty()) << "run " << run;
        if (d.intValue("counter"))
            ++loadedValues;
    }
    std::printf("durability: %d/%d kills left a loadable file (%d with values)\n", kRuns, kRuns, loadedValues);
    // Leftover temporary files from interrupted writes are harmless but must not be mistaken for the store.
    EXPECT_TRUE(QFile::exists(path()));
}

} // namespace
