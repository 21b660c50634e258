#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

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

bool FolderIsWritable(const QString &folder)
{
    QTemporaryFile probe(WithTrailingSeparator(folder) + QStringLiteral(".orvane-probe-XXXXXX"));
    return probe.open(); // and it is removed again as it goes
}

QString UserDataFolder()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return location.isEmpty() ? QString() : WithTrailingSeparator(location);
}

DataLayout LayoutOf(const QString &programFolder)
{
    const QString folder = WithTrailingSeparator(programFolder);
    if (FolderIsWritable(folder))
        return {folder, folder};
    // Without a home there is no user folder either: the program folder then stays, and the
    // store's failure to open there names it.
    const QString user = UserDataFolder();
    return {folder, user.isEmpty() ? folder : user};
}
