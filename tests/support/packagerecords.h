#pragma once

// Reads a data package the way the listing tool does: records end at a CR LF, cells at a TAB,
// and a cell that starts with a double quote runs to the double quote that a TAB, a CR LF or
// the end follows, TABs and line breaks inside it included.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline QList<QStringList> PackageRecords(const QByteArray &package)
{
    if (!package.startsWith("\xFF\xFE"))
        return {};
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(package.constData() + 2), (package.size() - 2) / 2);
    const auto endsCell = [&text](qsizetype at) {
        return at == text.size() || text.at(at) == u'\t' ||
               QStringView(text).mid(at).startsWith(u"\r\n");
    };
    QList<QStringList> records;
    QStringList cells;
    qsizetype at = 0;
    while (true) {
        qsizetype end = at;
        if (at < text.size() && text.at(at) == u'"') {
            end = at + 1;
            while (end < text.size() && !(text.at(end) == u'"' && endsCell(end + 1)))
                ++end;
            end = qMin(end + 1, text.size());
        } else {
            while (!endsCell(end))
                ++end;
        }
        cells.append(text.mid(at, end - at));
        if (end == text.size()) {
            records.append(cells);
            return records;
        }
        if (text.at(end) == u'\t') {
            at = end + 1;
            continue;
        }
        records.append(cells);
        cells.clear();
        at = end + 2;
    }
}
