#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty())
        return {};
    // A relative XDG_DATA_HOME is to be ignored, and Qt passes it on: the data would follow the
    // folder the program was started from.
    if (QDir::isRelativePath(location))
        location = QDir::homePath() + QStringLiteral("/.local/share/") +
                   QCoreApplication::applicationName();
    return WithTrailingSeparator(location);
}

bool IsInstalledCopy(const QString &programFolder)
{
    const QString folder = WithTrailingSeparator(programFolder);
    // Any entry of that name marks it, a dangling link as well: in doubt, the package's files
    // are left alone.
    const QFileInfo mark(folder + QLatin1String(InstalledMarkName));
    return mark.exists() || mark.isSymLink() || !FolderIsWritable(folder);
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
