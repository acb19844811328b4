// The sound server's native protocol as the call sensor speaks it: the reply
// parsers on hand-built bytes, where the servers are looked for, and whole
// exchanges with a scripted server on a private socket (credentials, cookie,
// errors, silence, strangers' packets). The real PulseAudio runs in
// CallSensorsTest.
#include "platform/x11/PulseNative.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The protocol's "no such object" index. Here it stands for a source that monitors no sink, a
// stream without a client and other absent references.
constexpr std::uint32_t kNone = PulseNative::kInvalidIndex;

// Appends in network byte order, highest byte first: 0x10000 becomes 0, 1, 0, 0.
void put32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

// The reverse of put32. It reads four bytes without a length check, so callers must know they are
// there. The casts come before the shifts so that a first byte of 0x80 or more isn't shifted into
// the sign bit of an int.
std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A tagstruct written by hand, field by field.
struct Tags {
    // One tag byte and four value bytes, five in all. The offsets and sizes counted in fives
    // further down come from this.
    Tags& u32(std::uint32_t v)
    {
        b.push_back('L');
        put32(b, v);
        return *this;
    }
    Tags& u8(std::uint8_t v)
    {
        b.push_back('B');
        b.push_back(v);
        return *this;
    }
    // The tag itself is the value and no byte follows it, so overwriting a single byte is enough
    // to make a broken boolean.
    Tags& boolean(bool v)
    {
        b.push_back(v ? '1' : '0');
        return *this;
    }
    // A null pointer is a tag of its own, 'N', and differs from an empty string, which is 't'
    // followed by the terminating zero.
    Tags& str(const char* s)
    {
        if (!s) {
            b.push_back('N');
            return *this;
        }
        b.push_back('t');
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    Tags& usec()
    {
        b.push_back('U');
        b.insert(b.end(), 8, 0);
        return *this;
    }
    Tags& volume()
    {
        b.push_back('V');
        put32(b, 0x10000);
        return *this;
    }
    // The two bytes after the tag are the sample format and the channel count, then comes the
    // rate. The count of 2 agrees with the defaults of channelMap() and cvolume().
    Tags& sampleSpec()
    {
        b.insert(b.end(), {'a', 3, 2});
        put32(b, 48000);
        return *this;
    }
    // The count goes out unchecked, so a test can ask for 33 channels and get a map that is
    // complete but over the limit.
    Tags& channelMap(std::uint8_t n = 2)
    {
        b.push_back('m');
        b.push_back(n);
        for (std::uint8_t i = 0; i < n; ++i)
            b.push_back(std::uint8_t(i + 1));
        return *this;
    }
    Tags& cvolume(std::uint8_t n = 2)
    {
        b.push_back('v');
        b.push_back(n);
        for (std::uint8_t i = 0; i < n; ++i)
            put32(b, 0x10000);
        return *this;
    }
    // Each value carries its size twice, once as a tagged u32 and once inside the 'x' block, and
    // both include the closing zero: "sound" is sent as 6 and 6. An 'N' where the next key would
    // stand ends the list.
    Tags& proplist(std::vector<std::pair<std::string, std::string>> props)
    {
        b.push_back('P');
        for (const auto& [k, v] : props) {
            str(k.c_str());
            u32(std::uint32_t(v.size() + 1));
            b.push_back('x');
            put32(b, std::uint32_t(v.size() + 1));
            b.insert(b.end(), v.begin(), v.end());
            b.push_back(0);
        }
        b.push_back('N');
        return *this;
    }
    Tags& format()
    {
        b.push_back('f');
        u8(1);
        return proplist({{"format.rate", "48000"}});
    }
    // Adds bytes with no tag or check, which lets a test build data that the typed methods can't
    // produce.
    Tags& raw(std::initializer_list<std::uint8_t> bytes)
    {
        b.insert(b.end(), bytes);
        return *this;
    }
    Tags& raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Entries of a list follow each other with no count and no separator, so joining two of them
    // is plain concatenation.
    Tags& add(const Tags& t)
    {
        b.insert(b.end(), t.b.begin(), t.b.end());
        return *this;
    }
    Bytes b;
};

// One source as a server of protocol version 32 sends it; the callbacks put
// something else in place of a field.
struct SourceFields {
    std::uint32_t index = 1;
    // kNone makes this an ordinary input. Another value is the index of the sink whose output this
    // source monitors.
    std::uint32_t monitorOf = kNone;
    std::uint32_t ports = 1;
    // 2 is the highest value the parser takes; the malformed cases send 3.
    std::uint32_t available = 2;
    std::vector<std::pair<std::string, std::string>> props{{"device.description", "Microphone"}, {"device.class", "sound"}};
};

// The order of the calls is the wire format. A field moved or left out shifts all those behind it,
// and the parser then meets the wrong tag.
Tags source(const SourceFields& f)
{
    Tags t;
    t.u32(f.index).str("mic").str("Microphone").sampleSpec().channelMap().u32(kNone).cvolume().boolean(false);
    t.u32(f.monitorOf).str(f.monitorOf == kNone ? nullptr : "out").usec().str("module-null-source.c").u32(0x12);
    t.proplist(f.props).usec().volume().u32(0).u32(65537).u32(kNone).u32(f.ports);
    // Sends one port at most, whatever number was announced. With ports = 1000 the parser finds
    // one and then runs into the fields that follow, which is what the "more ports than sent" case
    // needs.
    for (std::uint32_t i = 0; i < 1 && i < f.ports; ++i)
        t.str("analog-input").str("Analog input").u32(100).u32(f.available);
    // The active port's name is null when there are no ports, as for the monitor source that the
    // tests build with ports = 0.
    t.str(f.ports ? "analog-input" : nullptr).u8(1).format();
    return t;
}

struct OutputFields {
    std::uint32_t index = 5;
    std::uint32_t client = 9;
    std::uint32_t source = 1;
    bool corked = false;
};

// As with source(), the order is the wire format. The corked flag sits directly behind the
// properties, and MalformedEntriesAreErrors relies on that place to find it.
Tags output(const OutputFields& f)
{
    Tags t;
    t.u32(f.index).str("record").u32(kNone).u32(f.client).u32(f.source).sampleSpec().channelMap().usec().usec();
    t.str(nullptr).str("protocol-native.c").proplist({{"application.name", "parecord"}}).boolean(f.corked);
    t.cvolume().boolean(false).boolean(true).boolean(true).format();
    return t;
}

TEST(PulseReplies, AGoodListGivesEveryEntry)
{
    // add() returns a reference to the temporary that source() made. The list is copied into
    // `sources` within the same statement, before that temporary goes away.
    const Tags sources = source({.index = 1}).add(source({.index = 4, .monitorOf = 3, .ports = 0}));
    const auto s = PulseNative::parseSources(sources.b.data(), sources.b.size());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[0].index, 1u);
    EXPECT_EQ((*s)[0].monitorOfSink, kNone);
    EXPECT_EQ((*s)[1].index, 4u);
    EXPECT_EQ((*s)[1].monitorOfSink, 3u);

