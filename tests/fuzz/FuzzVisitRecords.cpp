// The stored visit records, from any bytes: the first byte picks the record,
// and what decodes encodes and decodes again.
#include "friends/VisitRecords.h"

#include <cstddef>
#include <cstdint>

namespace {

template <class T, class Decode> void roundTrip(const QByteArray& bytes, Decode decode)
{
    const std::optional<T> value = decode(bytes);
    if (value && !decode(VisitCodec::encode(*value)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: roundTrip<VisitState>(bytes, VisitCodec::decodeState); break;
    case 1: roundTrip<OutboundVisit>(bytes, VisitCodec::decodeOutbound); break;
    case 2: roundTrip<Guest>(bytes, VisitCodec::decodeGuest); break;
    case 3: roundTrip<VisitLogEntry>(bytes, VisitCodec::decodeLogEntry); break;
    }
    return 0;
}
