#include "app/LegacyBundle.h"

#include "platform/Defaults.h"

#include <QFileInfo>

#include <memory>

namespace LegacyBundle {

int migrateDefaults(const Defaults* from, Defaults& into)
{
    const QString flag = QString::fromLatin1(migratedKey);
    if (into.boolValue(flag).value_or(false))
        return 0;
    // Before anything is copied: the copy is attempted once per user.
    into.setBool(flag, true);
    int copied = 0;
    if (from) {
        for (const QString& key : from->storedKeys()) {
            if (into.value(key).isValid())
                continue;
            into.setValue(key, from->value(key));
            ++copied;
        }
    }
    into.flush();
    return copied;
}

void run(Defaults& into)
{
    const QString path = Defaults::fileFor(QString::fromLatin1(olderIdentifier));
    std::unique_ptr<Defaults> older;
    // Only read what is there: opening a missing file's store creates nothing,
    // but there is no reason to hold one.
    if (QFileInfo(path).isFile())
        older = std::make_unique<Defaults>(path);
    migrateDefaults(older && !older->storedKeys().isEmpty() ? older.get() : nullptr, into);
}

} // namespace LegacyBundle
