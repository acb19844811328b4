/*
 * Walks text from one grapheme boundary to the next, to count characters or to cut without
 * splitting one.
 */
#include "config/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString& s)
{
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    // The start position is not reported, so each step found is one character.
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

QString left(const QString& s, qint64 max)
{
    if (max <= 0)
        return {};
    if (s.size() <= max)
        return s; // never more characters than code units
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qint64 n = 0;
    qsizetype end = 0;
    while (n < max) {
        const qsizetype next = f.toNextBoundary();
        // The text ended before max characters were reached, so it is returned whole.
        if (next == -1)
            return s;
        end = next;
        ++n;
    }
    return s.left(end);
}

} // namespace Graphemes
