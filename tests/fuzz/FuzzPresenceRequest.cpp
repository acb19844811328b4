// A presence request as received on the local port, from any bytes.
#include "app/PresenceBeacon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)PresenceBeacon::response(PresenceBeacon::requestLine(bytes), QStringLiteral("1.2.3"));
    return 0;
}
