#pragma once
// The loopback friends server of tests/servers, run for one test: records every
// request to the endpoint and takes faults and settings through /control.
#include "tests/support/LoopbackServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

class FriendsServer : public LoopbackServer {
public:
    FriendsServer() { start(QStringLiteral("friends_server.py")); }

    QUrl endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port())); }

    // Requests to the endpoint so far: {"method","path","content_type","body"}.
    QStringList actions() const
    {
        QStringList out;
        for (qsizetype i = 0; i < requests_.size(); ++i)
            out << body(i)[QStringLiteral("action")].toString();
        return out;
    }
    // Lets the output reader catch up with requests already answered.
    void settle(int ms = 100) { testsupport::waitUntil([] { return false; }, ms); }

    // Sends one /control object and waits for the answer.
    QJsonObject control(const QJsonObject& c)
    {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/control").arg(port())));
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
    QNetworkAccessManager nam_;
};
