#pragma once

#include "sourcerow.h"

#include <QList>
#include <QString>
#include <QStringList>

// The clipboard text of the given column texts: joined by CR LF, leading empty texts left
// out (later empty texts keep their empty line).
[[nodiscard]] QString CollectCopyText(const QStringList &texts);

// Writes the rows as the URL export: per row the status, link, title, sales, price, id and
// remark joined by "," without quoting, in GBK, each line ending in CR LF, no header. Replaces
// the file whole: on failure the old file stays as it was. Returns the system's error text,
// empty on success.
[[nodiscard]] QString WriteRowExport(const QString &fileName, const QList<SourceRow> &rows);

// "urlExport" + yyyyMMddhhmmss of `now`.
[[nodiscard]] QString ExportFileProposal(const class QDateTime &now);
