#include "tthreaddownload.h"

#include "support/httpclient.h"
#include "support/savefile.h"
#include "support/textroutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

namespace {

// The target with its file name cleaned; the folder is the seller's choice and stays as it is.
QString CleanedTarget(const QString &target)
{
    const qsizetype slash = qMax(target.lastIndexOf(u'/'), target.lastIndexOf(QDir::separator()));
    return target.left(slash + 1) + CleanFileName(target.mid(slash + 1));
}

} // namespace

TThreadDownload::TThreadDownload(const DownloadRunToken &run) : m_run(run) {}

QString TThreadDownload::ProgressText(int kind, int done, int total, bool failed)
{
    return QStringLiteral("%1:%2:%3:%4").arg(kind).arg(done).arg(total).arg(failed ? 1 : 0);
}

void TThreadDownload::start()
{
    auto *thread = new QThread;
    moveToThread(thread);
    connect(thread, &QThread::started, this, &TThreadDownload::downloadAll);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TThreadDownload::downloadAll()
{
    // One client for the whole list: its connection to a picture host is kept and reused.
    HttpClient client;
    client.setUserAgent("Mozilla/3.0 (compatible; Indy Library)");
    client.setReadTimeout(m_readTimeoutMs);
    client.setFollowRedirects(true);
    client.setMaxRedirects(MaxRedirects);
    client.setMaxBodySize(MaxPictureSize);

    const int total = int(UrlList.size());
    if (total == 0) {
        if (!m_run.isStopped())
            emit downloadProgress(m_run.id(), ProgressText(Kind, 0, 0, false));
    }
    for (int i = 0; i < total; ++i) {
        if (m_run.isStopped())
            break;
        QString address = UrlList.at(i);
        address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        const bool ok = fetch(client, address, CleanedTarget(FileList.value(i)));
        if (m_run.isStopped())
            break;
        emit downloadProgress(m_run.id(), ProgressText(Kind, i + 1, total, !ok));
    }
    thread()->quit();
}

bool TThreadDownload::fetch(HttpClient &client, const QString &address, const QString &target)
{
    // The picture grows in a temporary file beside its target and takes the target's name only
    // when it is whole, so a failed fetch leaves no partial picture behind. Unbuffered, so a
    // full disk fails the write that meets it and stops the transfer. No sync of its own: the
    // run syncs the pictures of a row once, before its line is written.
    if (target.isEmpty())
        return false;
    QTemporaryFile name(target + QStringLiteral(".XXXXXX"));
    name.setAutoRemove(false);
    if (!name.open())
        return false;
    QFile file(name.fileName());
    name.close();
    const bool whole = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       client.download(QUrl(address), &file).ok;
    file.close();
    if (whole && file.error() == QFileDevice::NoError && RenameOver(file.fileName(), target))
        return true;
    file.remove();
    return false;
}
