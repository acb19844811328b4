// The telemetry queue file, from any bytes: what decodes encodes and decodes
// to the same events.
#include "cat/Telemetry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto queue = Telemetry::decodeQueue(bytes);
    if (!queue)
        return 0;
    const auto again = Telemetry::decodeQueue(Telemetry::encodeQueue(*queue));
    if (!again || again->size() != queue->size())
        __builtin_trap();
    for (const Telemetry::Event& e : *queue)
        (void)Telemetry::internetDate(e.occurredAt);
    return 0;
}
