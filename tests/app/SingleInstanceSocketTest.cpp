// The single-instance socket against peers that do not behave like a second
// launch: split, partial, silent, too many at once, and a file left by a copy
// that was killed.
#include "app/SingleInstance.h"
#include "tests/support/Sockets.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DescriptorsTaken;
using testsupport::openDescriptors;
using testsupport::sendAll;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // `sun_path` has a fixed size. The copy stops one byte short of it, and the zeroed struct
    // supplies the terminator, so a long path is cut instead of running past the array.
    std::memcpy(addr.sun_path, bytes.constData(), std::min(size_t(bytes.size()), sizeof addr.sun_path - 1));
    return addr;
}

int connectTo(const QString& path)
{
    // The caller owns the returned descriptor; a failed connection is closed here and gives -1.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other side has closed (the instance never writes back).
bool closedByPeer(int fd)
{
    // The zero timeout makes this a quick look that never waits. Nothing to read means still open;
    // readable with no data, or with an error, means closed. A byte that did arrive would be
    // consumed.
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Every test starts with `first` holding the socket. It runs on the test's own thread, so it
// accepts and reads only while events are processed; a plain blocking wait would stall it.
class SingleInstanceSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variable decides where the socket goes, so it is set before the instance is made,
        // and the folder is open to its owner alone. The handler is in place before `claim`, so no
        // early message is lost.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        first = std::make_unique<SingleInstance>("test.socket");
        first->onMessage = [this](const QString& m) { got << m; };
        ASSERT_EQ(first->claim(QString()), SingleInstance::Role::First);
    }
    QTemporaryDir dir;
    std::unique_ptr<SingleInstance> first;
    QStringList got;
};

TEST_F(SingleInstanceSocketTest, WhatAPeerSendsDecidesTheMessage)
{
    const QByteArray atLimit(int(SingleInstance::maxMessage), 'a');
    struct Row {
        const char* name;
        std::vector<QByteArray> sends; // with a pause between them
        bool halfClose;                // the peer shuts its side after sending
        QStringList expected;
    };
    // The limit counts the text without its line end, so `atLimit` plus a newline still passes and
    // one more byte is dropped. An expected `{""}` is one empty message, from a peer that closed
    // in silence, while `{}` means the handler is not called at all.
    const Row rows[] = {
        {"a line split across sends", {"mewdrift://in", "vite?code=", "MWDR-ABCD-EFGH\n"}, false,
         {"mewdrift://invite?code=MWDR-ABCD-EFGH"}},
        {"only the first line counts", {"mewdrift://one\nmewdrift://two\n"}, false, {"mewdrift://one"}},
        {"the end stands for the line end", {"mewdrift://open"}, true, {"mewdrift://open"}},
        {"connect and close hands over nothing", {}, true, {""}},
        {"a line of exactly the limit", {atLimit + "\n"}, false, {QString::fromLatin1(atLimit)}},
        {"the limit without a line end, then the end", {atLimit}, true, {QString::fromLatin1(atLimit)}},
        {"one byte past the limit", {atLimit + "b"}, true, {}},
        {"far past the limit", {QByteArray(32 * 1024, 'x') + "\n"}, false, {}},
        {"bytes that are not UTF-8", {"mewdrift://\xff\n"}, false, {QString::fromUtf8("mewdrift://\xff")}},
    };
    for (const Row& row : rows) {
        got.clear();
        const int fd = connectTo(first->path());
        ASSERT_GE(fd, 0) << row.name;
        for (const QByteArray& bytes : row.sends) {
            sendAll(fd, bytes);
            // The condition is never true, so this runs events for the full 60 ms. Each piece is
            // read on its own before the next is sent.
            testsupport::waitUntil([] { return false; }, 60);
        }
        if (row.halfClose)
            ::shutdown(fd, SHUT_WR);
        // The instance closes every connection once it has decided.
        EXPECT_TRUE(testsupport::waitUntil([&] { return closedByPeer(fd); }, 1500)) << row.name;
        ::close(fd);
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

TEST_F(SingleInstanceSocketTest, ASilentPeerIsClosedAtTheReadTimeWhileOthersGetThrough)
{
    const int silent = connectTo(first->path());
    ASSERT_GE(silent, 0);
    QElapsedTimer t;
    t.start();
    SingleInstance second("test.socket");
    // The claim returns before `first` has processed anything, because the kernel accepts the
    // connection and the bytes on its behalf. The message reaches `got` only in the wait below.
    EXPECT_EQ(second.claim("mewdrift://open"), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !got.isEmpty(); }, 1000));
    EXPECT_LT(t.elapsed(), 1500);
    // The silent peer must still be open when the other message has arrived, which shows that the
    // two were handled side by side.
    EXPECT_FALSE(closedByPeer(silent));
    ASSERT_TRUE(testsupport::waitUntil([&] { return closedByPeer(silent); }, 5000));
    // Together with the wait above, this places the close at a read timeout and not at the moment
    // the other client finished.
    EXPECT_GE(t.elapsed(), 1800);
    ::close(silent);
    EXPECT_EQ(got, QStringList {"mewdrift://open"});
}

