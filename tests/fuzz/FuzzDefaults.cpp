// The settings file as the program loads it at start, from any bytes.
#include "platform/Defaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        Defaults d(path);
        for (const QString& key : d.storedKeys()) {
            (void)d.boolValue(key);
            (void)d.intValue(key);
            (void)d.doubleValue(key);
            (void)d.stringValue(key);
            (void)d.stringArrayValue(key);
            (void)d.dataValue(key);
        }
        // What was read is written back and must read again the same.
        if (!d.storedKeys().isEmpty() && d.movedAsidePath().isEmpty()) {
            d.setString(QStringLiteral("fuzz"), QStringLiteral("x"));
            d.flush();
            Defaults again(path);
            if (again.storedKeys() != d.storedKeys())
                __builtin_trap();
        }
    }
    // Files moved aside pile up otherwise.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    return 0;
}
