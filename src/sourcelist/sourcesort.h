#pragma once

#include "sourcerow.h"

#include <QList>
#include <QString>

// Compares two list texts as the column sort does: two plain numbers by their values rounded
// to whole numbers, anything else as GBK bytes with ASCII letters in either case equal. The
// result is negated when `ascending` is false. Numbers too large to round (above 2147483647)
// compare equal to everything.
[[nodiscard]] int CompareListItems(const QString &a, const QString &b, bool ascending);

// Sorts the rows by the texts of `column`, keeping rows that compare equal in their order.
// Returns, for each new position, the row's old position.
QList<qsizetype> SortSourceRows(QList<SourceRow> &rows, SourceColumn column, bool ascending);