TEST_F(SingleInstanceSocketTest, MoreConnectionsThanItReadsAtOnceWaitTheirTurn)
{
    // Both ends are in this process. Each silent client costs one descriptor, and the instance may
    // add at most `maxClients` for those it has accepted.
    const int fdsBefore = openDescriptors();
    std::vector<int> silent;
    for (int i = 0; i < SingleInstance::maxClients + 10; ++i) {
        const int fd = connectTo(first->path());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        QCoreApplication::processEvents(); // the instance runs on this thread
    }
    testsupport::waitUntil([] { return false; }, 200);
    // The instance holds at most its bound; the rest wait in the kernel.
    EXPECT_LE(openDescriptors() - fdsBefore, int(silent.size()) + SingleInstance::maxClients);

    SingleInstance later("test.socket");
    // This launch queues behind all the silent peers and is read only after some of them reach
    // their read timeout, hence the long wait that follows.
    EXPECT_EQ(later.claim("mewdrift://late"), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !got.isEmpty(); }, 6000));
    // The silent peers add no message of their own: being timed out differs from closing, which
    // hands over an empty one.
    EXPECT_EQ(got, QStringList {"mewdrift://late"});
    for (int fd : silent)
        EXPECT_TRUE(testsupport::waitUntil([&] { return closedByPeer(fd); }, 6000));
    for (int fd : silent)
        ::close(fd);
    EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() == fdsBefore; }));

    // Stopping closes the socket and removes its file.
    const QString path = first->path();
    const int held = connectTo(path);
    ASSERT_GE(held, 0);
    // Gives the instance time to accept the connection, so that `stop` has an open client to
    // close.
    testsupport::waitUntil([] { return false; }, 50);
    first->stop();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(closedByPeer(held));
    ::close(held);
}

// Out of descriptors, the instance cannot accept: it keeps its socket and
// takes the waiting launches once descriptors are free again.
TEST_F(SingleInstanceSocketTest, RunningOutOfDescriptorsOnlyPausesAccepting)
{
    // Created before the descriptors run out, since connecting needs only a socket that already
    // exists.
    std::vector<int> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    {
        DescriptorsTaken taken;
        ASSERT_TRUE(taken.ok());
        const sockaddr_un addr = addressOf(first->path());
        for (size_t i = 0; i < clients.size(); ++i) {
            ASSERT_EQ(::connect(clients[i], reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
            sendAll(clients[i], "mewdrift://" + QByteArray::number(qulonglong(i)) + "\n");
        }
        // The instance gets 300 ms of events to try accepting. Anything in `got` afterwards would
        // mean the shortage was not real.
        testsupport::waitUntil([] { return false; }, 300);
        EXPECT_TRUE(got.isEmpty());
    }
    EXPECT_TRUE(QFile::exists(first->path()));
    // The launches were connected and written during the shortage, so all ten messages are already
    // waiting. Only their number is checked, not their order.
    ASSERT_TRUE(testsupport::waitUntil([&] { return got.size() == int(clients.size()); }, 3000))
        << got.size() << " of " << clients.size();
    for (int fd : clients)
        ::close(fd);
}

TEST(SingleInstanceStale, ASocketLeftByAKilledCopyIsTakenOverPrivately)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    const QString path = dir.filePath("test.socket");

    // A killed copy leaves its socket file with nobody listening on it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = addressOf(path);
        // Binding creates the file, and closing the descriptor does not remove it, which is the
        // state a killed process leaves behind.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        // The wide mode makes the later permission check meaningful: a socket that kept the old
        // file's mode would fail it.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        ::close(fd);
    }
    SingleInstance next("test.socket");
    QStringList got;
    next.onMessage = [&](const QString& m) { got << m; };
    // The file exists but nobody answers on it, so this copy must become the first one instead of
    // forwarding.
    ASSERT_EQ(next.claim(QString()), SingleInstance::Role::First);
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask covers the group and other bits, so only the owner may have access.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Nothing of the private folder it was made in is left beside it.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                  .join(u' '),
              "test.socket");

    SingleInstance second("test.socket");
    EXPECT_EQ(second.claim("mewdrift://again"), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QStringList {"mewdrift://again"});

    // A later copy that took the name over keeps its socket when this one stops.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    // `next` still listens on its old socket, but the path now names a different file. Its `stop`
    // must notice that and leave the file alone, or the running copy could no longer be reached.
    SingleInstance takeover("test.socket");
    ASSERT_EQ(takeover.claim(QString()), SingleInstance::Role::First);
    next.stop();
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
