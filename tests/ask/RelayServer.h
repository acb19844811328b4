#pragma once
// The loopback Ask relay of tests/servers (relay_server.py): records every
// request, unseals every own-key question with its own code, answers from a
// script fed over its standard input.
#include "tests/support/LoopbackServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class RelayServer : public LoopbackServer {
public:
    RelayServer() { start(QStringLiteral("relay_server.py")); }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/v1/ask").arg(port()); }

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

    using LoopbackServer::requests;
    QList<QJsonObject> requests(const QString& method) const
    {
        QList<QJsonObject> out;
        for (const auto& r : requests_)
            if (r["method"].toString() == method)
                out << r;
        return out;
    }
    void forget() { requests_.clear(); }

protected:
    bool take(const QJsonObject& line) override
    {
        if (!line.contains("ack"))
            return false;
        acked_ = line["ack"].toInt();
        return true;
    }

private:
    int sent_ = 0;
    int acked_ = 0;
};
