#include "packagewriter.h"

#include "support/savefile.h"
#include "support/unicodefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// The system's error text when what was written to an open file cannot be made to survive a
// crash or a power cut; empty on success.
QString SyncToDisk(QFileDevice &file)
{
    return SyncFileToDisk(file) ? QString() : qt_error_string(errno);
}

// Makes a file made or removed beside `fileName` survive a power cut.
void SyncFolderOf(const QString &fileName)
{
    SyncFolder(QFileInfo(fileName).absolutePath());
}

QString NotARegularFile(const QString &fileName)
{
    return QLatin1Char('"') + fileName + QStringLiteral("\"不是一个普通文件");
}

// How much of the package's end the journal's fingerprint covers.
constexpr qint64 FingerprintSpan = 4096;

// Every append begins with CR LF.
const QByteArray AppendStart("\r\0\n\0", 4);

// The fingerprint of the package's last bytes before `size`: the journal is acted on only
// when the file under the package's name still ends so at that size, so a file put there
// since (another package, the same one edited) is never cut.
QByteArray Fingerprint(QFile &package, qint64 size)
{
    const qint64 from = qMax<qint64>(0, size - FingerprintSpan);
    if (!package.seek(from))
        return {};
    const QByteArray bytes = package.read(size - from);
    if (bytes.size() != size - from)
        return {};
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct JournalRecord
{
    qint64 size = -1; // -1: no record to act on
    QByteArray fingerprint;
};

// What a journal holds: the size, a blank, the fingerprint and a line feed, which is written
// last, so a journal that a kill cut short holds no record.
JournalRecord ReadJournal(const QString &journal)
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(128);
    if (!text.endsWith('\n'))
        return {};
    const QList<QByteArray> parts = text.chopped(1).split(' ');
    if (parts.size() != 2 || parts.at(1).isEmpty())
        return {};
    bool ok = false;
    const qint64 size = parts.at(0).toLongLong(&ok);
    if (!ok || size < 0)
        return {};
    return {size, parts.at(1)};
}

// A journal is a file the writer made itself: anything else under its name (a folder, a pipe,
// a link, also one to a file) is never read, written or followed.
bool IsJournalFileOrNew(const QString &journal)
{
    const QFileInfo info(journal);
    return !info.isSymLink() && (!info.exists() || info.isFile());
}

// Where the append that a journal records began, when it never finished: the size the
// package had before it, or -1. Only the package the journal was written for counts: one that
// still ends as it did then, followed by the start of a line (or by zeros).
qint64 RecordedAppendStart(QFile &file, const QString &journal)
{
    // A journal cut short was being written when the program stopped: the package was not
    // touched yet.
    const JournalRecord recorded = ReadJournal(journal);
    if (recorded.size < 0 || recorded.size >= file.size())
        return -1;
    if (Fingerprint(file, recorded.size) != recorded.fingerprint)
        return -1;
    // A power cut may leave the place of the line unwritten, as zeros.
    const QByteArray next = file.read(AppendStart.size());
    if (next.isEmpty() || (!AppendStart.startsWith(next) && next.count('\0') != next.size()))
        return -1;
    return recorded.size;
}

// A journal left by the last append means that append never finished: what it added is cut
// off, down to the size the package had before it.
QString CutBackToJournal(const QString &fileName, const QString &journal)
{
    if (!IsJournalFileOrNew(journal))
        return NotARegularFile(journal);
    if (!QFileInfo::exists(journal))
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return file.errorString();
    const qint64 start = RecordedAppendStart(file, journal);
    if (start < 0)
        return {};
    if (!file.resize(start))
        return file.errorString();
    return SyncToDisk(file);
}

QString RemoveJournal(const QString &journal)
{
    // A link goes itself, also one to nothing; what it points at stays.
    if (const QFileInfo info(journal); !info.exists() && !info.isSymLink())
        return {};
    QFile file(journal);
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

qint64 UnfinishedAppendStart(const QString &fileName)
{
    const QString journal = PackageJournalPath(fileName);
    if (!IsJournalFileOrNew(journal) || !QFileInfo::exists(journal))
        return -1;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        return -1;
    return RecordedAppendStart(file, journal);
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
    QByteArray fingerprint;
    {
        QFile package(fileName);
        if (!package.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
            return package.errorString();
        size = package.size();
        fingerprint = Fingerprint(package, size);
        if (fingerprint.isEmpty())
            return package.errorString();
    }
    const QString journalPath = PackageJournalPath(fileName);
    if (!IsJournalFileOrNew(journalPath))
        return NotARegularFile(journalPath);
    // Made anew, never opened through whatever came to stand under its name meanwhile.
    if (const QString error = RemoveJournal(journalPath); !error.isEmpty())
        return error;
    QFile journal(journalPath);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return journal.errorString();
    if (!WriteAllBytes(journal, QByteArray::number(size) + ' ' + fingerprint + '\n'))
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
