#pragma once
// The compiled-in text table behind L10n; only L10n.cpp reads it.
#include <cstddef>

namespace l10n_detail {

struct TableEntry {
    const char* key;
    const char* en;
    const char* ko;
    const char* ja;
};

extern const TableEntry kTable[];
extern const std::size_t kTableSize;

} // namespace l10n_detail
