#pragma once
// The loopback ingest server of tests/servers, run for one test: records every
// request it gets.
#include "tests/support/LoopbackServer.h"

#include <QUrl>

class IngestServer : public LoopbackServer {
public:
    IngestServer() { start(QStringLiteral("ingest_server.py")); }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }
};