    const Tags outputs = output({.index = 5, .client = 9, .source = 1}).add(output({.index = 6, .client = 2, .source = 4, .corked = true}));
    const auto o = PulseNative::parseSourceOutputs(outputs.b.data(), outputs.b.size());
    ASSERT_TRUE(o);
    ASSERT_EQ(o->size(), 2u);
    EXPECT_EQ((*o)[0].index, 5u);
    EXPECT_EQ((*o)[0].client, 9u);
    EXPECT_EQ((*o)[0].source, 1u);
    EXPECT_FALSE((*o)[0].corked);
    EXPECT_EQ((*o)[1].source, 4u);
    EXPECT_TRUE((*o)[1].corked);

    // No entries at all is a good, empty list.
    EXPECT_TRUE(PulseNative::parseSources(nullptr, 0) && PulseNative::parseSources(nullptr, 0)->empty());
    EXPECT_TRUE(PulseNative::parseSourceOutputs(nullptr, 0) && PulseNative::parseSourceOutputs(nullptr, 0)->empty());
}

// Replies as PulseAudio 16 sent them (kept as fuzz seeds): a microphone and a
// sink's monitor, one recording from each.
TEST(PulseReplies, ARealServersListsParse)
{
    // MEWDRIFT_SOURCE_DIR must be set in the environment. A file that can't be opened gives no
    // bytes, and the size checks below turn that into a failure.
    const auto load = [](const char* name) {
        std::ifstream f(std::string(std::getenv("MEWDRIFT_SOURCE_DIR")) + "/tests/fuzz/corpus/fuzz_pulse_replies/" + name,
            std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };
    const Bytes sources = load("source-list-message");
    const Bytes outputs = load("source-output-list-message");
    ASSERT_GT(sources.size(), 1u);
    ASSERT_GT(outputs.size(), 1u);
    // The message starts at the second byte of a seed, so the first is skipped. The size checks
    // above keep the pointer and the length valid.
    const auto sm = PulseNative::parseMessage(sources.data() + 1, sources.size() - 1);
    const auto om = PulseNative::parseMessage(outputs.data() + 1, outputs.size() - 1);
    ASSERT_TRUE(sm && om);
    EXPECT_EQ(sm->command, PulseNative::Reply);
    const auto s = PulseNative::parseSources(sm->body, sm->bodySize);
    const auto o = PulseNative::parseSourceOutputs(om->body, om->bodySize);
    ASSERT_TRUE(s && o);
    ASSERT_EQ(s->size(), 2u);
    ASSERT_EQ(o->size(), 2u);
    const auto monitor = std::count_if(s->begin(), s->end(), [](const PulseNative::Source& x) { return x.monitorOfSink != kNone; });
    EXPECT_EQ(monitor, 1);
    // kNone as our own index means that no stream with a real client index is taken for ours.
    EXPECT_TRUE(PulseNative::recording(*s, *o, kNone));
    // Without the stream on the microphone, only the monitor records.
    std::vector<PulseNative::SourceOutput> onMonitor;
    // Streams name their source by index only, so each is looked up in the source list to learn
    // whether that source is a monitor.
    for (const auto& out : *o) {
        for (const auto& src : *s) {
            if (src.index == out.source && src.monitorOfSink != kNone)
                onMonitor.push_back(out);
        }
    }
    ASSERT_EQ(onMonitor.size(), 1u);
    EXPECT_FALSE(PulseNative::recording(*s, onMonitor, kNone));
}

TEST(PulseReplies, EveryTruncationIsAnErrorExceptBetweenEntries)
{
    const Tags one = source({.index = 1});
    const Tags two = Tags(one).add(source({.index = 4, .monitorOf = 3}));
    // The entries carry no count, so a cut exactly between two of them looks like a shorter list
    // and is accepted. That leaves two good lengths, zero and the size of the first entry.
    for (std::size_t n = 0; n < two.b.size(); ++n) {
        // A copy of exactly n bytes, so a read past them is caught under the sanitizers.
        const Bytes cut(two.b.begin(), two.b.begin() + std::ptrdiff_t(n));
        const auto s = PulseNative::parseSources(cut.data(), cut.size());
        if (n == 0 || n == one.b.size())
            EXPECT_TRUE(s) << n;
        else
            EXPECT_FALSE(s) << "cut at " << n << " of " << two.b.size();
    }
    const Tags outs = output({}).add(output({.index = 6}));
    const std::size_t first = output({}).b.size();
    // Starts at 1 because the empty list is already covered, which leaves the end of the first
    // entry as the one good cut.
    for (std::size_t n = 1; n < outs.b.size(); ++n) {
        const Bytes cut(outs.b.begin(), outs.b.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(PulseNative::parseSourceOutputs(cut.data(), cut.size()).has_value(), n == first) << n;
    }
}

TEST(PulseReplies, MalformedEntriesAreErrors)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes wrongTag = source({}).b;
    wrongTag[0] = 'B'; // the index is not a u32
    // The corked flag comes right after the stream's properties.
    Bytes badBoolean = output({}).b;
    // Rebuilds the fields that output() writes ahead of the flag, so that their length is the
    // flag's offset. It must be kept in step with output() and the defaults of OutputFields, or
    // another byte gets overwritten.
    const Tags head = Tags().u32(5).str("record").u32(kNone).u32(9).u32(1).sampleSpec().channelMap().usec().usec().str(nullptr)
                          .str("protocol-native.c").proplist({{"application.name", "parecord"}});
    badBoolean[head.b.size()] = '2';

    // Most entries are shaped like a source and damaged in one field. In the oversized property
    // the bytes 0, 0, 3, 0xE8 claim 1000 bytes where two follow; in the disagreeing one the two
    // sizes are 2 and 3.
    const Case cases[] = {
        {"wrong tag", wrongTag},
        {"a boolean that is neither", badBoolean},
        {"unterminated string", Tags().u32(1).raw("tmic-without-end").b},
        {"string tag at the very end", Tags().u32(1).raw({'t'}).b},
        {"property longer than the data", Tags().u32(1).str("mic").str(nullptr).sampleSpec().channelMap().u32(0).cvolume()
                                              .boolean(false).u32(kNone).str(nullptr).usec().str(nullptr).u32(0)
                                              .raw({'P', 't', 'k', 0, 'L', 0, 0, 3, 0xE8, 'x', 0, 0, 3, 0xE8, 'a', 'b'}).b},
        {"property sizes that disagree", Tags().u32(1).str("mic").str(nullptr).sampleSpec().channelMap().u32(0).cvolume()
                                             .boolean(false).u32(kNone).str(nullptr).usec().str(nullptr).u32(0)
                                             .raw({'P', 't', 'k', 0, 'L', 0, 0, 0, 2, 'x', 0, 0, 0, 3, 'a', 'b', 0, 'N'}).b},
        {"property over 64 KiB", [] {
             Tags t = Tags().u32(1).str("mic").str(nullptr).sampleSpec().channelMap().u32(0).cvolume().boolean(false).u32(kNone)
                          .str(nullptr).usec().str(nullptr).u32(0);
             return t.proplist({{"big", std::string(70000, 'a')}}).b;
         }()},
        {"property key not ASCII", source({.props = {{"d\xC3\xA9vice", "x"}}}).b},
        {"property key empty", source({.props = {{"", "x"}}}).b},
        {"channel map over 32", Tags().u32(1).str("mic").str(nullptr).sampleSpec().channelMap(33).b},
        {"volume over 32 channels", Tags().u32(1).str("mic").str(nullptr).sampleSpec().channelMap().u32(0).cvolume(33).b},
        {"more ports than sent", source({.ports = 1000}).b},
        {"port availability beyond yes", source({.available = 3}).b},
        {"a byte after the last entry", source({}).raw({'L'}).b},
    };
    // Both parsers see each case. The one it wasn't written for must refuse it as well, because
    // the two layouts already differ at the third field: a string in a source, a u32 in a stream.
    for (const Case& c : cases) {
        EXPECT_FALSE(PulseNative::parseSources(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(PulseNative::parseSourceOutputs(c.bytes.data(), c.bytes.size())) << c.what;
    }
}

TEST(PulseReplies, AMessageIsCommandTagAndBody)
{
    // Three tagged numbers of five bytes make 15: command, tag and a body of 5.
    const Tags m = Tags().u32(PulseNative::Reply).u32(7).u32(42);
    const auto msg = PulseNative::parseMessage(m.b.data(), m.b.size());
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->command, PulseNative::Reply);
    EXPECT_EQ(msg->tag, 7u);
    ASSERT_EQ(msg->bodySize, 5u);
    // body points at the type tag of the first field, so the number starts one byte further on.
    EXPECT_EQ(get32(msg->body + 1), 42u);
    // Command and tag take ten bytes together, so anything shorter can't be a message.
    for (std::size_t n = 0; n < 10; ++n)
        EXPECT_FALSE(PulseNative::parseMessage(m.b.data(), n)) << n;
    const Tags wrong = Tags().u8(2).u32(7);
    EXPECT_FALSE(PulseNative::parseMessage(wrong.b.data(), wrong.b.size()));
}

TEST(PulseReplies, OnlyARunningStreamOfAnotherClientOnARealInputRecords)
{
    // Source 1 is a real input and source 4 monitors sink 3. The streams below list index, client,
    // source and corked, and our own client index is 7.
    const std::vector<PulseNative::Source> sources{{1, kNone}, {4, 3}};
    struct Case {
        const char* what;
        PulseNative::SourceOutput out;
        bool recording;
    };
    // The last two cases settle the doubtful ones: a source missing from the list is not assumed
    // to be a monitor, and a stream without a client is not assumed to be ours. Both count as
    // recording.
    const Case cases[] = {
        {"another client on the microphone", {5, 9, 1, false}, true},
        {"paused", {5, 9, 1, true}, false},
        {"our own stream", {5, 7, 1, false}, false},
        {"the monitor of a sink", {5, 9, 4, false}, false},
        {"a source the list did not have", {5, 9, 8, false}, true},
        {"a stream of no client", {5, kNone, 1, false}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PulseNative::recording(sources, {c.out}, 7), c.recording) << c.what;
    EXPECT_FALSE(PulseNative::recording(sources, {}, 7));
}

// Sets environment variables for one scope and puts the old values back.
class Env {
public:
    void set(const char* name, const char* value)
    {
        // Only the first change of a variable saves its value. Later calls would otherwise save
        // what the test itself had set, and the destructor would put that back.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value removes the variable, which is not the same as setting it to an empty
        // string.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env()
    {
        // A variable that was not set before is removed again instead of being left behind empty.
        // Objects in nested scopes undo their changes in reverse order, so askAt() can use its own
        // Env inside a test's.
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PulseServers, FollowsLibpulsesOrder)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    Env env;
    env.set("PULSE_SERVER", nullptr);
    env.set("PULSE_RUNTIME_PATH", nullptr);
    env.set("XDG_RUNTIME_DIR", d.c_str());
    using List = std::vector<std::string>;
    // The user's runtime folder comes before the system-wide socket.
    EXPECT_EQ(PulseNative::serverSockets(), (List{d + "/pulse/native", "/var/run/pulse/native"}));

    env.set("PULSE_RUNTIME_PATH", "/run/elsewhere");
    // PULSE_RUNTIME_PATH takes the place of the XDG folder, and the socket lies directly in it,
    // without a "pulse" level. The system-wide path stays second.
    EXPECT_EQ(PulseNative::serverSockets(), (List{"/run/elsewhere/native", "/var/run/pulse/native"}));

    // Named servers alone; network ones and relative paths are not asked.
    env.set("PULSE_SERVER", " unix:/a/native\ttcp:localhost:4713 /b/native unix:relative  tcp6:[::1] ");
    // The list is split at spaces and tabs, and repeated or trailing ones give no entries. A bare
    // absolute path counts the same as one with "unix:" in front.
    EXPECT_EQ(PulseNative::serverSockets(), (List{"/a/native", "/b/native"}));
    env.set("PULSE_SERVER", "tcp:somewhere");
    // Once PULSE_SERVER is set, the default sockets are out, even if none of the named servers can
    // be used.
    EXPECT_EQ(PulseNative::serverSockets(), List{});
    // A prefix in braces ties an entry to one machine. An entry for another machine is passed
    // over, and so is one whose brace never closes.
    env.set("PULSE_SERVER", "{not-this-machine}unix:/c/native {unclosed");
    EXPECT_EQ(PulseNative::serverSockets(), List{});
}

// A server on a private socket that answers each command from a script.
class ScriptedServer {
public:
    using Script = std::function<std::vector<Bytes>(std::uint32_t command, std::uint32_t tag)>;

    // The socket already listens when the thread starts, so a client may connect as soon as the
    // constructor returns; the kernel queues it until serve() accepts. Starting the thread in the
    // body also means that stop_, declared after thread_, is initialised by then.
    explicit ScriptedServer(Script script) : script_(std::move(script))
    {
        path_ = dir_.path().toStdString() + "/native";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        // The thread must end before the listener is closed, because serve() may still be polling
        // that descriptor.
        finish();
        close(listener_);
    }
    // Stops serving; what the client sent may be read after this.
    void finish()
    {
        // The join is what allows `cookie` and `commands`, which are not atomic, to be read
        // afterwards. A second call does nothing more, so a test may call this ahead of the
        // destructor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const std::string& path() const { return path_; }

    // What the client sent first.
    std::atomic<bool> sawCredentials{false};
    std::atomic<std::uint32_t> claimedVersion{0};
    Bytes cookie;
    std::vector<std::uint32_t> commands;

    // Puts the 20-byte header in front of the payload: length, channel, two offset words and
    // flags, four bytes each. The length leaves out the header. Commands use channel 0xFFFFFFFF,
    // and audio data has a stream's number there.
    static Bytes frame(const Tags& t, std::uint32_t channel = 0xFFFFFFFFu)
    {
        Bytes f;
        put32(f, std::uint32_t(t.b.size()));
        put32(f, channel);
        put32(f, 0);
        put32(f, 0);
        put32(f, 0);
        f.insert(f.end(), t.b.begin(), t.b.end());
        return f;
    }
    // A reply repeats the tag of the request, which is how the client matches the two.
    static Bytes reply(std::uint32_t tag, const Tags& body = {})
    {
        return frame(Tags().u32(PulseNative::Reply).u32(tag).add(body));
    }

private:
    // Reads exactly n bytes, however the stream splits them, and gives up on an error, a closed
    // connection or five seconds without data. For n = 0 it succeeds without touching the socket.
    // Credentials are looked at only while `first` is set.
    bool readAll(int fd, std::uint8_t* p, std::size_t n, bool first)
    {
        while (n) {
            iovec iov{p, n};
            // Credentials arrive beside the data as a control message. Its header needs the
            // alignment of cmsghdr, which a plain char array would not guarantee.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 5000) <= 0)
                return false;
            const ssize_t r = recvmsg(fd, &msg, 0);
            if (r <= 0)
                return false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); first && c; c = CMSG_NXTHDR(&msg, c)) {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                // Client and server run in the same process, so the credentials must carry this
                // process's own user and process ids.
                if (c->cmsg_type == SCM_CREDENTIALS && cred.uid == getuid() && cred.pid == getpid())
                    sawCredentials = true;
            }
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    void serve()
    {
        int fd = -1;
        // Waits in steps of 20 ms so that finish() is noticed even if no client ever connects. One
        // connection is accepted in the server's life, so a second exchange needs a new server.
        while (!stop_ && fd < 0) {
            pollfd pfd{listener_, POLLIN, 0};
            if (poll(&pfd, 1, 20) > 0)
                fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0)
            return;
        const int on = 1;
        // Without this option the kernel doesn't hand the sender's credentials to recvmsg().
        setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        bool first = true;
        while (!stop_) {
            std::uint8_t d[20];
            if (!readAll(fd, d, sizeof d, first))
                break;
            // The first header word is the payload's length and sets the size of the buffer.
            Bytes payload(get32(d));
            if (!readAll(fd, payload.data(), payload.size(), first))
                break;
            first = false;
            const auto m = PulseNative::parseMessage(payload.data(), payload.size());
            if (!m)
                break;
            commands.push_back(m->command);
            // The version takes 5 bytes, the head of the cookie block another 5 (tag and length)
            // and the cookie 256, so the body is 266 bytes. The version's digits therefore start
            // at offset 1 and the cookie at offset 10.
            if (m->command == PulseNative::Auth && m->bodySize == 5 + 5 + 256) {
                claimedVersion = get32(m->body + 1);
                cookie.assign(m->body + 10, m->body + m->bodySize);
            }
            // The frames go out in the order the script returned them. MSG_NOSIGNAL keeps a client
            // that has already hung up from ending the test process with SIGPIPE.
            for (const Bytes& out : script_(m->command, m->tag))
                send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
        // Stay open until the test ends, as a stuck server would.
        while (!stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(fd);
    }

    QTemporaryDir dir_;
    std::string path_;
    int listener_ = -1;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A well-behaved server: version 35, we are client 7, one microphone and the
// monitor of sink 3; `outputs` are the recording streams.
ScriptedServer::Script behaved(std::vector<OutputFields> outputs, std::uint32_t version = 35 | 0x80000000u)
{
    // Both values are captured by copy, because the script runs on the server's thread after
    // behaved() has returned. The default version has its top bit set as a flag beside the number,
    // so the client has to read 35 out of it.
    return [outputs, version](std::uint32_t command, std::uint32_t tag) -> std::vector<Bytes> {
        switch (command) {
        case PulseNative::Auth:
            return {ScriptedServer::reply(tag, Tags().u32(version))};
        case PulseNative::SetClientName:
            return {ScriptedServer::reply(tag, Tags().u32(7))};
        case PulseNative::GetSourceInfoList:
            return {ScriptedServer::reply(tag, source({.index = 1}).add(source({.index = 4, .monitorOf = 3, .ports = 0})))};
        case PulseNative::GetSourceOutputInfoList: {
            Tags list;
            for (const OutputFields& o : outputs)
                list.add(output(o));
            return {ScriptedServer::reply(tag, list)};
        }
        default:
            return {};
        }
    };
}

bool askAt(const ScriptedServer& server, int timeoutMs = 2000)
{
    // PULSE_SERVER names this one socket for the length of the call, so a sound server running on
    // the machine is not asked.
    Env env;
    env.set("PULSE_SERVER", ("unix:" + server.path()).c_str());
    return PulseNative::micInUse(timeoutMs);
}

TEST(PulseExchange, SendsCredentialsAndTheCookieAndReadsTheAnswer)
{
    QTemporaryDir home;
    const std::string cookieFile = home.path().toStdString() + "/my-cookie";
    // Holds each byte value from 0 to 255 once, so a cookie cut at a zero byte or changed by text
    // handling would not compare equal.
    std::string secret(256, '\0');
    for (int i = 0; i < 256; ++i)
        secret[std::size_t(i)] = char(i);
    // The unnamed stream is destroyed at the end of the statement, which writes the file out
    // before the client reads it.
    std::ofstream(cookieFile, std::ios::binary) << secret;
    Env env;
    // Points the search for a cookie at the temporary folder, so that the user's own file is not
    // picked up.
    env.set("HOME", home.path().toLocal8Bit().constData());
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("PULSE_COOKIE", cookieFile.c_str());

    {
        ScriptedServer server(behaved({{.client = 9, .source = 1}}));
        EXPECT_TRUE(askAt(server));
        // The server's thread fills `cookie` and `commands`, so it has to be stopped before they
        // are compared.
        server.finish();
        EXPECT_TRUE(server.sawCredentials);
        EXPECT_EQ(server.claimedVersion, PulseNative::kProtocolVersion);
        EXPECT_EQ(std::string(server.cookie.begin(), server.cookie.end()), secret);
        // Auth, SetClientName, GetSourceInfoList and GetSourceOutputInfoList, in that order.
        // Comparing the whole list also shows that the client sends nothing else.
        EXPECT_EQ(server.commands, (std::vector<std::uint32_t>{8, 9, 24, 32}));
    }
    // The usual file in the configuration folder; a wrong-sized one is not sent.
    env.set("PULSE_COOKIE", nullptr);
    // With XDG_CONFIG_HOME unset, the configuration folder is .config below HOME.
    const std::string usual = home.path().toStdString() + "/.config/pulse/cookie";
    std::filesystem::create_directories(home.path().toStdString() + "/.config/pulse");
    std::ofstream(usual, std::ios::binary) << std::string(256, 'c');
    {
        ScriptedServer server(behaved({}));
        EXPECT_FALSE(askAt(server));
        server.finish();
        EXPECT_EQ(std::string(server.cookie.begin(), server.cookie.end()), std::string(256, 'c'));
    }
    std::ofstream(usual, std::ios::binary | std::ios::trunc) << std::string(300, 'c');
    {
        ScriptedServer server(behaved({}));
        EXPECT_FALSE(askAt(server));
        server.finish();
        EXPECT_EQ(std::string(server.cookie.begin(), server.cookie.end()), std::string(256, '\0'));
    }
}

TEST(PulseExchange, TheAnswerFollowsTheStreams)
{
    struct Case {
        const char* what;
        std::vector<OutputFields> outputs;
        bool inUse;
    };
    // In these lists client 7 is ourselves, source 1 the microphone and source 4 the monitor. The
    // last case puts the monitor stream first, so a search that stopped at the first stream would
    // give the wrong answer.
    const Case cases[] = {
        {"nobody records", {}, false},
        {"another client records the microphone", {{.client = 9, .source = 1}}, true},
        {"paused", {{.client = 9, .source = 1, .corked = true}}, false},
        {"our own stream", {{.client = 7, .source = 1}}, false},
        {"recording what is played", {{.client = 9, .source = 4}}, false},
        {"one of several", {{.client = 9, .source = 4}, {.index = 6, .client = 10, .source = 1}}, true},
    };
    for (const Case& c : cases) {
        ScriptedServer server(behaved(c.outputs));
        EXPECT_EQ(askAt(server), c.inUse) << c.what;
    }
}

TEST(PulseExchange, PassesOverOtherPacketsOnTheWay)
{
    ScriptedServer server([](std::uint32_t command, std::uint32_t tag) {
        // Each insertion goes to the front, so the frames are sent in the reverse of the order
        // written here: the event, the stray reply, the audio data and then the real answer. This
        // happens for each command, not just the first.
        std::vector<Bytes> out = behaved({{.client = 9, .source = 1}})(command, tag);
        // An event, a reply to a tag never sent and audio data ahead of each answer.
        out.insert(out.begin(), ScriptedServer::frame(Tags().raw({1, 2, 3, 4}), 0));
        out.insert(out.begin(), ScriptedServer::reply(tag + 100, Tags().u32(1)));
        out.insert(out.begin(), ScriptedServer::frame(Tags().u32(66).u32(0xFFFFFFFFu).u32(0x10).u32(5)));
        return out;
    });
    EXPECT_TRUE(askAt(server));
}

TEST(PulseExchange, AnyFailureMeansNotInUse)
{
    using Script = ScriptedServer::Script;
    // A well-behaved server except for its answer to one command.
    const auto replacing = [](std::uint32_t which, std::function<std::vector<Bytes>(std::uint32_t tag)> answer) -> Script {
        // The other commands are answered as if another client were recording the microphone. An
        // exchange that got past the bad answer would return true, so false shows that the failure
        // was noticed.
        return [which, answer](std::uint32_t command, std::uint32_t tag) {
            return command == which ? answer(tag) : behaved({{.client = 9, .source = 1}})(command, tag);
        };
    };
    // Builds an answer with the right tag, so the client accepts it as meant for its request and
    // has to judge the command and the body.
    const auto answer = [](std::uint32_t command, Tags body) {
        return [command, body](std::uint32_t tag) {
            return std::vector<Bytes>{ScriptedServer::frame(Tags().u32(command).u32(tag).add(body))};
        };
    };
    // Sends the given bytes as they are, without a header or the request's tag.
    const auto bytes = [](Bytes b) { return [b](std::uint32_t) { return std::vector<Bytes>{b}; }; };
    // A bare 20-byte header that announces 17 MiB, with no payload behind it.
    Bytes huge;
    put32(huge, 17 * 1024 * 1024);
    put32(huge, 0xFFFFFFFFu);
    huge.insert(huge.end(), 12, 0);
    struct Case {
        const char* what;
        Script script;
    };
    const Case cases[] = {
        {"the server refuses us", replacing(PulseNative::Auth, answer(PulseNative::Error, Tags().u32(1)))},
        {"a server too old", behaved({{.client = 9, .source = 1}}, 23)},
        {"an error for the list", replacing(PulseNative::GetSourceOutputInfoList, answer(PulseNative::Error, Tags().u32(5)))},
        {"a broken list", replacing(PulseNative::GetSourceOutputInfoList, answer(PulseNative::Reply, Tags().u32(5).str("x")))},
        {"more after the version", replacing(PulseNative::Auth, answer(PulseNative::Reply, Tags().u32(35).u32(0)))},
        {"no client index", replacing(PulseNative::SetClientName, answer(PulseNative::Reply, Tags()))},
        {"a frame larger than the protocol allows", replacing(PulseNative::SetClientName, bytes(huge))},
        {"an empty frame", replacing(PulseNative::SetClientName, bytes(Bytes(20, 0)))},
        {"a command frame with flags", replacing(PulseNative::SetClientName, [](std::uint32_t tag) {
             Bytes f = ScriptedServer::reply(tag, Tags().u32(7));
             // Byte 19 is the last of the header's flags word, which fills bytes 16 to 19. The
             // rest of the frame remains a correct reply.
             f[19] = 1;
             return std::vector<Bytes>{f};
         })},
        {"a frame cut short", replacing(PulseNative::GetSourceInfoList, bytes(Bytes{0, 0}))},
    };
    for (const Case& c : cases) {
        // Each case gets a server of its own, as a server takes one connection. The frame cut
        // short leaves the connection open after two bytes, so there the client has to run out its
        // 1000 ms.
        ScriptedServer server(c.script);
        EXPECT_FALSE(askAt(server, 1000)) << c.what;
    }
}

TEST(PulseExchange, ASilentServerCostsNoMoreThanTheTimeout)
{
    // Takes the connection and reads the request but never answers, so neither a refusal nor a
    // closed socket can end the wait early.
    ScriptedServer server([](std::uint32_t, std::uint32_t) { return std::vector<Bytes>{}; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(askAt(server, 300));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the client really waited, with 50 ms of slack below the 300 asked
    // for. The upper one leaves room for a busy machine, yet would catch a timeout started afresh
    // for many steps.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

} // namespace
