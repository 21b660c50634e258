#include "textroutines.h"

QString TextBetween(const QString &text, const QString &start, const QString &end)
{
    qsizetype contentStart = 0;
    if (!start.isEmpty()) {
        const qsizetype found = text.indexOf(start);
        if (found < 0)
            return {};
        contentStart = found + start.size();
    }
    if (end.isEmpty())
        return text.mid(contentStart);

    const qsizetype endPos = text.indexOf(end, contentStart);
    if (endPos <= contentStart)
        return {};
    return text.mid(contentStart, endPos - contentStart);
}

int PosFrom(const QString &sub, const QString &text, int from)
{
    if (sub.isEmpty() || text.isEmpty() || from < 1 || from - 1 + sub.size() > text.size())
        return 0;
    return int(text.indexOf(sub, from - 1) + 1);
}

static QStringList splitPieces(const QString &text, const QString &delimiter, int limit)
{
    QStringList pieces;
    if (delimiter.isEmpty())
        return {text};
    qsizetype from = 0;
    while (limit <= 0 || pieces.size() < limit) {
        const qsizetype found = text.indexOf(delimiter, from);
        if (found < 0)
            break;
        pieces.append(text.mid(from, found - from));
        from = found + delimiter.size();
    }
    pieces.append(text.mid(from));
    return pieces;
}

QStringList SplitText(const QString &text, const QString &delimiter)
{
    return splitPieces(text, delimiter, 0);
}

QStringList SplitTextLimited(const QString &text, const QString &delimiter, int limit)
{
    return splitPieces(text, delimiter, limit);
}

QString QuoteSQL(const QString &text)
{
    QString quoted = text;
    return quoted.replace(QLatin1Char('\''), QLatin1String("''"));
}

bool IsNumberText(const QString &text)
{
    if (text.isEmpty())
        return false;
    int points = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    if (points > 1 || text.front() == QLatin1Char('.') || text.back() == QLatin1Char('.'))
        return false;
    // The whole part of a decimal fraction is "0" or has no leading zero (100.50 and 0.5 are
    // numbers, 00.5 is not). Texts without a point take no whole-part rule.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return true;
    const QStringView whole = QStringView(text).left(point);
    return whole == u"0" || whole.front() != QLatin1Char('0');
}

QString TrimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString CleanFileName(const QString &text)
{
    QString cleaned = text;
    for (const QChar c : {u'?', u'*', u'|', u'>', u'<', u'"'})
        cleaned.remove(c);
    return TrimBlanks(cleaned);
}

QString LeftWhole(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}
