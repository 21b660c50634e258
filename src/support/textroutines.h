#pragma once

#include <QString>
#include <QStringList>

// The text routines every part of the program parses with. Positions are 1-based positions
// in the QString; searches are case-sensitive.

// The text after the first `start` up to the next `end`. An empty start means from the
// beginning, an empty end means to the end; a marker that is not found, or an end marker
// right at the start of the content, gives an empty text.
QString TextBetween(const QString &text, const QString &start, const QString &end);

// 1-based position of `sub` in `text` at or after `from`; 0 when not found.
int PosFrom(const QString &sub, const QString &text, int from);

// The pieces of `text` between the delimiters; always at least one (possibly empty) entry.
QStringList SplitText(const QString &text, const QString &delimiter);

// As SplitText, but at most `limit` pieces are split off when limit > 0 (the rest stays whole
// in the last entry), and pending events run before each piece so a long text keeps the
// window responsive.
QStringList SplitTextLimited(const QString &text, const QString &delimiter, int limit);

// Every single quote doubled, for a text literal in SQL.
QString QuoteSQL(const QString &text);

// A plain decimal number: digits with at most one inner point and no leading zero before it.
bool IsNumberText(const QString &text);

// The text without ? * | > < and double quotes, trimmed of blanks and control characters.
QString CleanFileName(const QString &text);

// The text without blanks and control characters (code points up to U+0020) at both ends.
QString TrimBlanks(const QString &text);

// The first `length` code units of `text`, one fewer when the cut would split a surrogate
// pair; the whole text when it is no longer.
QString LeftWhole(const QString &text, qsizetype length);
