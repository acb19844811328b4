#include "platform/Defaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {


QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Warnings seen by the process, for checking that a failure is reported once.
QStringList gWarnings;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        gWarnings << text;
}

// Becomes a user that root's private folders and 0000 files shut out.
bool dropRoot()
{
    return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

class DefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("app/defaults.json"); }
    QStringList folder() const { return QDir(dir.filePath("app")).entryList(QDir::Files | QDir::System | QDir::Hidden); }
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

// A full disk (here: a file size limit, as the kernel reports it the same way)
// never truncates the settings: the old file stays byte for byte, no temporary
// file is left, and the failure is reported once however often it repeats.
TEST_F(DefaultsTest, AFullDiskLeavesTheFileAsItWasAndSaysSoOnce)
{
    {
        Defaults d(path());
        d.setString("installId", "0f9e-keep-me");
        d.setData("album", QByteArray(3000, 'a'));
    }
    const QByteArray before = readAll(path());
    ASSERT_GT(before.size(), 4000);
    const int code = testsupport::inChild([&] {
        if (!testsupport::limitFileSize(4096))
            return 1;
        qInstallMessageHandler(keepWarnings);
        Defaults d(path());
        if (d.stringValue("installId") != QString("0f9e-keep-me"))
            return 2;
        d.setData("album", QByteArray(3100, 'b'));
        if (d.flush())
            return 3;
        d.setInt("more", 1);
        if (d.flush())
            return 4;
        const QStringList saving = gWarnings.filter("cannot save");
        if (saving.size() != 1 || !saving[0].contains("too large", Qt::CaseInsensitive))
            return 5;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(folder(), QStringList{"defaults.json"});
}

// A start that assigns the values it read (the store sets the coat at every
// start) writes nothing: the file is not replaced, not even with the same bytes.
TEST_F(DefaultsTest, NothingIsWrittenWhenNothingChanged)
{
    {
        Defaults d(path());
        d.setString("coat", "nero");
        d.setInt("life", 3);
        d.setDouble("x", 0.5);
        d.setStringArray("a", {"one"});
    }
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    {
        Defaults d(path());
        QSignalSpy changed(&d, &Defaults::changed);
        d.setString("coat", "nero");
        d.setInt("life", 3);
        d.setDouble("x", 0.5);
        d.setStringArray("a", {"one"});
        EXPECT_EQ(changed.count(), 4) << "assignments are still announced";
        EXPECT_TRUE(d.flush());
    }
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A value of another type under the same key is a change.
    {
        Defaults d(path());
        d.setDouble("life", 3.0);
    }
    EXPECT_EQ(Defaults(path()).doubleValue("life"), 3.0);
}

// Special files in place of the settings: start-up does not block or read
// without end, and the thing found is moved aside, not written through.
TEST_F(DefaultsTest, AFifoOrADeviceInPlaceOfTheFileDoesNotHangStartUp)
{
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"link to /dev/zero", [](const QString& p) { return QFile::link("/dev/zero", p); }},
        {"folder", [](const QString& p) { return QDir().mkpath(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.filePath("app")).removeRecursively();
        QDir().mkpath(dir.filePath("app"));
        ASSERT_TRUE(c.make(path()));
        auto opened = std::async(std::launch::async, [&] {
            auto d = std::make_unique<Defaults>(path());
            return std::make_pair(d->readProblem(), d->movedAsidePath());
        });
        if (opened.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << "start-up blocked on a " << c.what;
            std::fflush(nullptr);
            std::_Exit(1); // the blocked thread cannot be joined
        }
        const auto [problem, aside] = opened.get();
        EXPECT_FALSE(problem.isEmpty());
        ASSERT_FALSE(aside.isEmpty());
        struct stat kept{};
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &kept), 0);
        EXPECT_FALSE(S_ISREG(kept.st_mode)) << "the special file itself is what was moved aside";
        {
            Defaults d(path());
            d.setInt("fresh", 1);
            EXPECT_TRUE(d.flush());
        }
        EXPECT_TRUE(QFileInfo(path()).isFile());
        EXPECT_EQ(Defaults(path()).intValue("fresh"), 1);
    }
}

// Settings the program may not read are the user's still: they are neither moved
// aside nor replaced, the program runs on defaults and says why, and the next
// start that can read them finds the same identity.
TEST_F(DefaultsTest, AFileThatCannotBeReadIsLeftAloneAndKeepsTheIdentity)
{
    {
        Defaults d(path());
        d.setString("installId", "0f9e-keep-me");
    }
    const QByteArray before = readAll(path());
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0);
    const int code = testsupport::inChild([&] {
        if (!dropRoot())
            return 1;
        qInstallMessageHandler(keepWarnings);
        Defaults d(path());
        if (d.readProblem().isEmpty() || d.savesChanges() || !d.movedAsidePath().isEmpty())
            return 2;
        if (d.hasStoredValue("installId"))
            return 3;
        d.setString("installId", "a-new-one");
        if (d.flush())
            return 4;
        if (gWarnings.filter("cannot read").size() != 1 || !gWarnings.filter("cannot read")[0].contains("ermission"))
            return 5;
        return 0;
    });
    EXPECT_EQ(code, 0);
    ::chmod(QFile::encodeName(path()).constData(), 0600);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(folder(), QStringList{"defaults.json"});
    EXPECT_EQ(Defaults(path()).stringValue("installId"), QString("0f9e-keep-me"));
}

// A folder we may not write in is reported as such, not as a missing file.
TEST_F(DefaultsTest, AReadOnlyFolderIsReportedAsPermissionDenied)
{
    QDir().mkpath(dir.filePath("app"));
    const QByteArray folderPath = QFile::encodeName(dir.filePath("app"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(folderPath.constData(), 0555), 0);
    const int code = testsupport::inChild([&] {
        if (!dropRoot())
            return 1;
        qInstallMessageHandler(keepWarnings);
        Defaults d(path());
        d.setInt("n", 1);
        if (d.flush())
            return 2;
        const QStringList saving = gWarnings.filter("cannot save");
        return saving.size() == 1 && saving[0].contains("ermission") ? 0 : 3;
    });
    ::chmod(folderPath.constData(), 0700);
    EXPECT_EQ(code, 0);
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
