#pragma once
// Counting and cutting text by user-perceived characters (extended grapheme
// clusters), never by bytes or UTF-16 units.
#include <QString>

namespace Graphemes {

qsizetype count(const QString& s);
// The first `max` characters (none for max <= 0).
QString left(const QString& s, qint64 max);

} // namespace Graphemes
