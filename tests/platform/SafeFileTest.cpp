/*
 * Writes and reads real files in a temporary folder made for each test. The write tests compare
 * the bytes, the permission bits and the folder listing afterwards, so a temporary left behind
 * shows up as an extra name. The read tests check both the status and the output buffer, because a
 * caller sees both.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed open gives a marker text, so a file that cannot be opened is not mistaken for an empty
// one.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Hidden is needed to see names that start with a dot, as the temporaries' do.
QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A full disk without root: a soft file-size limit makes write() fail with EFBIG.
struct FileSizeLimit {
    rlimit old {};
    void (*oldHandler)(int) = nullptr;
    // SIGXFSZ is ignored before the limit drops, because its default action would end the test
    // process instead of letting write() return an error. Only the soft limit changes, so it can
    // be raised again without root.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // The limit is restored before the handler, so no write can meet the low limit with the signal
    // active.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

} // namespace

TEST(SafeFile, WritesCompleteFileWithModeAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/folder/data.json");
    QString why;
    ASSERT_TRUE(SafeFile::write(path, "hello", &why)) << qPrintable(why);
    EXPECT_EQ(slurp(path), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Folders it creates are private like the file (the umask would leave them open).
    for (const char* folder : {"sub", "sub/folder"}) {
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(folder)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    ASSERT_TRUE(SafeFile::write(path, "second", &why, 0644));
    EXPECT_EQ(slurp(path), "second");
    EXPECT_EQ(leftovers(dir.filePath("sub/folder")), QStringList {"data.json"});
}

TEST(SafeFile, FailedWriteKeepsOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    ASSERT_TRUE(SafeFile::write(path, "precious settings"));
    {
        // 4096 bytes cannot fit under a limit of 8. The inner scope ends the limit before the
        // checks below.
        FileSizeLimit full(8);
        QString why;
        EXPECT_FALSE(SafeFile::write(path, QByteArray(4096, 'x'), &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_EQ(slurp(path), "precious settings");
    EXPECT_EQ(leftovers(dir.path()), QStringList {"defaults.json"});
}

TEST(SafeFile, DoesNotWriteThroughAPlantedTemporaryLink)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    ASSERT_TRUE(SafeFile::write(victim, "untouched"));
    const QString path = dir.filePath("a.json");
    // Takes this process's temporary names for counters 0 to 2. If the write opened one and
    // followed it, "new" would land in the victim.
    for (int i = 0; i < 3; ++i)
        QFile::link(victim, dir.filePath(QStringLiteral(".a.json.tmp-%1-%2").arg(::getpid()).arg(i)));
    ASSERT_TRUE(SafeFile::write(path, "new"));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(slurp(victim), "untouched");
}

TEST(SafeFile, ReadsOnlyBoundedRegularFiles)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath("ok.json");
    ASSERT_TRUE(SafeFile::write(regular, "12345"));
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = dir.filePath("zero");
    ASSERT_TRUE(QFile::link("/dev/zero", zeroLink));
    const QString linkToRegular = dir.filePath("link");
    ASSERT_TRUE(QFile::link(regular, linkToRegular));
    const QString dangling = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dangling));

    struct Row {
        QString path;
        qint64 max;
        SafeFile::ReadStatus status;
        QByteArray bytes;
    };
    using S = SafeFile::ReadStatus;
    // The limit is inclusive: five bytes pass with max 5 and are too large with max 4. A link is
    // judged by its target, so a dangling one counts as missing.
    const Row rows[] = {
        {regular, 5, S::Ok, "12345"},
        {linkToRegular, 100, S::Ok, "12345"},
        {regular, 4, S::TooLarge, {}},
        {dir.filePath("absent"), 100, S::Missing, {}},
        {dangling, 100, S::Missing, {}},
        {fifo, 100, S::NotRegular, {}},
        {zeroLink, 100, S::NotRegular, {}},
        {dir.path(), 100, S::NotRegular, {}},
    };
    for (const Row& row : rows) {
        // Starts filled, so the rows with empty bytes prove that a failed read clears the buffer.
        QByteArray out = "stale";
        EXPECT_EQ(SafeFile::read(row.path, row.max, &out), row.status) << qPrintable(row.path);
        EXPECT_EQ(out, row.bytes) << qPrintable(row.path);
    }
}

TEST(SafeFile, UnreadableIsToldApartFromCorrupt)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath("secret.json");
    // Mode 0000 denies reading even to the owner, yet the write itself must succeed.
    ASSERT_TRUE(SafeFile::write(path, "{}", nullptr, 0000));
    QByteArray out;
    EXPECT_EQ(SafeFile::read(path, 100, &out), SafeFile::ReadStatus::CannotRead);
}
