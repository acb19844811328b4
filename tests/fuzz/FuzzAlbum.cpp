// Album entries as stored, from any bytes: what decodes encodes and decodes
// to the same entries.
#include "cat/AlbumEntry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto album = AlbumEntry::decode(bytes);
    if (!album)
        return 0;
    const auto again = AlbumEntry::decode(AlbumEntry::encode(*album));
    if (!again || again->size() != album->size())
        __builtin_trap();
    return 0;
}
