#pragma once
// The one way the program writes and reads its own files.
//
// write(): a temporary file beside the target, every write checked, synced, then
// renamed over the target; on any failure the old file is left as it was.
// read(): regular files only (a FIFO or device never blocks or streams forever),
// bounded in size, and "cannot read" (permission, I/O) told apart from the rest.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace SafeFile {

bool write(const QString& path, const QByteArray& bytes, QString* why = nullptr, mode_t mode = 0600);

enum class ReadStatus {
    Ok,
    Missing,     // no such file (a dangling link counts too)
    CannotRead,  // permission or I/O: leave it alone
    NotRegular,  // a folder, FIFO, socket or device
    TooLarge,    // more than maxBytes
};

ReadStatus read(const QString& path, qint64 maxBytes, QByteArray* out, QString* why = nullptr);

const char* statusName(ReadStatus status);

} // namespace SafeFile
