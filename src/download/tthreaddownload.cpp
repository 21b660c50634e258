#include "tthreaddownload.h"

#include "support/httpclient.h"
#include "support/savefile.h"
#include "support/textroutines.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// The workers started and not yet deleted, with their runs; touched on the main thread only.
struct LiveWorker
{
    QPointer<QThread> thread;
    DownloadRunToken run;
};
QList<LiveWorker> &liveWorkers()
{
    static QList<LiveWorker> workers;
    return workers;
}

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
    QList<LiveWorker> &live = liveWorkers();
    live.removeIf([](const LiveWorker &worker) { return worker.thread.isNull(); });
    live.append({thread, m_run});
    moveToThread(thread);
    connect(thread, &QThread::started, this, &TThreadDownload::downloadAll);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

bool TThreadDownload::StopAll(QDeadlineTimer deadline)
{
    QList<LiveWorker> &live = liveWorkers();
    for (LiveWorker &worker : live)
        worker.run.stop();
    // Nothing here deletes a thread: the deletions wait for the main thread's event loop.
    bool allEnded = true;
    for (LiveWorker &worker : live) {
        if (worker.thread && !worker.thread->wait(deadline))
            allEnded = false;
    }
    return allEnded;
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
    // A stop aborts the transfer under way instead of waiting for its time-outs.
    QTimer stopCheck;
    stopCheck.setInterval(StopCheckMs);
    QObject::connect(&stopCheck, &QTimer::timeout, [this, &client] {
        if (m_run.isStopped())
            client.cancel();
    });
    stopCheck.start();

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
    // Only http and https: an address from the answer may never read a local file or share,
    // and nothing is created for it.
    const QUrl url(address);
    if (target.isEmpty() || !HttpClient::IsWebAddress(url))
        return false;
    // The picture grows in a part file beside its target and takes the target's name only
    // when it is whole, so a failed or aborted fetch leaves no partial picture behind. The part
    // file is made as any new file, so the picture has the package's permissions. Unbuffered,
    // so a full disk fails the write that meets it and stops the transfer. No sync of its own:
    // the run syncs the pictures of a row once, before its line is written.
    QFile file;
    if (!OpenNewFileBeside(target, file))
        return false;
    const bool whole = client.download(url, &file).ok;
    file.close();
    if (whole && file.error() == QFileDevice::NoError && RenameOver(file.fileName(), target))
        return true;
    file.remove();
    return false;
}
