// The update feed as downloaded, from any bytes; the version it offers is
// compared with the running one.
#include "app/UpdateFeed.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    if (const auto offer = UpdateFeed::parse(bytes, &why)) {
        (void)UpdateFeed::isNewer(offer->version, QStringLiteral("1.2.3"));
        (void)UpdateFeed::allowedUrl(offer->archive);
    }
    return 0;
}
