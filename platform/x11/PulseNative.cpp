/*
 * Asks the sound server, over PulseAudio's native socket protocol, whether another client is
 * recording from something other than a monitor. micInUse() opens a Connection to the first
 * candidate socket that accepts, and ask() then logs in, names the client and fetches the sources
 * and the recording streams, one request and reply at a time. Writer builds the requests, Reader
 * takes the replies apart, and recording() decides from the two lists. One deadline covers the
 * whole exchange, and a failure at any step gives the same false as a microphone at rest.
 */
#include "platform/x11/PulseNative.h"

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace PulseNative {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCookieSize = 256;
constexpr std::size_t kMaxChannels = 32;                // a channel map or volume never has more
constexpr std::uint32_t kMaxPropertySize = 64 * 1024;   // libpulse refuses longer property values
constexpr std::uint32_t kMaxFrame = 16 * 1024 * 1024;   // the protocol's own frame limit
constexpr std::uint32_t kPortAvailableYes = 2;          // the largest port availability
constexpr std::uint32_t kVersionMask = 0xFFFF;          // the rest of the version word is flags
constexpr std::uint32_t kCommandChannel = 0xFFFFFFFFu;  // frames on other channels carry audio
constexpr char kSystemSocket[] = "/var/run/pulse/native";

// Put together byte by byte, so neither alignment nor the host's byte order matters: 00 00 01 00
// gives 256.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// A tagstruct, read from the front. Every read checks what is left first;
// a wrong tag or a short field fails the read and the caller gives up.
class Reader {
public:
    // A null pointer counts as empty data whatever the size says, so no read follows it.
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(data ? size : 0) {}

    bool atEnd() const { return pos_ == n_; }
    std::size_t position() const { return pos_; }

    // A failed read may already have passed the tag, so a Reader is of no use after its first
    // failure. Passing no pointer checks the field and steps over it.
    bool u32(std::uint32_t* v = nullptr) { return tag('L') && raw32(v); }
    bool u8(std::uint8_t* v = nullptr) { return tag('B') && raw8(v); }
    // The tag is itself the value, '1' or '0'; no byte follows it.
    bool boolean(bool* v = nullptr)
    {
        if (pos_ >= n_ || (p_[pos_] != '1' && p_[pos_] != '0'))
            return false;
        if (v)
            *v = p_[pos_] == '1';
        ++pos_;
        return true;
    }
    bool usec() { return tag('U') && skip(8); }
    bool volume() { return tag('V') && skip(4); }
    bool sampleSpec() { return tag('a') && skip(6); } // format, channels, rate
    bool channelMap()
    {
        std::uint8_t n = 0;
        return tag('m') && raw8(&n) && n <= kMaxChannels && skip(n);
    }
    // Four bytes for each channel after the count: stereo takes the tag, a 2 and 8 bytes, 10 in
    // all.
    bool cvolume()
    {
        std::uint8_t n = 0;
        return tag('v') && raw8(&n) && n <= kMaxChannels && skip(std::size_t(n) * 4);
    }
    // 't' and text up to a NUL inside the data, or 'N' for no string.
    bool string(std::string_view* s = nullptr, bool* none = nullptr)
    {
        if (pos_ >= n_)
            return false;
        if (p_[pos_] == 'N') {
            ++pos_;
            if (s)
                *s = {};
            if (none)
                *none = true;
            return true;
        }
        if (p_[pos_] != 't')
            return false;
        const std::uint8_t* start = p_ + pos_ + 1;
        // Searches only the bytes after the tag that are still in the data, so text without its
        // end fails instead of running on.
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, n_ - pos_ - 1));
        if (!nul)
            return false;
        // The view points into the reader's data and holds only while that buffer lives.
        if (s)
            *s = std::string_view(reinterpret_cast<const char*>(start), std::size_t(nul - start));
        if (none)
            *none = false;
        // The text plus its tag and its NUL: 't' 'a' 'b' 0 moves on by 4.
        pos_ += std::size_t(nul - start) + 2;
        return true;
    }
    // Keys with their sizes and values, ended by a missing key.
    bool proplist()
    {
        if (!tag('P'))
            return false;
        for (;;) {
            std::string_view key;
            bool none = false;
            if (!string(&key, &none))
                return false;
            // The missing key is the only good way out; data that ends before it fails in string()
            // above.
            if (none)
                return true;
            if (key.empty() || std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }))
                return false;
            std::uint32_t size = 0;
            std::uint32_t again = 0;
            // The size comes twice, as a field of its own and again inside the value, and both
            // must agree before that many bytes are skipped.
            if (!u32(&size) || size > kMaxPropertySize || !tag('x') || !raw32(&again) || again != size || !skip(size))
                return false;
        }
    }
    bool formatInfo() { return tag('f') && u8() && proplist(); }

