#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>

class HttpRequest;
class QThread;

// The identity of one download run and its stop flag, shared by the run and its workers.
// Copies share the flag.
class DownloadRunToken
{
public:
    explicit DownloadRunToken(quint64 id = 0) : m_id(id) {}

    [[nodiscard]] quint64 id() const { return m_id; }
    // Thread-safe; the workers of the run abort the pictures in flight (removing their part
    // files) and report nothing more.
    void stop() { m_stopped->store(true); }
    [[nodiscard]] bool isStopped() const { return m_stopped->load(); }

private:
    quint64 m_id;
    std::shared_ptr<std::atomic_bool> m_stopped = std::make_shared<std::atomic_bool>(false);
};

// Fetches a list of pictures and reports after every picture that is finished. Set the fields,
// connect downloadProgress (queued: the reports of one worker arrive in order), then start
// the worker alone or with the other workers of its row. Each picture is a request on the
// thread's event loop; a picture that fails is tried again after a pause before it counts as
// failed. The workers and their thread delete themselves when their lists are done or the run
// is stopped; the program waits for the last ones when it ends (StopAll).
class TThreadDownload final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 10000;
    static constexpr int MaxRedirects = 5;
    static constexpr qint64 MaxPictureSize = 50 * 1024 * 1024;
    // How often the transfers under way look whether their run was stopped.
    static constexpr int StopCheckMs = 50;
    // How long the program's end waits for the workers; a stopped one ends within a check.
    static constexpr int ShutdownWaitMs = 5000;
    // The connections the workers of a row keep to one host, as a browser does: more would
    // only queue at the host, and a request waiting for a connection would use up its time-outs.
    static constexpr int MaxPerHost = 6;
    // Every picture is tried this often before it counts as failed, with a pause before each
    // new try: a picture host drops a connection now and then.
    static constexpr int Tries = 3;
    static constexpr int RetryPauseMs = 500;

    explicit TThreadDownload(const DownloadRunToken &run);
    ~TThreadDownload() override;

    QStringList UrlList;  // the picture addresses, in order
    QStringList FileList; // the target file of the address of the same index
    int Kind = 0;         // 1 item pictures, 2 property pictures, 3 description pictures

    [[nodiscard]] const DownloadRunToken &run() const { return m_run; }
    // The inactivity time-out of each request (the request also has a total deadline).
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }
    // The pause before a failed picture is tried again.
    void setRetryPause(int milliseconds) { m_retryPauseMs = milliseconds; }

    // Moves the worker onto a new thread and runs it there alone: one picture after the
    // other, in list order. Returns that thread, which ends when the worker does. On the main
    // thread.
    QThread *start();
    // Moves the workers of one row, all of one run, onto one new thread with one network
    // manager and runs them there: their pictures are fetched side by side, at most
    // MaxPerHost at a time from one host, over connections that are kept while the row lasts.
    // Returns that thread, which ends when the last of them does; none for no worker. On the
    // main thread.
    static QThread *StartTogether(const QList<TThreadDownload *> &workers);

    // Stops the run of every worker that is still going and waits for their threads to end,
    // at most until `deadline`; true when none is left. On the main thread.
    static bool StopAll(QDeadlineTimer deadline);

    // "kind:done:total:failed".
    [[nodiscard]] static QString ProgressText(int kind, int done, int total, bool failed);

signals:
    // After every picture that is finished, whole or failed after its last try:
    // kind:(pictures finished):total:failed; for an empty list once kind:0:0:0. Nothing more
    // once the run is stopped.
    void downloadProgress(quint64 runId, const QString &report);
    // A picture failed its last try: its address as given and why. Comes before the report
    // that counts it.
    void pictureFailed(quint64 runId, int kind, const QString &address, const QString &error);

private:
    class Crew;
    // A picture under way: its request and the part file it grows in.
    struct Fetch
    {
        int index = 0;
        QString host;
        QString target;
        std::unique_ptr<QFile> part;
    };

    static QThread *launch(const QList<TThreadDownload *> &workers, int perHost, int atOnce);
    void begin();
    bool startOne();
    void pictureDone(HttpRequest *request);
    void tryAgainLater(int index);
    void finishPicture(int index, bool whole, const QString &error);
    void abandon();
    void end();

    DownloadRunToken m_run;
    int m_readTimeoutMs = ReadTimeoutMs;
    int m_retryPauseMs = RetryPauseMs;
    Crew *m_crew = nullptr;
    QList<int> m_waiting; // pictures not under way, in list order
    QList<int> m_tries;   // the tries of each picture so far
    std::map<HttpRequest *, Fetch> m_fetches;
    int m_finished = 0;
    bool m_abandoning = false;
    bool m_ended = false;
};
