#include "packagewriter.h"

#include "support/unicodefile.h"

QString ExportCSV5_5(const QString &line, const QString &fileName, bool exists,
                     PackageFormat format)
{
    QString tabbed = line;
    tabbed.replace(QString::fromUtf16(ItemLineMarker), QStringLiteral("\t"));
    if (!exists)
        return WriteUnicodeFile(fileName, PackageHeader(format) + QStringLiteral("\r\n") + tabbed,
                                true);
    return AppendUnicodeFile(fileName, QStringLiteral("\r\n") + tabbed);
}