private:
    bool tag(char t)
    {
        if (pos_ >= n_ || p_[pos_] != static_cast<std::uint8_t>(t))
            return false;
        ++pos_;
        return true;
    }
    bool raw8(std::uint8_t* v)
    {
        if (n_ - pos_ < 1)
            return false;
        if (v)
            *v = p_[pos_];
        ++pos_;
        return true;
    }
    bool raw32(std::uint32_t* v)
    {
        if (n_ - pos_ < 4)
            return false;
        if (v)
            *v = be32(p_ + pos_);
        pos_ += 4;
        return true;
    }
    // Compares with what is left rather than adding k to the position, which could wrap. pos_
    // never passes n_, so the subtraction cannot go below zero.
    bool skip(std::size_t k)
    {
        if (n_ - pos_ < k)
            return false;
        pos_ += k;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// The fields have no names on the wire, so the order of these calls is the format: one left out or
// swapped makes the next tag check fail, or shifts a value into the wrong member. Only the index
// and the monitored sink are kept; the rest is read to reach the next entry.
bool readSource(Reader& r, Source* s)
{
    std::uint32_t ports = 0;
    if (!(r.u32(&s->index) && r.string() && r.string() && r.sampleSpec() && r.channelMap() && r.u32() // owner module
          && r.cvolume() && r.boolean() && r.u32(&s->monitorOfSink) && r.string() && r.usec()       // latency
          && r.string() && r.u32()                                                                     // driver, flags
          && r.proplist() && r.usec()                                                                  // configured latency
          && r.volume() && r.u32() && r.u32() && r.u32()                                               // base volume, state, steps, card
          && r.u32(&ports)))
        return false;
    // The count comes from the server, but each round uses up bytes or fails, so a huge count ends
    // with the data.
    for (std::uint32_t i = 0; i < ports; ++i) {
        std::uint32_t available = 0;
        if (!(r.string() && r.string() && r.u32() && r.u32(&available)) || available > kPortAvailableYes)
            return false;
    }
    std::uint8_t formats = 0;
    if (!r.string() || !r.u8(&formats)) // active port
        return false;
    for (unsigned i = 0; i < formats; ++i) {
        if (!r.formatInfo())
            return false;
    }
    return true;
}

// Same rule as readSource(): the order is the format. Kept are the index, the client, the source
// and the corked flag, which is all recording() and its callers work from.
bool readSourceOutput(Reader& r, SourceOutput* o)
{
    return r.u32(&o->index) && r.string() && r.u32() && r.u32(&o->client) && r.u32(&o->source) // name, owner module
        && r.sampleSpec() && r.channelMap() && r.usec() && r.usec()                            // buffer and source latency
        && r.string() && r.string() && r.proplist()                                            // resampler, driver
        && r.boolean(&o->corked)                                                               //
        && r.cvolume() && r.boolean() && r.boolean() && r.boolean() && r.formatInfo();         // mute, has/writable volume
}

// The reply carries no count: entries follow one another until the body ends. An empty body is
// therefore a valid empty list, while one bad entry discards the whole list. The loop ends because
// each entry that reads well has moved the reader on.
template <class T, class Read>
std::optional<std::vector<T>> readList(const std::uint8_t* body, std::size_t size, Read read)
{
    Reader r(body, size);
    std::vector<T> list;
    while (!r.atEnd()) {
        T entry;
        if (!read(r, &entry))
            return std::nullopt;
        list.push_back(entry);
    }
    return list;
}

// A packet being built: a tagstruct, framed by its descriptor on the way out.
class Writer {
public:
    void u32(std::uint32_t v)
    {
        bytes_.push_back('L');
        raw32(v);
    }
    void string(std::string_view s)
    {
        bytes_.push_back('t');
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
    }
    void arbitrary(const std::uint8_t* data, std::size_t size)
    {
        bytes_.push_back('x');
        raw32(std::uint32_t(size));
        bytes_.insert(bytes_.end(), data, data + size);
    }
    // Text properties; libpulse stores each with its NUL.
    void proplist(std::initializer_list<std::pair<std::string_view, std::string_view>> props)
    {
        bytes_.push_back('P');
        for (const auto& [key, value] : props) {
            string(key);
            // Copied so that a NUL is sure to follow the text, which a string_view does not
            // promise. "Mewdrift" has 8 characters and goes out with size 9, given twice as
            // Reader::proplist() expects it.
            std::string v(value);
            u32(std::uint32_t(v.size() + 1));
            arbitrary(reinterpret_cast<const std::uint8_t*>(v.c_str()), v.size() + 1);
        }
        bytes_.push_back('N');
    }
    std::vector<std::uint8_t> frame() const
    {
        std::vector<std::uint8_t> f;
        f.reserve(20 + bytes_.size());
        // Five words of four bytes go ahead of the tagstruct: the length of the body alone, the
        // channel, two zero words and the flags. A body of 10 bytes, such as askFor() builds,
        // makes a frame of 30.
        const std::uint32_t descriptor[5] = {std::uint32_t(bytes_.size()), kCommandChannel, 0, 0, 0};
        for (std::uint32_t d : descriptor) {
            for (int shift = 24; shift >= 0; shift -= 8)
                f.push_back(std::uint8_t(d >> shift));
        }
        f.insert(f.end(), bytes_.begin(), bytes_.end());
        return f;
    }
    // explicit_bzero because an ordinary memset on a buffer that is not read again may be
    // optimised away.
    void wipe() { explicit_bzero(bytes_.data(), bytes_.size()); }

private:
    void raw32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back(std::uint8_t(v >> shift));
    }
    std::vector<std::uint8_t> bytes_;
};

