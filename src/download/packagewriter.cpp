#include "packagewriter.h"

#include "support/savefile.h"
#include "support/unicodefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Makes what was written to an open file survive a crash or a power cut. Returns the error
// text, empty on success.
QString SyncToDisk(QFileDevice &file)
{
#ifdef Q_OS_WIN
    const bool synced = file.handle() >= 0 && ::_commit(file.handle()) == 0;
#else
    const bool synced = file.handle() >= 0 && ::fsync(file.handle()) == 0;
#endif
    return synced ? QString() : qt_error_string(errno);
}

// Makes a file made or removed in the folder of `fileName` survive a power cut; a folder's
// entries are written through at once where there is no way to ask for it.
void SyncFolderOf(const QString &fileName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fileName);
#else
    const QString folder = QFileInfo(fileName).absolutePath();
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
#endif
}

QString NotARegularFile(const QString &fileName)
{
    return QLatin1Char('"') + fileName + QStringLiteral("\"不是一个普通文件");
}

// The size a journal holds: its digits and a line feed, which is written last, so a journal
// that a kill cut short holds none (-1).
qint64 RecordedSize(const QString &journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.read(32);
    if (!text.endsWith('\n'))
        return -1;
    bool ok = false;
    const qint64 size = text.chopped(1).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// A journal left by the last append means that append never finished: what it added is cut
// off, down to the size the package had before it.
QString CutBackToJournal(const QString &fileName, const QString &journal)
{
    const QFileInfo info(journal);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return NotARegularFile(journal);
    // A journal cut short was being written when the program stopped: the package was not
    // touched yet.
    const qint64 recorded = RecordedSize(journal);
    if (recorded < 0)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return file.errorString();
    if (recorded >= file.size())
        return {};
    if (!file.resize(recorded))
        return file.errorString();
    return SyncToDisk(file);
}

QString RemoveJournal(const QString &journal)
{
    QFile file(journal);
    if (!file.exists())
        return {};
    if (!file.remove())
        return file.errorString();
    SyncFolderOf(journal);
    return {};
}

} // namespace

QString PackageJournalPath(const QString &fileName)
{
    return fileName + QStringLiteral(".journal");
}

bool IsPackageFileOrNew(const QString &fileName)
{
    const QFileInfo info(fileName);
    return !info.exists() || info.isFile();
}

QString RecordPackageSize(const QString &fileName)
{
    if (!IsPackageFileOrNew(fileName))
        return NotARegularFile(fileName);
    qint64 size = 0;
    {
        QFile package(fileName);
        if (!package.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
            return package.errorString();
        size = package.size();
    }
    const QString journalPath = PackageJournalPath(fileName);
    if (!IsPackageFileOrNew(journalPath))
        return NotARegularFile(journalPath);
    QFile journal(journalPath);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return journal.errorString();
    if (!WriteAllBytes(journal, QByteArray::number(size) + '\n'))
        return journal.errorString();
    if (const QString error = SyncToDisk(journal); !error.isEmpty())
        return error;
    journal.close();
    SyncFolderOf(journalPath);
    return {};
}

QString ExportCSV5_5(const QString &line, const QString &fileName, bool exists,
                     PackageFormat format)
{
    // A pipe would stop the program for good, a device would swallow the line.
    if (!IsPackageFileOrNew(fileName))
        return NotARegularFile(fileName);
    QString tabbed = line;
    tabbed.replace(QString::fromUtf16(ItemLineMarker), QStringLiteral("\t"));
    const QString journal = PackageJournalPath(fileName);
    if (!exists) {
        // The journal of an earlier package of this name would cut the new one.
        if (const QString error = RemoveJournal(journal); !error.isEmpty())
            return error;
        return WriteUnicodeFile(fileName, PackageHeader(format) + QStringLiteral("\r\n") + tabbed,
                                true);
    }

    if (const QString error = CutBackToJournal(fileName, journal); !error.isEmpty())
        return error;
    if (const QString error = RecordPackageSize(fileName); !error.isEmpty())
        return error;
    // A failed append cuts its part of the line off again; should that fail too, the journal
    // stays and the next append cuts it.
    if (const QString error = AppendUnicodeFile(fileName, QStringLiteral("\r\n") + tabbed);
        !error.isEmpty())
        return error;
    {
        QFile package(fileName);
        if (!package.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return package.errorString();
        if (const QString error = SyncToDisk(package); !error.isEmpty())
            return error;
    }
    return RemoveJournal(journal);
}
