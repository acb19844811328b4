// The stored friends and pending invites and the server's dates, from any
// bytes: what decodes encodes and decodes again.
#include "friends/FriendRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (const auto friends = decodeFriends(bytes); friends && !decodeFriends(encodeFriends(*friends)))
            __builtin_trap();
        break;
    case 1:
        if (const auto pending = decodePending(bytes); pending && !decodePending(encodePending(*pending)))
            __builtin_trap();
        break;
    case 2:
        (void)FriendDates::parseInternet(QString::fromUtf8(bytes));
        break;
    }
    return 0;
}
