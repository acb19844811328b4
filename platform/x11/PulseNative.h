#pragma once
// Just enough of PulseAudio's native protocol (which PipeWire's Pulse server
// speaks too) to ask whether another client records from a real input, without
// loading libpulse and its codec chain into the process.
//
// We claim protocol version 32, so a server lays out its replies as of that
// version; every server from version 24 on (PulseAudio 2.0, every PipeWire)
// sends the two lists we read in exactly that layout. Older servers are not
// asked. The parsers below read plain bytes, check every length against what
// is left, and turn anything malformed or truncated into "no answer".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PulseNative {

inline constexpr std::uint32_t kProtocolVersion = 32;
inline constexpr std::uint32_t kOldestServer = 24;
inline constexpr std::uint32_t kInvalidIndex = 0xFFFFFFFFu;

// Command numbers (the protocol's own).
enum Command : std::uint32_t {
    Error = 0,
    Reply = 2,
    Auth = 8,
    SetClientName = 9,
    GetSourceInfoList = 24,
    GetSourceOutputInfoList = 32,
};

struct Source {
    std::uint32_t index = kInvalidIndex;
    std::uint32_t monitorOfSink = kInvalidIndex;
};

struct SourceOutput {
    std::uint32_t index = kInvalidIndex;
    std::uint32_t client = kInvalidIndex;
    std::uint32_t source = kInvalidIndex;
    bool corked = false;
};

// A command packet's payload: its command, its tag, and the rest.
struct Message {
    std::uint32_t command = 0;
    std::uint32_t tag = 0;
    const std::uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

std::optional<Message> parseMessage(const std::uint8_t* data, std::size_t size);

// The body of a reply to GetSourceInfoList / GetSourceOutputInfoList: every
// entry read completely, nothing left over.
std::optional<std::vector<Source>> parseSources(const std::uint8_t* body, std::size_t size);
std::optional<std::vector<SourceOutput>> parseSourceOutputs(const std::uint8_t* body, std::size_t size);

// Someone records: a running stream of another client on a source that is not
// the monitor of a sink.
bool recording(const std::vector<Source>& sources, const std::vector<SourceOutput>& outputs, std::uint32_t self);

// The sockets libpulse would try, in its order, from the environment: the
// entries of $PULSE_SERVER alone when it is set (unix ones only), else the
// per-user socket and then the system one. X11 root properties and client.conf
// are not read.
std::vector<std::string> serverSockets();

// The whole exchange within timeoutMs; no server, any error or the time
// running out mean "no". Never starts a server.
bool micInUse(int timeoutMs);

} // namespace PulseNative
