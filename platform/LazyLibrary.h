#pragma once

#include <QLibrary>

#include <mutex>

// A shared library opened on first use instead of at start-up, so that a
// feature nobody uses this session costs no memory. Declared with the
// library's own header, so every function keeps its exact signature:
//
//   LazyLibrary& xdo() { static LazyLibrary lib("xdo", 3); return lib; }
//   if (auto* newXdo = LAZY_FN(xdo(), xdo_new)) ...
//
// A missing library or symbol gives nullptr; callers treat that as the
// feature being unavailable.
class LazyLibrary {
public:
    LazyLibrary(const char* name, int version) : lib_(QString::fromLatin1(name), version) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    bool available()
    {
        std::call_once(once_, [this] { loaded_ = lib_.load(); });
        return loaded_;
    }

    template <typename Fn>
    Fn* resolve(const char* symbol)
    {
        return available() ? reinterpret_cast<Fn*>(lib_.resolve(symbol)) : nullptr;
    }

    QString errorString() const { return lib_.errorString(); }

private:
    QLibrary lib_;
    std::once_flag once_;
    bool loaded_ = false;
};

// The function `fn` of `lib`, looked up once per call site.
#define LAZY_FN(lib, fn)                                                    \
    ([]() -> decltype(&fn) {                                                \
        static decltype(&fn) const p = (lib).resolve<decltype(fn)>(#fn); \
        return p;                                                           \
    }())
