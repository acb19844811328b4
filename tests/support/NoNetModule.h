#pragma once
// For one scope, HTTP clients that send their first request find no network
// module (a path with nothing at it), as on a copy installed without it.
#include "platform/Http.h"

struct NoNetModule {
    NoNetModule() { Http::Client::setModulePaths(QStringList{QStringLiteral("/nonexistent/libmewdrift-net.so")}); }
    ~NoNetModule() { Http::Client::setModulePaths(std::nullopt); }
    NoNetModule(const NoNetModule&) = delete;
    NoNetModule& operator=(const NoNetModule&) = delete;
};