// A variable set to nothing counts as unset here. The pointer belongs to the environment, so
// callers copy the text.
const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string homeDir()
{
    if (const char* home = env("HOME"))
        return home;
    // The strings in pw point into this buffer; the return below copies the path before the buffer
    // goes.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Empty when no home directory is known either; callers must test for that before adding a file
// name.
std::string configDir()
{
    if (const char* config = env("XDG_CONFIG_HOME"))
        return std::string(config) + "/pulse";
    const std::string home = homeDir();
    return home.empty() ? std::string() : home + "/.config/pulse";
}

// The first line of the machine id file (at most 32 characters), else the host name.
std::string machineId()
{
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QByteArray data;
        if (SafeFile::read(QString::fromLatin1(file), 1024, &data) != SafeFile::ReadStatus::Ok)
            continue;
        // Cut to 32 characters first, then at the first line end, so a shorter id does not keep
        // its newline. An empty first line moves on to the next file.
        std::string id = data.left(32).toStdString();
        id = id.substr(0, id.find_first_of("\r\n"));
        if (!id.empty())
            return id;
    }
    // The last byte is never handed to gethostname(), so the name stays terminated even if it was
    // cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        return host;
    return {};
}

// Where a per-user server puts its socket: libpulse's runtime directory rule.
std::string runtimeDir()
{
    if (const char* runtime = env("PULSE_RUNTIME_PATH"))
        return runtime;
    if (const char* xdg = env("XDG_RUNTIME_DIR")) {
        struct stat st{};
        // A directory that belongs to another user, as when the environment was kept across a
        // change of user, is not used, and the home directory is not tried in its place. If stat()
        // fails the path is still returned, and opening the socket decides.
        if (stat(xdg, &st) == 0 && st.st_uid != getuid())
            return {};
        return std::string(xdg) + "/pulse";
    }
    // Without XDG_RUNTIME_DIR: a link beside the configuration, named after the machine.
    const std::string home = homeDir();
    struct stat st{};
    if (home.empty() || stat(home.c_str(), &st) != 0 || st.st_uid != getuid())
        return {};
    // An existing ~/.pulse goes before the configuration directory. With neither ~/.pulse nor
    // XDG_CONFIG_HOME, home /home/u and id abc give /home/u/.config/pulse/abc-runtime.
    std::string base = home + "/.pulse";
    if (access(base.c_str(), F_OK) != 0)
        base = configDir();
    const std::string id = machineId();
    if (base.empty() || id.empty())
        return {};
    return base + "/" + id + "-runtime";
}

