#pragma once
// The AT-SPI calls report through a GError: true when there was none; one that
// came is freed and cleared, so the next call can report again.
#include <glib.h>

namespace GlibError {

inline bool ok(GError*& err)
{
    if (!err)
        return true;
    g_error_free(err);
    err = nullptr;
    return false;
}

} // namespace GlibError
