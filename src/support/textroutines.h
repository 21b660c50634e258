#pragma once

#include <QString>
#include <QStringList>

// The text routines every part of the program parses with. Positions are 1-based positions
// in the QString; searches are case-sensitive.

// The text after the first `start` up to the next `end`. An empty start means from the
// beginning, an empty end means to the end; a marker that is not found, or an end marker
// right at the start of the content, gives an empty text.
[[nodiscard]] QString TextBetween(const QString &text, const QString &start, const QString &end);

// 1-based position of `sub` in `text` at or after `from`; 0 when not found.
[[nodiscard]] int PosFrom(const QString &sub, const QString &text, int from);

// The pieces of `text` between the delimiters; always at least one (possibly empty) entry.
[[nodiscard]] QStringList SplitText(const QString &text, const QString &delimiter);

// As SplitText, but at most `limit` pieces are split off when limit > 0 (the rest stays whole
// in the last entry). It runs no events of its caller: its one user splits a form of at most
// 999 fields, which takes no time a window would notice, and a handler that ran inside the
// split could start the very request whose form is being split.
[[nodiscard]] QStringList SplitTextLimited(const QString &text, const QString &delimiter,
                                           int limit);

// Every single quote doubled, for a text literal in SQL.
[[nodiscard]] QString QuoteSQL(const QString &text);

// A plain decimal number: digits with at most one inner point and no leading zero before it.
[[nodiscard]] bool IsNumberText(const QString &text);

// The text without ? * | > < and double quotes, trimmed of blanks and control characters.
[[nodiscard]] QString CleanFileName(const QString &text);

// The text without blanks and control characters (code points up to U+0020) at both ends.
[[nodiscard]] QString TrimBlanks(const QString &text);

// The first `length` code units of `text`, one fewer when the cut would split a surrogate
// pair; the whole text when it is no longer.
[[nodiscard]] QString LeftWhole(const QString &text, qsizetype length);
