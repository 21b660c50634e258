#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

bool IsInstalledCopy(const QString &programFolder)
{
    const QString folder = WithTrailingSeparator(programFolder);
    return QFile::exists(folder + QLatin1String(InstalledMarkName)) || !FolderIsWritable(folder);
}

DataLayout LayoutOf(const QString &programFolder)
{
    const QString folder = WithTrailingSeparator(programFolder);
    if (!IsInstalledCopy(folder))
        return {folder, folder, false};
    // A system that names no data folder at all leaves the program's: never a relative path.
    const QString user = UserDataFolder();
    return {folder, user.isEmpty() ? folder : user, true};
}

QString InstalledCopyUpdateText()
{
    return QStringLiteral("岚鹊宝贝助手安装在系统的程序目录中,在线升级不能替换它."
                          "请用系统的软件包管理器(或新版本的安装程序)升级.");
}