// Tries the file named by PULSE_COOKIE, then the one in the configuration directory, then the one
// in the home directory, and takes the first that holds a full cookie.
std::array<std::uint8_t, kCookieSize> cookie()
{
    std::vector<std::string> files;
    const std::string config = configDir();
    // A relative name is taken from the configuration directory: "k" becomes
    // /home/u/.config/pulse/k. Without such a directory it is used as it stands.
    if (const char* named = env("PULSE_COOKIE"))
        files.push_back(named[0] == '/' || config.empty() ? std::string(named) : config + "/" + named);
    if (!config.empty())
        files.push_back(config + "/cookie");
    const std::string home = homeDir();
    if (!home.empty())
        files.push_back(home + "/.pulse-cookie");

    std::array<std::uint8_t, kCookieSize> c{};
    for (const std::string& file : files) {
        QByteArray data;
        // Exactly 256 bytes or nothing: a shorter file is passed over and the next one tried, so c
        // never holds part of a cookie.
        const bool ok = SafeFile::read(QString::fromStdString(file), qint64(kCookieSize), &data) == SafeFile::ReadStatus::Ok
            && data.size() == qsizetype(kCookieSize);
        if (ok)
            std::memcpy(c.data(), data.constData(), kCookieSize);
        // Done for a rejected file too, and before the loop is left, so this buffer is cleared on
        // both paths.
        if (!data.isEmpty())
            explicit_bzero(data.data(), std::size_t(data.size()));
        if (ok)
            break;
    }
    // A server that knows us by our credentials does not need it: all zeros then.
    return c;
}

// One connection to the server, every wait bounded by the deadline.
class Connection {
public:
    // The deadline is a point in time, not a span: each wait takes from the same allowance,
    // however many there are.
    explicit Connection(Clock::time_point deadline) : deadline_(deadline) {}
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must leave room for its NUL: sun_path has 108 bytes on Linux, so 107 characters
        // is the longest that fits.
        if (path.empty() || path.size() >= sizeof addr.sun_path || remainingMs() <= 0)
            return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        // A server whose queue is full makes connect() wait: no longer than we may.
        const int ms = remainingMs();
        // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
        const timeval tv{ms / 1000, (ms % 1000) * 1000};
        // Non-blocking comes last on purpose. connect() has to block for the send timeout to bound
        // it; from then on wait() does the bounding, and a read or write must return at once.
        if (setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0
            || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
            || fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(fd_);
            // Marks the socket as gone, so the destructor does not close the same number a second
            // time.
            fd_ = -1;
            return false;
        }
        return true;
    }

    // The first bytes go with our credentials, by which a server knows a
    // client of its own user.
    bool send(const std::vector<std::uint8_t>& frame, bool withCredentials)
    {
        // The socket may take only part of a frame; each round goes on from what was accepted.
        std::size_t sent = 0;
        while (sent < frame.size()) {
            if (!wait(POLLOUT))
                return false;
            ssize_t n;
            // Decided by the bytes sent, not by the round: if the first attempt is interrupted or
            // finds the socket full, sent is still 0 and the credentials go along again.
            if (withCredentials && sent == 0) {
                iovec iov{const_cast<std::uint8_t*>(frame.data()), frame.size()};
                // Aligned because the buffer is written through a cmsghdr pointer below.
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                cmsghdr* cm = CMSG_FIRSTHDR(&msg);
                cm->cmsg_level = SOL_SOCKET;
                cm->cmsg_type = SCM_CREDENTIALS;
                cm->cmsg_len = CMSG_LEN(sizeof(ucred));
                const ucred creds{getpid(), getuid(), getgid()};
                std::memcpy(CMSG_DATA(cm), &creds, sizeof creds);
                // MSG_NOSIGNAL turns a server that has hung up into an error return; without it
                // SIGPIPE would end the program by default.
                n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
            } else {
                n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            }
            if (n > 0)
                sent += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
        }
        return true;
    }

    // The body of the reply to `tag`. Other commands the server sends, and
    // replies to other tags, are passed over; an error reply is a failure.
    bool reply(std::uint32_t tag, std::vector<std::uint8_t>* body)
    {
        for (;;) {
            std::uint8_t descriptor[20];
            if (!readExact(descriptor, sizeof descriptor))
                return false;
            const std::uint32_t length = be32(descriptor);
            const std::uint32_t channel = be32(descriptor + 4);
            const std::uint32_t flags = be32(descriptor + 16);
            if (length == 0 || length > kMaxFrame)
                return false;
            // Grown as the bytes arrive, so a lying length costs no memory.
            std::vector<std::uint8_t> payload;
            while (payload.size() < length) {
                const std::size_t at = payload.size();
                // Room is made for at most 64 KiB at a time: a length of 100000 is read as 65536
                // and then 34464 bytes.
                payload.resize(at + std::min<std::size_t>(length - at, 64 * 1024));
                if (!readExact(payload.data() + at, payload.size() - at))
                    return false;
            }
            // Skipped only after the payload was read in full. Leaving earlier would make the next
            // round take payload bytes for a descriptor.
            if (channel != kCommandChannel)
                continue;
            if (flags != 0)
                return false;
            const std::optional<Message> m = parseMessage(payload.data(), payload.size());
            if (!m)
                return false;
            // Server notices may arrive between request and reply, so a frame that does not match
            // is no failure; the deadline ends the wait if the right one never comes.
            if (m->tag != tag || (m->command != Command::Reply && m->command != Command::Error))
                continue;
            if (m->command == Command::Error)
                return false;
            // Copied, because m->body points into the payload, which is gone once this round ends.
            body->assign(m->body, m->body + m->bodySize);
            return true;
        }
    }

