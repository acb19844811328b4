#pragma once
// libxdo's table (see LazyApis.h). Include after every Qt header: xdo.h
// brings Xlib and its macros.
#include "platform/x11/LazyApis.h"

extern "C" {
#include <xdo.h>
}

namespace LazyApis {

#define MEWDRIFT_XDO_FUNCTIONS(X)                                                                              \
    X(xdo_new)                                                                                                 \
    X(xdo_free)                                                                                                \
    X(xdo_get_active_modifiers)                                                                                \
    X(xdo_enter_text_window)

struct Xdo {
    MEWDRIFT_XDO_FUNCTIONS(MEWDRIFT_LAZY_MEMBER)
};

} // namespace LazyApis
