// The sound server's replies, from any bytes: the first byte picks the reader
// (a whole message, then both lists on its body; or one list on the rest).
#include "platform/x11/PulseNative.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 3) {
    case 0:
        if (const auto m = PulseNative::parseMessage(rest, n)) {
            (void)PulseNative::parseSources(m->body, m->bodySize);
            (void)PulseNative::parseSourceOutputs(m->body, m->bodySize);
        }
        break;
    case 1:
        if (const auto s = PulseNative::parseSources(rest, n))
            (void)PulseNative::recording(*s, {}, 0);
        break;
    case 2:
        if (const auto o = PulseNative::parseSourceOutputs(rest, n))
            (void)PulseNative::recording({}, *o, 0);
        break;
    }
    return 0;
}
