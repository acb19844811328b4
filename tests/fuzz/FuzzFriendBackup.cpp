// A friends backup file as the user picks it, from any bytes. Only the
// backup's own errors may escape.
#include "friends/FriendBackup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)FriendBackup::open(bytes, QStringLiteral("correct horse battery"));
    } catch (FriendBackupError) {
    }
    return 0;
}
