#pragma once
// One cat per session. The first launch listens on a local socket that only
// this user can reach, in $XDG_RUNTIME_DIR; a later launch hands its link (or
// nothing) to it and exits. The links the desktop opens with the program
// arrive the same way.
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { First, Forwarded, Failed };

    // name: the socket's file name in the runtime folder (the application id).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `message` to the one that runs.
    // Forwarded: the caller exits. Failed: neither worked (the program runs on,
    // without receiving links).
    Role claim(const QString& message);

    // Stops listening and removes the socket (before the program replaces itself).
    void stop();

    // The socket's path.
    QString path() const { return path_; }

    // Run on the main thread for every message a later launch hands over.
    std::function<void(const QString&)> onMessage;

    // Longest message accepted, in bytes; longer ones are dropped.
    static constexpr qint64 maxMessage = 8192;
    // Connections read at once; later ones wait in the kernel's queue.
    static constexpr int maxClients = 64;

private:
    class Client;

    bool forward(const QString& message);
    bool listen();
    void acceptPending();
    void pauseAccepting();
    void read(Client* client);
    void finish(Client* client);

    QString path_;
    int listenFd_ = -1;
    dev_t socketDev_ = 0; // the socket file we made, so stop() removes only ours
    ino_t socketIno_ = 0;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* retryAccept_ = nullptr;
    std::list<Client*> clients_;
};