private:
    int remainingMs() const
    {
        // Rounded up: with 0.4 ms left this gives 1, where rounding down would give 0 and end the
        // wait too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        // Capped at a minute so the value fits an int; for a longer deadline wait() simply polls
        // again.
        return left <= 0 ? 0 : int(std::min<long long>(left, 60 * 1000));
    }
    bool wait(short events)
    {
        for (;;) {
            // Worked out anew each round, so neither a signal nor a poll that ran out starts the
            // time afresh.
            const int ms = remainingMs();
            if (ms <= 0)
                return false;
            pollfd p{fd_, events, 0};
            const int rc = ::poll(&p, 1, ms);
            if (rc > 0)
                return true; // ready, or hung up: the next read or write tells which
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }
    // Reads first and waits only when the socket is empty. A connection closed before the full
    // size has come is a failure, even if some bytes arrived.
    bool readExact(std::uint8_t* to, std::size_t size)
    {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_, to + got, size - got, 0);
            if (n > 0) {
                got += std::size_t(n);
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN))
                return false;
        }
        return true;
    }

    int fd_ = -1;
    Clock::time_point deadline_;
};

// A command with nothing after its tag, and the body of its reply.
bool askFor(Connection& c, std::uint32_t command, std::uint32_t tag, std::vector<std::uint8_t>* body)
{
    Writer w;
    w.u32(command);
    w.u32(tag);
    return c.send(w.frame(), false) && c.reply(tag, body);
}

// The order matters. The server must accept the login before it answers anything else, and naming
// the client brings back our own index, which recording() needs to leave our streams out. Tags 0
// to 3 follow the requests in turn.
bool ask(Connection& c)
{
    {
        std::array<std::uint8_t, kCookieSize> key = cookie();
        Writer auth;
        auth.u32(Command::Auth);
        auth.u32(0);
        auth.u32(kProtocolVersion); // no shared memory: everything comes over the socket
        auth.arbitrary(key.data(), key.size());
        std::vector<std::uint8_t> frame = auth.frame();
        // The cookie now sits in the frame, so its two earlier buffers are cleared before send(),
        // which may wait.
        explicit_bzero(key.data(), key.size());
        auth.wipe();
        const bool sent = c.send(frame, true);
        // Ahead of the test below, so a failed send clears the frame as well.
        explicit_bzero(frame.data(), frame.size());
        if (!sent)
            return false;
    }
    std::vector<std::uint8_t> body;
    std::uint32_t serverVersion = 0;
    if (!c.reply(0, &body))
        return false;
    {
        Reader r(body.data(), body.size());
        // Only the low 16 bits are compared: 0x80000020 counts as version 32. Without the mask a
        // flag bit would make an old server look new.
        if (!r.u32(&serverVersion) || !r.atEnd() || (serverVersion & kVersionMask) < kOldestServer)
            return false;
    }

    Writer name;
    name.u32(Command::SetClientName);
    name.u32(1);
    name.proplist({{"application.name", "Mewdrift"}});
    std::uint32_t self = kInvalidIndex;
    if (!c.send(name.frame(), false) || !c.reply(1, &body))
        return false;
    {
        Reader r(body.data(), body.size());
        // The reply must hold the index and nothing more; anything else means the format is not
        // the one expected.
        if (!r.u32(&self) || !r.atEnd())
            return false;
    }

    if (!askFor(c, Command::GetSourceInfoList, 2, &body))
        return false;
    const auto sources = parseSources(body.data(), body.size());
    // Tests whether the list could be read, not whether it has entries: a machine without sources
    // still gets a proper answer.
    if (!sources || !askFor(c, Command::GetSourceOutputInfoList, 3, &body))
        return false;
    const auto outputs = parseSourceOutputs(body.data(), body.size());
    return outputs && recording(*sources, *outputs, self);
}

} // namespace

