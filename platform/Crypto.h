#pragma once

#include "platform/LazyLibrary.h"

#include <QDebug>

#include <type_traits>

// libcrypto, opened the first time something encrypts, verifies a signature
// or draws secure random bytes: an ordinary session never maps it. Callers
// include the OpenSSL headers for the declarations only and call through
// CRYPTO(fn).
inline LazyLibrary& crypto()
{
    static LazyLibrary lib("crypto", 3);
    return lib;
}

namespace LazyCrypto {

inline void missing(const char* name)
{
    if (crypto().available())
        qWarning("libcrypto lacks %s", name);
    else
        qWarning().noquote() << "libcrypto is unavailable:" << crypto().errorString();
}

// A libcrypto function that may be missing. When it is, the call gives what
// the function gives on failure (nullptr, 0; nothing for void), so every
// caller takes the error path it already has for OpenSSL failing.
template <typename F>
struct Fn;

template <typename R, typename... A>
struct Fn<R(A...)> {
    R (*f)(A...);
    const char* name;

    R operator()(A... a) const
    {
        if (f)
            return f(a...);
        missing(name);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

template <typename R, typename... A>
struct Fn<R(A..., ...)> {
    R (*f)(A..., ...);
    const char* name;

    template <typename... V>
    R operator()(A... a, V... v) const
    {
        static_assert(!std::is_void_v<R>);
        if (f)
            return f(a..., v...);
        missing(name);
        return R{};
    }
};

} // namespace LazyCrypto

// libcrypto's `fn` (its real exported name, not a macro over it), looked up
// once per call site: CRYPTO(RAND_bytes)(buf, n).
#define CRYPTO(fn) (LazyCrypto::Fn<decltype(fn)>{LAZY_FN(crypto(), fn), #fn})

// Declares `Name`, a std::unique_ptr deleter that frees a `Type` with `fn`.
#define CRYPTO_DELETER(Name, Type, fn)                               \
    struct Name {                                                    \
        void operator()(Type* p) const { CRYPTO(fn)(p); }            \
    }
