// HTTP as a module of its own: Qt Network and the libraries under it
// (TLS, Kerberos, proxy discovery) are loaded only with the first request.
#include "platform/net/HttpModule.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

class QtReply final : public Http::Reply {
public:
    QtReply(QNetworkReply* reply, QObject* parent) : Http::Reply(parent), r_(reply)
    {
        connect(reply, &QNetworkReply::readyRead, this, &Http::Reply::readyRead);
        connect(reply, &QNetworkReply::metaDataChanged, this, &Http::Reply::metaDataChanged);
        connect(reply, &QNetworkReply::downloadProgress, this, &Http::Reply::downloadProgress);
        connect(reply, &QNetworkReply::finished, this, &Http::Reply::finished);
    }

    ~QtReply() override
    {
        if (!r_)
            return;
        // Dropped unanswered, like a reply deleted with its manager.
        r_->disconnect(this);
        r_->abort();
        r_->deleteLater();
    }

    qint64 bytesAvailable() const override { return r_ ? r_->bytesAvailable() : 0; }
    QByteArray read(qint64 maxBytes) override { return r_ ? r_->read(maxBytes) : QByteArray(); }
    QByteArray readAll() override { return r_ ? r_->readAll() : QByteArray(); }
    qint64 skip(qint64 bytes) override { return r_ ? r_->skip(bytes) : 0; }
    void abort() override
    {
        if (r_)
            r_->abort();
    }

    std::optional<int> status() const override
    {
        const QVariant v = r_ ? r_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    }

    std::optional<qint64> contentLength() const override
    {
        const QVariant v = r_ ? r_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
    }

    Http::Error error() const override
    {
        // Qt numbers its errors by layer: 1-99 the network, 101-199 the
        // proxy, 201 on content, protocol and server.
        const int e = r_ ? int(r_->error()) : int(QNetworkReply::OperationCanceledError);
        if (e == QNetworkReply::NoError)
            return Http::Error::None;
        if (e <= QNetworkReply::UnknownNetworkError)
            return Http::Error::Network;
        if (e < QNetworkReply::ContentAccessDenied)
            return Http::Error::Proxy;
        return Http::Error::Content;
    }

    QString errorString() const override { return r_ ? r_->errorString() : QStringLiteral("Operation canceled"); }

private:
    QPointer<QNetworkReply> r_;
};

class QtBackend final : public Http::Backend {
public:
    explicit QtBackend(QObject* parent) : Http::Backend(parent), nam_(new QNetworkAccessManager(this))
    {
        nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    Http::Reply* send(const Http::Request& request, QObject* parent) override
    {
        QNetworkRequest r(request.url);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        r.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        for (const auto& [name, value] : request.headers)
            r.setRawHeader(name, value);
        if (request.transferTimeoutMs > 0)
            r.setTransferTimeout(request.transferTimeoutMs);
        QNetworkReply* reply
            = request.method == Http::Method::Post ? nam_->post(r, request.body) : nam_->get(r);
        return new QtReply(reply, parent);
    }

private:
    QNetworkAccessManager* nam_;
};

} // namespace

extern "C" Q_DECL_EXPORT Http::Backend* mewdrift_http_backend_create(QObject* parent)
{
    return new QtBackend(parent);
}
