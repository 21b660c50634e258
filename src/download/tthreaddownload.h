#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class HttpClient;

// The identity of one download run and its stop flag, shared by the run and its workers.
// Copies share the flag.
class DownloadRunToken
{
public:
    explicit DownloadRunToken(quint64 id = 0) : m_id(id) {}

    quint64 id() const { return m_id; }
    // Thread-safe; the workers of the run stop between two pictures.
    void stop() { m_stopped->store(true); }
    bool isStopped() const { return m_stopped->load(); }

private:
    quint64 m_id;
    std::shared_ptr<std::atomic_bool> m_stopped = std::make_shared<std::atomic_bool>(false);
};

// Fetches a list of pictures one after the other on a thread of its own and reports after
// every picture. Set the fields, connect downloadProgress (the main window with
// Qt::BlockingQueuedConnection, so reports arrive one at a time and in order), then start().
// The worker and its thread delete themselves when the list is done; nobody waits for them.
class TThreadDownload final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 10000;
    static constexpr int MaxRedirects = 5;
    static constexpr qint64 MaxPictureSize = 50 * 1024 * 1024;

    explicit TThreadDownload(const DownloadRunToken &run);

    QStringList UrlList;  // the picture addresses, in order
    QStringList FileList; // the target file of the address of the same index
    int Kind = 0;         // 1 item pictures, 2 property pictures, 3 description pictures

    const DownloadRunToken &run() const { return m_run; }
    // The inactivity time-out of each request (the request also has a total deadline).
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }

    // Moves the worker onto a new thread and runs it there.
    void start();

    // "kind:done:total:failed".
    static QString ProgressText(int kind, int done, int total, bool failed);

signals:
    // After every picture: kind:(index+1):total:failed; for an empty list once kind:0:0:0.
    // Nothing more once the run is stopped.
    void downloadProgress(quint64 runId, const QString &report);

private:
    void downloadAll();
    bool fetch(HttpClient &client, const QString &address, const QString &target);

    DownloadRunToken m_run;
    int m_readTimeoutMs = ReadTimeoutMs;
};
