#pragma once
// The one entry point of the network module (see Http::Client).
#include "platform/Http.h"

// A new backend, child of `parent`.
extern "C" Http::Backend* mewdrift_http_backend_create(QObject* parent);
using HttpBackendCreate = decltype(&mewdrift_http_backend_create);
inline constexpr char kHttpBackendCreateSymbol[] = "mewdrift_http_backend_create";
// The module's file name.
inline constexpr char kHttpModuleFile[] = "libmewdrift-net.so";
