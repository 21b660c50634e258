#include "tthreaddownload.h"

#include "support/httprequest.h"
#include "support/savefile.h"
#include "support/textroutines.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// The workers' threads started and not yet deleted, with their runs; touched on the main
// thread only.
struct LiveThread
{
    QPointer<QThread> thread;
    DownloadRunToken run;
};
QList<LiveThread> &liveThreads()
{
    static QList<LiveThread> threads;
    return threads;
}

// The target with its file name cleaned; the folder is the seller's choice and stays as it is.
QString CleanedTarget(const QString &target)
{
    const qsizetype slash = qMax(target.lastIndexOf(u'/'), target.lastIndexOf(QDir::separator()));
    return target.left(slash + 1) + CleanFileName(target.mid(slash + 1));
}

QString AddressOf(const QString &given)
{
    QString address = given;
    address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    return address;
}

// What the network manager keeps its connections by.
QString HostKey(const QUrl &url)
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + QLatin1Char('/') + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(secure ? 443 : 80));
}

} // namespace

// The workers that share a thread: it hands out the connections to each host, takes turns
// among the workers so each one's pictures move, aborts everything when the run is stopped,
// and ends the thread with the last worker.
class TThreadDownload::Crew final : public QObject
{
public:
    Crew(const QList<TThreadDownload *> &workers, int perHost, int atOnce)
        : m_workers(workers), m_perHost(perHost), m_atOnce(atOnce)
    {
        m_stopCheck->setInterval(StopCheckMs);
        connect(m_stopCheck, &QTimer::timeout, this, &Crew::checkStop);
    }

    void begin()
    {
        // A stop aborts the transfers under way instead of waiting for their time-outs.
        m_stopCheck->start();
        for (TThreadDownload *worker : std::as_const(m_workers))
            worker->begin();
        pump();
    }

    [[nodiscard]] bool take(const QString &host)
    {
        int &busy = m_busy[host];
        if (busy >= m_perHost || (m_atOnce > 0 && m_inFlight + m_pausing >= m_atOnce))
            return false;
        ++busy;
        ++m_inFlight;
        return true;
    }

    void release(const QString &host)
    {
        if (auto found = m_busy.find(host); found != m_busy.end() && --*found <= 0)
            m_busy.erase(found);
        --m_inFlight;
    }

    // A picture waiting to be tried again keeps its place among those at once, so a worker
    // alone keeps to its list's order.
    void pauseBegins() { ++m_pausing; }
    void pauseEnds() { --m_pausing; }

    // Starts what the free connections allow, one picture of each worker in turn.
    void pump()
    {
        // A picture that fails at once finishes inside a turn, and its report may be the
        // worker's last: one pass at a time.
        if (m_pumping) {
            m_pumpAgain = true;
            return;
        }
        m_pumping = true;
        do {
            m_pumpAgain = false;
            for (bool started = true; started;) {
                started = false;
                const qsizetype count = m_workers.size();
                for (qsizetype turn = 0; turn < count; ++turn) {
                    if (m_workers.at((m_nextTurn + turn) % count)->startOne())
                        started = true;
                }
                m_nextTurn = (m_nextTurn + 1) % count;
            }
        } while (m_pumpAgain);
        m_pumping = false;
    }

    void workerEnded()
    {
        if (++m_ended < m_workers.size())
            return;
        m_stopCheck->stop();
        thread()->quit();
    }

private:
    void checkStop()
    {
        for (TThreadDownload *worker : std::as_const(m_workers)) {
            if (worker->m_run.isStopped())
                worker->abandon();
        }
    }

    QList<TThreadDownload *> m_workers;
    int m_perHost;
    int m_atOnce; // 0: no limit beyond the hosts'
    QHash<QString, int> m_busy;
    int m_inFlight = 0;
    int m_pausing = 0;
    qsizetype m_nextTurn = 0;
    qsizetype m_ended = 0;
    bool m_pumping = false;
    bool m_pumpAgain = false;
    QTimer *m_stopCheck = new QTimer(this); // moves with the crew to its thread
};

TThreadDownload::TThreadDownload(const DownloadRunToken &run) : m_run(run) {}

TThreadDownload::~TThreadDownload()
{
    // Pictures still under way (the thread ended under them) leave no part file behind.
    for (auto &[request, fetch] : m_fetches) {
        delete request;
        fetch.part->close();
        fetch.part->remove();
    }
}

QString TThreadDownload::ProgressText(int kind, int done, int total, bool failed)
{
    return QStringLiteral("%1:%2:%3:%4").arg(kind).arg(done).arg(total).arg(failed ? 1 : 0);
}

QThread *TThreadDownload::start()
{
    return launch({this}, 1, 1);
}

QThread *TThreadDownload::StartTogether(const QList<TThreadDownload *> &workers)
{
    return launch(workers, MaxPerHost, 0);
}

