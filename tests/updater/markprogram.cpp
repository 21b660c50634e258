// Stands in for the main program when the updater starts it: it leaves the file
// "ran-VERSION" in its working folder, VERSION being the record appended to its own file.
#include "support/fileversion.h"

#include <QFile>

int main(int, char *argv[])
{
    const QString version = FileVersionTextOf(QFile::decodeName(argv[0]));
    QFile mark(QStringLiteral("ran-") + version);
    return mark.open(QIODevice::WriteOnly) ? 0 : 1;
}
