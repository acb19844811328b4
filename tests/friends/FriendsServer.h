#pragma once
// The loopback friends server of tests/servers, run for one test: records every
// request to the endpoint and takes faults and settings through /control.
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

class FriendsServer {
public:
    FriendsServer()
    {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        proc_.setArguments({testsupport::sourceDir() + QStringLiteral("/tests/servers/friends_server.py")});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { read(); });
        proc_.start();
        testsupport::waitUntil([this] { return port_ > 0; }, 10000);
    }
    ~FriendsServer()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(2000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

    int port() const { return port_; }
    QUrl endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port_)); }

    // Requests to the endpoint so far: {"method","path","content_type","body"}.
    const QList<QJsonObject>& requests() const { return requests_; }
    QJsonObject body(qsizetype i) const
    {
        return QJsonDocument::fromJson(requests_.at(i)[QStringLiteral("body")].toString().toUtf8()).object();
    }
    QStringList actions() const
    {
        QStringList out;
        for (qsizetype i = 0; i < requests_.size(); ++i)
            out << body(i)[QStringLiteral("action")].toString();
        return out;
    }
    bool waitForRequests(qsizetype n, int ms = 5000)
    {
        return testsupport::waitUntil([&] { return requests_.size() >= n; }, ms);
    }
    // Lets the output reader catch up with requests already answered.
    void settle(int ms = 100) { testsupport::waitUntil([] { return false; }, ms); }

    // Sends one /control object and waits for the answer.
    QJsonObject control(const QJsonObject& c)
    {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/control").arg(port_)));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* r = nam_.post(req, QJsonDocument(c).toJson(QJsonDocument::Compact));
        testsupport::waitUntil([r] { return r->isFinished(); }, 5000);
        const QJsonObject o = QJsonDocument::fromJson(r->readAll()).object();
        r->deleteLater();
        return o;
    }
    void fault(const QJsonObject& f) { control({{QStringLiteral("fault"), f}}); }
    QJsonObject state() { return control({{QStringLiteral("state"), true}})[QStringLiteral("state")].toObject(); }

private:
    void read()
    {
        buffer_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer_.left(nl)).object();
            buffer_.remove(0, nl + 1);
            if (o.contains(QStringLiteral("port")))
                port_ = o[QStringLiteral("port")].toInt();
            else
                requests_.append(o);
        }
    }

    QProcess proc_;
    QNetworkAccessManager nam_;
    QByteArray buffer_;
    int port_ = 0;
    QList<QJsonObject> requests_;
};