// Splits command and tag from the rest without copying. The body points into data, so the caller's
// buffer must outlive the Message.
std::optional<Message> parseMessage(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    Message m;
    if (!r.u32(&m.command) || !r.u32(&m.tag))
        return std::nullopt;
    m.body = data + r.position();
    m.bodySize = size - r.position();
    return m;
}

std::optional<std::vector<Source>> parseSources(const std::uint8_t* body, std::size_t size)
{
    return readList<Source>(body, size, readSource);
}

std::optional<std::vector<SourceOutput>> parseSourceOutputs(const std::uint8_t* body, std::size_t size)
{
    return readList<SourceOutput>(body, size, readSourceOutput);
}

// A stream counts when it is running, is not ours and does not record a monitor, which carries
// what a sink plays rather than a microphone. Say source 0 monitors a sink, source 1 does not, and
// self is 9: client 7 on source 0 is ignored, client 7 on source 1 counts unless corked.
bool recording(const std::vector<Source>& sources, const std::vector<SourceOutput>& outputs, std::uint32_t self)
{
    std::set<std::uint32_t> monitors;
    for (const Source& s : sources) {
        if (s.monitorOfSink != kInvalidIndex)
            monitors.insert(s.index);
    }
    return std::any_of(outputs.begin(), outputs.end(), [&](const SourceOutput& o) {
        // A stream whose source is not in the list counts as well, since only known monitors are
        // left out.
        return !o.corked && o.client != self && !monitors.contains(o.source);
    });
}

// Gives the paths in the order they are to be tried. The list can be empty, and micInUse() then
// answers false.
std::vector<std::string> serverSockets()
{
    std::vector<std::string> sockets;
    // Plain getenv, not env(): a variable that is set but empty still counts as set, so the
    // default sockets below are not added.
    if (const char* servers = std::getenv("PULSE_SERVER")) {
        // Only the servers named, as libpulse does. Network servers are not
        // asked: the check is about this machine's microphone.
        std::string_view rest(servers);
        std::string id;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t\n");
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            // Entries are parted by blanks. If our id is abc, "{abc}unix:/run/p tcp:host" gives
            // the one socket /run/p: braces and prefix are cut off the first entry, and the second
            // is dropped for not being a path.
            std::string_view entry = rest.substr(0, rest.find_first_of(" \t\n"));
            rest.remove_prefix(entry.size());
            if (entry.front() == '{') {
                // "{machine id}address": only this machine's.
                const std::size_t close = entry.find('}');
                if (close == std::string_view::npos)
                    continue;
                // Looked up at the first entry that needs it and kept for the others, as it reads
                // files.
                if (id.empty())
                    id = machineId();
                if (entry.substr(1, close - 1) != id)
                    continue;
                entry.remove_prefix(close + 1);
            }
            if (entry.starts_with("unix:"))
                entry.remove_prefix(5);
            if (entry.starts_with('/'))
                sockets.emplace_back(entry);
        }
        return sockets;
    }
    const std::string runtime = runtimeDir();
    if (!runtime.empty())
        sockets.push_back(runtime + "/native");
    // Last, so a server of the user's own goes before the system-wide one.
    sockets.emplace_back(kSystemSocket);
    return sockets;
}

bool micInUse(int timeoutMs)
{
    // Set once for the whole list: time spent on a socket that does not open is missing from the
    // next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const std::string& socket : serverSockets()) {
        Connection c(deadline);
        // The first server that answers the door is the one asked, as libpulse does.
        if (c.open(socket))
            return ask(c);
    }
    return false;
}

} // namespace PulseNative
