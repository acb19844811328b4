/*
 * Converts the visit state and its parts to JSON and back, and loads and saves the state in the
 * user defaults. Writing goes through the toJson overloads, reading through the decodeInto
 * overloads, which report bad input by exception until decodeBytes turns that into an empty
 * optional. Both directions spell the key names separately, so a key renamed on one side alone
 * breaks reading of what the other side wrote.
 */
#include "friends/VisitRecords.h"

#include "config/Json.h"
#include "friends/FriendRecords.h"
#include "friends/StoredValue.h"
#include "platform/Defaults.h"

#include <QRegularExpression>

using strictjson::Value;
using json = nlohmann::json;

namespace {

// These shorthands bridge the records' QString and QDateTime and the JSON side's UTF-8 strings and
// doubles. d and reqD must stay each other's inverse, or dates shift with each save and load.
std::string s(const QString& q) { return q.toStdString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
double d(const QDateTime& t) { return FriendDates::toReference(t); }

json toJson(const OutboundVisit& v)
{
    return {{"id", s(v.id)}, {"friendId", s(v.friendId)}, {"alias", s(v.alias)},
            {"sentAt", d(v.sentAt)}, {"returnAt", d(v.returnAt)}};
}

json toJson(const Guest& g)
{
    json j = {{"friendId", s(g.friendId)}, {"alias", s(g.alias)}, {"arrivedAt", d(g.arrivedAt)}, {"until", d(g.until)}};
    if (g.coat)
        j["coat"] = s(*g.coat);
    if (g.skin)
        j["skin"] = s(*g.skin);
    return j;
}

json toJson(const VisitLogEntry& e)
{
    json j = {{"id", s(e.id)}, {"friendId", s(e.friendId)}, {"alias", s(e.alias)},
              {"direction", s(e.direction)}, {"at", d(e.at)}, {"outcome", s(e.outcome)}};
    if (e.coat)
        j["coat"] = s(*e.coat);
    if (e.skin)
        j["skin"] = s(*e.skin);
    return j;
}

json toJson(const VisitState& st)
{
    // The explicit array and object keep empty collections as [] and {}; a default-constructed
    // json value would be written as null.
    json log = json::array();
    for (const VisitLogEntry& e : st.log)
        log.push_back(toJson(e));
    json lastSent = json::object();
    for (auto it = st.lastSent.constBegin(); it != st.lastSent.constEnd(); ++it)
        lastSent[s(it.key())] = d(it.value());
    json j = {{"log", log}, {"lastSent", lastSent}, {"recvDay", s(st.recvDay)}, {"recvCount", st.recvCount},
              {"acceptGuests", st.acceptGuests}, {"lastPoll", d(st.lastPoll)}};
    if (st.outbound)
        j["outbound"] = toJson(*st.outbound);
    if (st.guest)
        j["guest"] = toJson(*st.guest);
    return j;
}

QString reqS(const Value& v, const char* key) { return q(v.req<std::string>(key)); }
QDateTime reqD(const Value& v, const char* key) { return FriendDates::fromReference(v.req<double>(key)); }
// Tests for presence, not content: an absent key gives none, while "" gives a present, empty
// string.
std::optional<QString> optS(const Value& v, const char* key)
{
    const std::optional<std::string> o = v.opt<std::string>(key);
    return o ? std::optional<QString>(q(*o)) : std::nullopt;
}

} // namespace

// Decoders found by the strict reader's lookup.
void decodeInto(const Value& v, OutboundVisit& out)
{
    v.requireObject();
    out = OutboundVisit{reqS(v, "id"), reqS(v, "friendId"), reqS(v, "alias"), reqD(v, "sentAt"), reqD(v, "returnAt")};
}

void decodeInto(const Value& v, Guest& out)
{
    v.requireObject();
    out = Guest{reqS(v, "friendId"), reqS(v, "alias"), optS(v, "coat"), optS(v, "skin"), reqD(v, "arrivedAt"),
                reqD(v, "until")};
}

void decodeInto(const Value& v, VisitLogEntry& out)
{
    v.requireObject();
    // The values are positional and must follow the member order of VisitLogEntry. Swapping two of
    // the text fields would still compile and silently mix them up.
    out = VisitLogEntry{reqS(v, "id"),        reqS(v, "friendId"), reqS(v, "alias"), reqS(v, "direction"),
                        reqD(v, "at"),        reqS(v, "outcome"),  optS(v, "coat"),  optS(v, "skin")};
}

void decodeInto(const Value& v, VisitState& out)
{
    v.requireObject();
    // Filled as a local and moved out at the end, so a failure halfway, say at lastPoll, leaves
    // the caller's object untouched.
    VisitState st;
    st.outbound = v.opt<OutboundVisit>("outbound");
    st.guest = v.opt<Guest>("guest");
    for (VisitLogEntry& e : v.req<std::vector<VisitLogEntry>>("log"))
        st.log.append(std::move(e));
    for (const auto& [id, seconds] : v.req<std::map<std::string, double>>("lastSent"))
        st.lastSent.insert(q(id), FriendDates::fromReference(seconds));
    // The defaults in VisitState, such as acceptGuests being true, do not stand in for missing
    // keys here. Making another key required would therefore render states saved without it
    // unreadable, and load would set them aside and start fresh.
    st.recvDay = reqS(v, "recvDay");
    st.recvCount = v.req<std::int64_t>("recvCount");
    st.acceptGuests = v.req<bool>("acceptGuests");
    st.lastPoll = reqD(v, "lastPoll");
    out = std::move(st);
}

namespace {

// Gives readStoredValue the empty optional it takes as unreadable. Only strictjson::Error is
// converted; other exceptions travel on to the caller.
template <class T> std::optional<T> decodeBytes(const QByteArray& bytes)
{
    try {
        return strictjson::decode<T>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const strictjson::Error&) {
        return std::nullopt;
    }
}

} // namespace

QDateTime VisitState::freshLastPoll()
{
    return FriendDates::distantPast();
}

QByteArray VisitCodec::encode(const VisitState& state) { return QByteArray::fromStdString(toJson(state).dump()); }
QByteArray VisitCodec::encode(const OutboundVisit& visit) { return QByteArray::fromStdString(toJson(visit).dump()); }
QByteArray VisitCodec::encode(const Guest& guest) { return QByteArray::fromStdString(toJson(guest).dump()); }
QByteArray VisitCodec::encode(const VisitLogEntry& entry) { return QByteArray::fromStdString(toJson(entry).dump()); }

std::optional<VisitState> VisitCodec::decodeState(const QByteArray& json) { return decodeBytes<VisitState>(json); }
std::optional<OutboundVisit> VisitCodec::decodeOutbound(const QByteArray& json) { return decodeBytes<OutboundVisit>(json); }
std::optional<Guest> VisitCodec::decodeGuest(const QByteArray& json) { return decodeBytes<Guest>(json); }
std::optional<VisitLogEntry> VisitCodec::decodeLogEntry(const QByteArray& json) { return decodeBytes<VisitLogEntry>(json); }

VisitState VisitCodec::load(Defaults& defaults, const QDateTime& now)
{
    // value_or covers both a missing value and an unreadable one. The time is used only to name
    // the side key of the latter.
    return readStoredValue<VisitState>(defaults, QLatin1String(kStateKey), now, decodeState).value_or(VisitState{});
}

void VisitCodec::save(Defaults& defaults, const VisitState& state)
{
    QByteArray bytes;
    // Encoding finishes before the defaults are touched. nlohmann's dump() throws, for instance,
    // on text that is not valid UTF-8.
    try {
        bytes = encode(state);
    } catch (const json::exception&) {
        return;
    }
    defaults.setData(QLatin1String(kStateKey), bytes);
}

bool isLookId(const QString& id)
{
    // \z is used because $ would also match before a final newline, letting "tabby\n" through. One
    // to 32 characters pass, and the first may not be a hyphen: "a-1" matches, "-a1" and "A1" do
    // not.
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9-]{0,31}\\z"));
    return re.match(id).hasMatch();
}
