#pragma once
// What the cat is doing. Plain value; `annoy` carries the name of the running
// mischief act.
#include <QString>

#include <cstdint>

struct CatActivity {
    enum class Kind : std::uint8_t { idle, walk, run, sit, groom, sleep, watch, purr, eat, journey, visit, annoy };

    Kind kind = Kind::idle;
    QString act; // the mischief act's name, only for `annoy`

    CatActivity() = default;
    CatActivity(Kind k) : kind(k) {} // NOLINT: a plain case reads as the case itself
    static CatActivity annoy(const QString& act)
    {
        CatActivity a(Kind::annoy);
        a.act = act;
        return a;
    }

    // The everyday activities, `idle` through `eat`.
    bool isOrdinary() const { return kind <= Kind::eat; }
    bool is(Kind k) const { return kind == k; }

    friend bool operator==(const CatActivity& a, const CatActivity& b)
    {
        return a.kind == b.kind && (a.kind != Kind::annoy || a.act == b.act);
    }
};
