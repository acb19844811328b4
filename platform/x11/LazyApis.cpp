/*
 * Looks up the C functions behind each feature's table on first use and hands a table out only
 * when it is full. atSpi() fills its table from two libraries, xdo() from one, both through
 * load(); joinedAtSpi() adds the bus join on top. Each outcome is kept in a static, so a failure
 * lasts as long as a success.
 */
#include "platform/x11/LazyXdo.h"

namespace LazyApis {

LazyLibrary& atspiLibrary()
{
    static LazyLibrary lib("atspi", 0);
    return lib;
}

LazyLibrary& gobjectLibrary()
{
    static LazyLibrary lib("gobject-2.0", 0);
    return lib;
}

LazyLibrary& xdoLibrary()
{
    static LazyLibrary lib("xdo", 3);
    return lib;
}

#define MEWDRIFT_LAZY_FILL(lib, fn)                                                                            \
    t.fn = LAZY_FN(lib, fn);                                                                                   \
    complete = complete && t.fn;

namespace {

template <class Table, class Fill> const Table* load(Fill fill)
{
    // One pair of statics for each instantiation: the table types differ, so atSpi() and xdo()
    // never share a result.
    static const Table* const table = [&]() -> const Table* {
        static Table t;
        return fill(t) ? &t : nullptr;
    }();
    return table;
}

} // namespace

const AtSpi* atSpi()
{
    return load<AtSpi>([](AtSpi& t) {
        bool complete = true;
#define X(fn) MEWDRIFT_LAZY_FILL(atspiLibrary(), fn)
        MEWDRIFT_ATSPI_FUNCTIONS(X)
#undef X
#define X(fn) MEWDRIFT_LAZY_FILL(gobjectLibrary(), fn)
        MEWDRIFT_GOBJECT_FUNCTIONS(X)
#undef X
        return complete;
    });
}

const Xdo* xdo()
{
    return load<Xdo>([](Xdo& t) {
        bool complete = true;
#define X(fn) MEWDRIFT_LAZY_FILL(xdoLibrary(), fn)
        MEWDRIFT_XDO_FUNCTIONS(X)
#undef X
        return complete;
    });
}

const AtSpi* joinedAtSpi()
{
    static const AtSpi* const joined = []() -> const AtSpi* {
        const AtSpi* a = atSpi();
        // 0: joined now; 1: someone in this process joined already. Without an
        // accessibility bus every later call would abort inside libatspi.
        if (!a)
            return nullptr;
        const int rc = a->atspi_init();
        return rc == 0 || rc == 1 ? a : nullptr;
    }();
    return joined;
}

} // namespace LazyApis
