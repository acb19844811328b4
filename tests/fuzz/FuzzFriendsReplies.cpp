// The friends server's replies, from any bytes under any status: the status
// table, then every value the stores read from the reply object.
#include "friends/FriendReplies.h"
#include "friends/FriendsTransport.h"
#include "friends/FriendVisitStore.h"
#include "friends/VisitRecords.h"

#include <cstddef>
#include <cstdint>

// Feeds a made-up server answer through interpret and then through the helpers that pick values
// out of the reply. The first byte chooses the status and the rest is the body. It traps when ok()
// disagrees with status 200, or when a visit carries a coat or skin that isLookId refuses, or an
// id that is empty or too long.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int kStatuses[] = {200, 404, 429, 500, 0, 301, 400, 503};
    const int status = kStatuses[data[0] % 8];
    // The bytes are wrapped, not copied, so body must not outlive data.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const FriendsReply r = UrlFriendsTransport::interpret(status, body);
    if (r.ok() != (status == 200))
        __builtin_trap();
    for (const char* key : {"code", "expires_at", "send", "error"})
        (void)FriendReplies::text(r.body, key);
    (void)FriendReplies::isTrue(r.body, "accepted");
    (void)FriendReplies::isTrue(r.body, "expired");
    (void)FriendReplies::date(r.body.value(QStringLiteral("return_at")));
    (void)FriendReplies::usableId(r.body.value(QStringLiteral("id")));
    if (const auto a = FriendReplies::firstVisit(r.body)) {
        if ((a->coat && !isLookId(*a->coat)) || (a->skin && !isLookId(*a->skin)))
            __builtin_trap();
        if (a->id && (a->id->isEmpty() || a->id->size() > FriendVisitStore::kMaxIdLength))
            __builtin_trap();
    }
    return 0;
}
