#include "tthreaddownload.h"

#include "support/httprequest.h"
#include "support/savefile.h"
#include "support/textroutines.h"

#include <QDir>
#include <QList>
#include <QPointer>
#include <QThread>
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

TThreadDownload::~TThreadDownload()
{
    // A picture still under way (the thread ended under it) leaves no part file behind.
    delete m_request;
    if (m_part) {
        m_part->close();
        m_part->remove();
    }
}

QString TThreadDownload::ProgressText(int kind, int done, int total, bool failed)
{
    return QStringLiteral("%1:%2:%3:%4").arg(kind).arg(done).arg(total).arg(failed ? 1 : 0);
}

QThread *TThreadDownload::start()
{
    auto *thread = new QThread;
    QList<LiveWorker> &live = liveWorkers();
    live.removeIf([](const LiveWorker &worker) { return worker.thread.isNull(); });
    live.append({thread, m_run});
    moveToThread(thread);
    connect(thread, &QThread::started, this, &TThreadDownload::begin);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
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

// On the worker's thread from here on.
void TThreadDownload::begin()
{
    // A stop aborts the transfer under way instead of waiting for its time-outs.
    m_stopCheck = new QTimer(this);
    m_stopCheck->setInterval(StopCheckMs);
    connect(m_stopCheck, &QTimer::timeout, this, &TThreadDownload::checkStop);
    m_stopCheck->start();

    if (UrlList.isEmpty()) {
        if (!m_run.isStopped())
            emit downloadProgress(m_run.id(), ProgressText(Kind, 0, 0, false));
        end();
        return;
    }
    fetchNext();
}

void TThreadDownload::fetchNext()
{
    if (m_run.isStopped() || m_index >= UrlList.size()) {
        end();
        return;
    }
    QString address = UrlList.at(m_index);
    address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    const QUrl url(address);
    m_target = CleanedTarget(FileList.value(m_index));
    // Only http and https: an address from the answer may never read a local file or share,
    // and nothing is created for it. The picture grows in a part file beside its target and
    // takes the target's name only when it is whole, so a failed or aborted fetch leaves no
    // partial picture behind. The part file is made as any new file, so the picture has the
    // package's permissions. Unbuffered, so a full disk fails the write that meets it and
    // stops the transfer. No sync of its own: the run syncs the pictures of a row once,
    // before its line is written.
    m_part = std::make_unique<QFile>();
    if (m_target.isEmpty() || !HttpRequest::IsWebAddress(url) ||
        !OpenNewFileBeside(m_target, *m_part)) {
        m_part.reset();
        finishPicture(false);
        return;
    }

    HttpOptions options;
    // One manager for the thread: its connection to a picture host is kept and reused.
    options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    options.readTimeoutMs = m_readTimeoutMs;
    options.followRedirects = true;
    options.maxRedirects = MaxRedirects;
    options.maxBodySize = MaxPictureSize;
    m_request = new HttpRequest(HttpRequest::Method::Get, url, options, this);
    m_request->setSink(m_part.get());
    connect(m_request, &HttpRequest::finished, this, &TThreadDownload::pictureDone);
    m_request->start();
}

void TThreadDownload::pictureDone()
{
    HttpRequest *request = m_request;
    m_request = nullptr;
    request->deleteLater();
    const bool whole = request->reply().ok;
    m_part->close();
    const bool kept = whole && m_part->error() == QFileDevice::NoError &&
                      RenameOver(m_part->fileName(), m_target);
    if (!kept)
        m_part->remove();
    m_part.reset();
    finishPicture(kept);
}

void TThreadDownload::finishPicture(bool whole)
{
    if (m_run.isStopped()) {
        end();
        return;
    }
    ++m_index;
    emit downloadProgress(m_run.id(), ProgressText(Kind, m_index, int(UrlList.size()), !whole));
    fetchNext();
}

void TThreadDownload::checkStop()
{
    if (m_run.isStopped() && m_request)
        m_request->abort();
}

void TThreadDownload::end()
{
    if (m_stopCheck)
        m_stopCheck->stop();
    thread()->quit();
}
