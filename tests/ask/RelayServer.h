#pragma once
// The loopback Ask relay of tests/servers (relay_server.py): records every
// request, unseals every own-key question with its own code, answers from a
// script fed over its standard input.
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

class RelayServer {
public:
    RelayServer()
    {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        proc_.setArguments({testsupport::sourceDir() + QStringLiteral("/tests/servers/relay_server.py")});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { read(); });
        proc_.start();
        testsupport::waitUntil([this] { return port_ > 0; }, 10000);
    }
    ~RelayServer()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(2000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

    int port() const { return port_; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/v1/ask").arg(port_); }

    // Sends one command and waits until the relay took it.
    bool command(const QJsonObject& cmd)
    {
        proc_.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        const int want = ++sent_;
        return testsupport::waitUntil([&] { return acked_ >= want; }, 5000);
    }
    bool answer(int status, const QJsonValue& body = QJsonObject(), int delayMs = 0, bool close = false,
                bool rotate = false)
    {
        QJsonObject a{{"status", status}, {"body", body}};
        if (delayMs)
            a["delay"] = delayMs;
        if (close)
            a["close"] = true;
        if (rotate)
            a["rotate"] = true;
        return command({{"answer", a}});
    }
    bool keyFault(const QString& name) { return command({{"keyFault", name.isEmpty() ? QJsonValue() : name}}); }

    const QList<QJsonObject>& requests() const { return requests_; }
    QList<QJsonObject> requests(const QString& method) const
    {
        QList<QJsonObject> out;
        for (const auto& r : requests_)
            if (r["method"].toString() == method)
                out << r;
        return out;
    }
    void forget() { requests_.clear(); }

private:
    void read()
    {
        buffer_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer_.left(nl)).object();
            buffer_.remove(0, nl + 1);
            if (o.contains("port"))
                port_ = o["port"].toInt();
            else if (o.contains("ack"))
                acked_ = o["ack"].toInt();
            else
                requests_.append(o);
        }
    }

    QProcess proc_;
    QByteArray buffer_;
    int port_ = 0;
    int sent_ = 0;
    int acked_ = 0;
    QList<QJsonObject> requests_;
};
