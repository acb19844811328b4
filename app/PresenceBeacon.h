#pragma once
// A tiny HTTP responder on 127.0.0.1 so local software can learn that the cat
// runs and which version it is: GET /ping answers {"app":"mewdrift","version":...}.
// One request per connection, answered and closed, on a thread of its own.

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;
class PresenceServer;

class PresenceBeacon {
public:
    static constexpr quint16 kPort = 47823;

    static PresenceBeacon& shared();

    // port 0 picks any free port (tests run side by side).
    explicit PresenceBeacon(quint16 port = kPort);
    ~PresenceBeacon();
    PresenceBeacon(const PresenceBeacon&) = delete;
    PresenceBeacon& operator=(const PresenceBeacon&) = delete;

    // Starts listening; does nothing when already listening. A port already taken
    // fails silently: the rest of the program does not notice.
    void start();
    bool isListening() const;
    quint16 port() const;           // the bound port, 0 while not listening
    int openConnections() const;    // sockets held, served or queued

    // The bytes answered for one request line.
    static QByteArray response(const QString& requestLine, const QString& version);
    // The request line of the first bytes received: empty for none or invalid UTF-8.
    static QString requestLine(const QByteArray& firstBytes);
    static QString version();

    // Limits against clients that connect and never finish.
    static constexpr int kMaxRequestBytes = 4096;
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kMaxConnections = 64;  // being served
    static constexpr int kMaxQueued = 16;       // accepted, waiting for a slot

private:
    quint16 wantedPort_;
    QThread* thread_ = nullptr;
    PresenceServer* server_ = nullptr;
};
