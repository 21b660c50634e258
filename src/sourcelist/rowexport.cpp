/*
 * Builds the texts for clipboard copies and for the CSV export. The export takes each row's column
 * texts from SourceRow::columnText in a fixed order, encodes the whole text at once and hands it
 * to SaveFileWhole.
 */
#include "rowexport.h"

#include "support/savefile.h"
#include "support/textcodec.h"

#include <QDateTime>

QString CollectCopyText(const QStringList &texts)
{
    QString collected;
    for (const QString &text : texts) {
        // An empty collected text starts over, so leading empty texts vanish. {"", "a", ""} gives
        // "a\r\n".
        if (collected.isEmpty())
            collected = text;
        else
            collected += QStringLiteral("\r\n") + text;
    }
    return collected;
}

QString WriteRowExport(const QString &fileName, const QList<SourceRow> &rows)
{
    QString text;
    for (const SourceRow &row : rows) {
        QStringList fields;
        for (const SourceColumn column : {StatusColumn, UrlColumn, TitleColumn, SaleNumColumn,
                                          SalePriceColumn, NumIidColumn, RemarkColumn})
            fields.append(row.columnText(column));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return SaveFileWhole(fileName, EncodeGb18030(text));
}

QString ExportFileProposal(const QDateTime &now)
{
    return QStringLiteral("urlExport") + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}
