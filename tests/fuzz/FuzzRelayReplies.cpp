// The relay's and the key server's replies, from any bytes: the first byte
// picks the reply and its HTTP status.
#include "ask/AskClient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int statuses[] = {200, 400, 401, 403, 413, 429, 500, 503};
    const int status = statuses[(data[0] >> 2) % 8];
    switch (data[0] % 4) {
    case 0: (void)AskClient::parseHosted(status, bytes); break;
    case 1: (void)AskClient::parseByokAnswer(status, bytes); break;
    case 2: (void)AskClient::parseServerKey(status, bytes); break;
    case 3: (void)AskClient::firstURL(QString::fromUtf8(bytes)); break;
    }
    return 0;
}
