#pragma once
// The C libraries that only some features use (AT-SPI, libxdo), opened the
// first time a feature needs them rather than by the dynamic loader at
// start-up. Each table holds every function its callers use, with
// the library's own signature; a table is nullptr when its library or any of
// those functions is missing, and the feature then takes its "unavailable"
// path. Callers only call through a table, so a complete table means every
// call resolves.
#include "platform/LazyLibrary.h"

#include <atspi/atspi.h>

namespace LazyApis {

LazyLibrary& atspiLibrary();
LazyLibrary& gobjectLibrary();
LazyLibrary& xdoLibrary();

// g_object_ref is also a function-like macro (a typed cast around the real
// call): call that member as (at->g_object_ref)(x), never at->g_object_ref(x).
#define MEWDRIFT_ATSPI_FUNCTIONS(X)                                                                            \
    X(atspi_init)                                                                                              \
    X(atspi_get_desktop)                                                                                       \
    X(atspi_set_timeout)                                                                                       \
    X(atspi_accessible_get_child_count)                                                                        \
    X(atspi_accessible_get_child_at_index)                                                                     \
    X(atspi_accessible_get_process_id)                                                                         \
    X(atspi_accessible_get_name)                                                                               \
    X(atspi_accessible_get_description)                                                                        \
    X(atspi_accessible_get_parent)                                                                             \
    X(atspi_accessible_get_role)                                                                               \
    X(atspi_accessible_get_state_set)                                                                          \
    X(atspi_accessible_get_text_iface)                                                                         \
    X(atspi_accessible_get_component_iface)                                                                    \
    X(atspi_state_set_contains)                                                                                \
    X(atspi_role_get_name)                                                                                     \
    X(atspi_text_get_n_selections)                                                                             \
    X(atspi_text_get_selection)                                                                                \
    X(atspi_text_get_text)                                                                                     \
    X(atspi_text_get_character_count)                                                                          \
    X(atspi_component_contains)                                                                                \
    X(atspi_component_get_accessible_at_point)

#define MEWDRIFT_GOBJECT_FUNCTIONS(X) X(g_object_ref) X(g_object_unref)

#define MEWDRIFT_LAZY_MEMBER(fn) decltype(&::fn) fn = nullptr;

struct AtSpi {
    MEWDRIFT_ATSPI_FUNCTIONS(MEWDRIFT_LAZY_MEMBER)
    MEWDRIFT_GOBJECT_FUNCTIONS(MEWDRIFT_LAZY_MEMBER)
};

// libxdo's header brings Xlib's macros (Status, None, ...): its table is in
// LazyXdo.h, to be included after every Qt header.
struct Xdo;

// Each opens its libraries on the first call; nullptr when incomplete.
const AtSpi* atSpi();
const Xdo* xdo();

// AT-SPI with the accessibility bus joined (once, by whoever asks first);
// nullptr when the library or the bus is missing.
const AtSpi* joinedAtSpi();

} // namespace LazyApis
