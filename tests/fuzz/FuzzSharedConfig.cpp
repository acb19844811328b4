// The shared configuration formats, from any bytes: the first byte picks the
// format, the rest is the document. Only the decoder's own error may escape.
#include "config/AskConfig.h"
#include "config/BehaviorConfig.h"
#include "config/FriendsConfig.h"
#include "config/FurnitureSheet.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

template <class T> void decode(std::string_view text)
{
    try {
        (void)strictjson::decode<T>(text);
    } catch (const strictjson::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 7) {
    case 0: decode<BehaviorConfig>(text); break;
    case 1: decode<SkinCatalog>(text); break;
    case 2: decode<SpriteSheet>(text); break;
    case 3: decode<FurnitureSheet>(text); break;
    case 4: decode<IconSheet>(text); break;
    case 5: decode<FriendsConfig>(text); break;
    case 6: decode<AskConfig>(text); break;
    }
    return 0;
}