QThread *TThreadDownload::launch(const QList<TThreadDownload *> &workers, int perHost, int atOnce)
{
    if (workers.isEmpty())
        return nullptr;
    auto *thread = new QThread;
    QList<LiveThread> &live = liveThreads();
    live.removeIf([](const LiveThread &entry) { return entry.thread.isNull(); });
    live.append({thread, workers.first()->m_run});
    auto *crew = new Crew(workers, perHost, atOnce);
    crew->moveToThread(thread);
    for (TThreadDownload *worker : workers) {
        worker->m_crew = crew;
        worker->moveToThread(thread);
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    }
    connect(thread, &QThread::started, crew, &Crew::begin);
    connect(thread, &QThread::finished, crew, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

bool TThreadDownload::StopAll(QDeadlineTimer deadline)
{
    QList<LiveThread> &live = liveThreads();
    for (LiveThread &entry : live)
        entry.run.stop();
    // Nothing here deletes a thread: the deletions wait for the main thread's event loop.
    bool allEnded = true;
    for (LiveThread &entry : live) {
        if (entry.thread && !entry.thread->wait(deadline))
            allEnded = false;
    }
    return allEnded;
}

// On the workers' thread from here on.
void TThreadDownload::begin()
{
    if (m_run.isStopped()) {
        end();
        return;
    }
    if (UrlList.isEmpty()) {
        emit downloadProgress(m_run.id(), ProgressText(Kind, 0, 0, false));
        end();
        return;
    }
    m_tries = QList<int>(UrlList.size(), 0);
    m_waiting.reserve(UrlList.size());
    for (int index = 0; index < UrlList.size(); ++index)
        m_waiting.append(index);
}

// Starts the first waiting picture whose host has a free connection, or finishes one that
// cannot be fetched at all; false when it did neither.
bool TThreadDownload::startOne()
{
    if (m_ended || m_run.isStopped())
        return false;
    for (qsizetype at = 0; at < m_waiting.size(); ++at) {
        const int index = m_waiting.at(at);
        const QUrl url(AddressOf(UrlList.at(index)));
        const QString target = CleanedTarget(FileList.value(index));
        // Only http and https: an address from the answer may never read a local file or
        // share, and nothing is created for it. No try again: nothing was asked.
        if (target.isEmpty() || !HttpRequest::IsWebAddress(url)) {
            m_waiting.removeAt(at);
            finishPicture(index, false,
                          target.isEmpty()
                              ? QStringLiteral("没有文件名")
                              : QStringLiteral("不是 http 或 https 地址: ") + url.scheme());
            return true;
        }
        const QString host = HostKey(url);
        if (!m_crew->take(host))
            continue;
        m_waiting.removeAt(at);
        // The picture grows in a part file beside its target and takes the target's name only
        // when it is whole, so a failed or aborted fetch leaves no partial picture behind. The
        // part file is made as any new file, so the picture has the package's permissions.
        // Unbuffered, so a full disk fails the write that meets it and stops the transfer. No
        // sync of its own: the run syncs the pictures of a row once, before its line is
        // written.
        auto part = std::make_unique<QFile>();
        if (!OpenNewFileBeside(target, *part)) {
            m_crew->release(host);
            finishPicture(index, false, part->errorString());
            return true;
        }

        HttpOptions options;
        options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
        options.readTimeoutMs = m_readTimeoutMs;
        options.followRedirects = true;
        options.maxRedirects = MaxRedirects;
        options.maxBodySize = MaxPictureSize;
        // One manager for the thread: its connections to a picture host are kept and reused.
        auto *request = new HttpRequest(HttpRequest::Method::Get, url, options, this);
        request->setSink(part.get());
        connect(request, &HttpRequest::finished, this, [this, request] { pictureDone(request); });
        ++m_tries[index];
        m_fetches.emplace(request, Fetch{index, host, target, std::move(part)});
        request->start();
        return true;
    }
    return false;
}

void TThreadDownload::pictureDone(HttpRequest *request)
{
    const auto found = m_fetches.find(request);
    if (found == m_fetches.end())
        return;
    Fetch fetch = std::move(found->second);
    m_fetches.erase(found);
    request->deleteLater();
    m_crew->release(fetch.host);

    QString error = request->reply().errorText;
    fetch.part->close();
    bool kept = false;
    if (request->reply().ok) {
        if (fetch.part->error() != QFileDevice::NoError)
            error = fetch.part->errorString();
        else if (!RenameOver(fetch.part->fileName(), fetch.target))
            error = QStringLiteral("无法保存为 ") + QDir::toNativeSeparators(fetch.target);
        else
            kept = true;
    }
    if (!kept)
        fetch.part->remove();

    if (m_run.isStopped()) {
        if (!m_abandoning)
            abandon();
        return;
    }
    if (kept)
        finishPicture(fetch.index, true, {});
    else if (m_tries.at(fetch.index) < Tries)
        tryAgainLater(fetch.index);
    else
        finishPicture(fetch.index, false, error);
    m_crew->pump();
}

void TThreadDownload::tryAgainLater(int index)
{
    m_crew->pauseBegins();
    QTimer::singleShot(m_retryPauseMs, this, [this, index] {
        m_crew->pauseEnds();
        if (m_ended)
            return;
        if (m_run.isStopped()) {
            abandon();
            return;
        }
        m_waiting.insert(std::lower_bound(m_waiting.begin(), m_waiting.end(), index), index);
        m_crew->pump();
    });
}

void TThreadDownload::finishPicture(int index, bool whole, const QString &error)
{
    if (m_run.isStopped()) {
        abandon();
        return;
    }
    ++m_finished;
    if (!whole)
        emit pictureFailed(m_run.id(), Kind, UrlList.at(index), error);
    emit downloadProgress(m_run.id(), ProgressText(Kind, m_finished, int(UrlList.size()), !whole));
    if (m_finished == UrlList.size())
        end();
}

// The run was stopped: every transfer of the worker is aborted at once, its part file
// removed, and the worker ends without another word.
void TThreadDownload::abandon()
{
    if (m_ended || m_abandoning)
        return;
    m_abandoning = true;
    m_waiting.clear();
    std::vector<HttpRequest *> requests;
    for (const auto &entry : m_fetches)
        requests.push_back(entry.first);
    // Each abort finishes its request at once, which comes back here through pictureDone.
    for (HttpRequest *request : requests)
        request->abort();
    end();
}

void TThreadDownload::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_crew->workerEnded();
}
