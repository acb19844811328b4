/*
 * Replaces and loads whole files through POSIX calls, so that the failing step and its errno can
 * be reported. A write makes the folders, fills a temporary file, sets its mode, syncs, closes and
 * renames it; once a step fails, the later ones are skipped except closing and unlinking. A read
 * opens first and then judges the open descriptor, so its checks and its bytes concern the same
 * file. No state is kept between calls.
 */
#include "SafeFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {
namespace {

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString errnoText(const char* step, int err)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(err)));
}

// The system may take fewer bytes than offered, so the loop advances until none are left; an empty
// buffer succeeds without a call. A return of 0 sets no errno, so it is reported as EIO instead of
// looping forever.
bool writeAll(int fd, const char* data, qint64 size, int* err)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0) {
            *err = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Returns an open descriptor with its path in tmpPath, or -1 with errno set for the caller. For
// base notes.json in process 42 the first name is .notes.json.tmp-42-0; a name already taken moves
// on to the next number, up to 99. Using the target's own folder keeps the later rename within one
// file system.
int openTemp(const QByteArray& dir, const QByteArray& base, mode_t mode, QByteArray* tmpPath)
{
    // Exclusive create so a planted file or link is never written through.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = dir + "/." + base + ".tmp-" + QByteArray::number(qint64(::getpid())) + "-"
            + QByteArray::number(attempt);
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            *tmpPath = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Like QDir::mkpath, but each folder it creates is 0700: they hold the user's data.
bool makeFolders(const QString& dirPath)
{
    const QFileInfo info(dirPath);
    if (info.isDir())
        return true;
    // Parents are created first; the root, being its own parent, ends the recursion.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeFolders(parent))
        return false;
    // EEXIST counts as success because another process may have made the folder since the isDir
    // check.
    return ::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* why, mode_t mode)
{
    const QFileInfo info(path);
    const QString dirPath = info.absolutePath();
    if (!makeFolders(dirPath)) {
        setWhy(why, QStringLiteral("cannot create folder %1").arg(dirPath));
        return false;
    }
    const QByteArray dir = QFile::encodeName(dirPath);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmp;
    const int fd = openTemp(dir, QFile::encodeName(info.fileName()), mode, &tmp);
    if (fd < 0) {
        setWhy(why, errnoText("create", errno));
        return false;
    }
    int err = 0;
    const char* step = "write";
    bool ok = writeAll(fd, bytes.constData(), bytes.size(), &err);
    if (ok && ::fchmod(fd, mode) != 0) { // umask may have narrowed it further than asked
        step = "chmod";
        err = errno;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        step = "sync";
        err = errno;
        ok = false;
    }
    // The descriptor is closed even after a failure, but a close error counts only if nothing
    // failed earlier, so the first step and errno are the ones reported.
    if (::close(fd) != 0 && ok) {
        step = "close";
        err = errno;
        ok = false;
    }
    // Renaming comes after the sync so that a crash cannot leave the target's name on contents
    // that never reached the disk.
    if (ok && ::rename(tmp.constData(), target.constData()) != 0) {
        step = "rename";
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        setWhy(why, errnoText(step, err));
        return false;
    }
    // The rename is durable only once the folder itself is synced.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a failure here does not change the result.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

ReadStatus read(const QString& path, qint64 maxBytes, QByteArray* out, QString* why)
{
    // Cleared first, so every status other than Ok leaves the caller with empty bytes.
    out->clear();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in place of the file must not hang start-up.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        setWhy(why, errnoText("open", err));
        if (err == ENOENT || err == ENOTDIR)
            return ReadStatus::Missing;
        if (err == ENXIO || err == ENODEV || err == EISDIR)
            return ReadStatus::NotRegular;
        return ReadStatus::CannotRead;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setWhy(why, errnoText("stat", errno));
        ::close(fd);
        return ReadStatus::CannotRead;
    }
    if (!S_ISREG(st.st_mode)) {
        setWhy(why, QStringLiteral("not a regular file"));
        ::close(fd);
        return ReadStatus::NotRegular;
    }
    // A negative cap acts as 0, which lets only an empty file through.
    if (maxBytes < 0)
        maxBytes = 0;
    if (st.st_size > maxBytes) {
        setWhy(why, QStringLiteral("larger than %1 bytes").arg(maxBytes));
        ::close(fd);
        return ReadStatus::TooLarge;
    }
    // The size may change under us: read at most one byte past the cap to notice.
    QByteArray data;
    // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes fill 10 of
    // 11, and the next read returns 0.
    data.resize(qsizetype(st.st_size) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == data.size()) {
            if (have > maxBytes)
                break;
            // Reached only if the file grew after fstat. With a cap of 100 and 11 bytes read, the
            // buffer becomes min(101, 4118) = 101; filling that proves the file too large.
            data.resize(qsizetype(qMin<qint64>(maxBytes + 1, have * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, data.data() + have, size_t(data.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setWhy(why, errnoText("read", errno));
            ::close(fd);
            return ReadStatus::CannotRead;
        }
        if (n == 0)
            break;
        have += n;
    }
    ::close(fd);
    if (have > maxBytes) {
        setWhy(why, QStringLiteral("larger than %1 bytes").arg(maxBytes));
        return ReadStatus::TooLarge;
    }
    data.resize(qsizetype(have));
    *out = std::move(data);
    return ReadStatus::Ok;
}

const char* statusName(ReadStatus status)
{
    switch (status) {
    case ReadStatus::Ok: return "ok";
    case ReadStatus::Missing: return "missing";
    case ReadStatus::CannotRead: return "cannot read";
    case ReadStatus::NotRegular: return "not a regular file";
    case ReadStatus::TooLarge: return "too large";
    }
    return "?";
}

} // namespace SafeFile
