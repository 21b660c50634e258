#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>

QString WithTrailingSeparator(const QString &folder)
{
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

QString ProgramFolder()
{
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
}
