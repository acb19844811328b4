#pragma once
// The loopback ingest server of tests/servers, run for one test: records every
// request it gets.
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

class IngestServer {
public:
    IngestServer()
    {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        proc_.setArguments({testsupport::sourceDir() + QStringLiteral("/tests/servers/ingest_server.py")});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { read(); });
        proc_.start();
        testsupport::waitUntil([this] { return port_ > 0; }, 10000);
    }
    ~IngestServer()
    {
        proc_.kill();
        proc_.waitForFinished(3000);
    }

    int port() const { return port_; }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
    }
    const QList<QJsonObject>& requests() const { return requests_; }
    QJsonObject body(int i) const { return QJsonDocument::fromJson(requests_.at(i)["body"].toString().toUtf8()).object(); }
    bool waitForRequests(int n, int ms = 5000)
    {
        return testsupport::waitUntil([&] { return requests_.size() >= n; }, ms);
    }

private:
    void read()
    {
        buffer_ += proc_.readAllStandardOutput();
        int nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer_.left(nl)).object();
            buffer_.remove(0, nl + 1);
            if (o.contains("port"))
                port_ = o["port"].toInt();
            else
                requests_.append(o);
        }
    }

    QProcess proc_;
    QByteArray buffer_;
    int port_ = 0;
    QList<QJsonObject> requests_;
};
