#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

class HttpRequest;

// The identity of one download run and its stop flag, shared by the run and its workers.
// Copies share the flag.
class DownloadRunToken
{
public:
    explicit DownloadRunToken(quint64 id = 0) : m_id(id) {}

    [[nodiscard]] quint64 id() const { return m_id; }
    // Thread-safe; the workers of the run abort the picture in flight (removing its part
    // file) and report nothing more.
    void stop() { m_stopped->store(true); }
    [[nodiscard]] bool isStopped() const { return m_stopped->load(); }

private:
    quint64 m_id;
    std::shared_ptr<std::atomic_bool> m_stopped = std::make_shared<std::atomic_bool>(false);
};

// Fetches a list of pictures one after the other on a thread of its own and reports after
// every picture. Set the fields, connect downloadProgress (queued: the reports of one worker
// arrive in order), then start(). Each picture is a request on the thread's own event loop;
// the worker goes on with the next one in the request's handler. The worker and its thread
// delete themselves when the list is done or the run is stopped; the program waits for the
// last ones when it ends (StopAll).
class TThreadDownload final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 10000;
    static constexpr int MaxRedirects = 5;
    static constexpr qint64 MaxPictureSize = 50 * 1024 * 1024;
    // How often a transfer under way looks whether its run was stopped.
    static constexpr int StopCheckMs = 50;
    // How long the program's end waits for the workers; a stopped one ends within a check.
    static constexpr int ShutdownWaitMs = 5000;

    explicit TThreadDownload(const DownloadRunToken &run);
    ~TThreadDownload() override;

    QStringList UrlList;  // the picture addresses, in order
    QStringList FileList; // the target file of the address of the same index
    int Kind = 0;         // 1 item pictures, 2 property pictures, 3 description pictures

    [[nodiscard]] const DownloadRunToken &run() const { return m_run; }
    // The inactivity time-out of each request (the request also has a total deadline).
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }

    // Moves the worker onto a new thread and runs it there; returns that thread, which ends
    // when the worker does. On the main thread.
    QThread *start();

    // Stops the run of every worker that is still going and waits for their threads to end,
    // at most until `deadline`; true when none is left. On the main thread.
    static bool StopAll(QDeadlineTimer deadline);

    // "kind:done:total:failed".
    [[nodiscard]] static QString ProgressText(int kind, int done, int total, bool failed);

signals:
    // After every picture: kind:(index+1):total:failed; for an empty list once kind:0:0:0.
    // Nothing more once the run is stopped.
    void downloadProgress(quint64 runId, const QString &report);

private:
    void begin();
    void fetchNext();
    void pictureDone();
    void finishPicture(bool whole);
    void checkStop();
    void end();

    DownloadRunToken m_run;
    int m_readTimeoutMs = ReadTimeoutMs;
    int m_index = 0;
    QString m_target;
    std::unique_ptr<QFile> m_part;
    HttpRequest *m_request = nullptr;
    QTimer *m_stopCheck = nullptr;
};
