#pragma once

#include "itemrequest.h"
#include "packageids.h"
#include "picturejob.h"
#include "runlog.h"
#include "store/options.h"
#include "tthreaddownload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class HttpRequest;

// "正在处理中...(number/count)".
[[nodiscard]] QString RunCaption(int number, int count);

// What keeps a relay answer from being the item `requestedId`, empty when nothing does. The
// answer must be one whole item document: an optional XML declaration, the answer's element
// (named "..._response") holding the item element from start to end, nothing but comments
// after it; and the first num_iid in it, the one the item line takes, must be the id asked for.
[[nodiscard]] QString ItemAnswerFault(const QString &response, const QString &requestedId);

// The picture workers' progress of the row under way.
struct RowProgress
{
    int DoneSignals = 0; // the row is complete at 4
    QString ItemPicProgress;
    QString PropPicProgress;
    QString DescPicProgress;
};

// What a worker's report "kind:done:total:failed" changed.
struct ProgressStep
{
    bool valid = false;      // the report had its parts
    bool workerDone = false; // done and total are the same: that worker has finished
    QString all;             // the three progress texts joined by blanks
};

// Applies a worker's report to the row: the progress text of its kind and, when the worker
// has finished, one more completion signal.
[[nodiscard]] ProgressStep ApplyProgressReport(RowProgress &row, const QString &report);

// The remark of a row whose line is written: "完成-" and the local time.
[[nodiscard]] QString DownloadedRemark(const QDateTime &now);

// Marks the stored record `uniqid` as downloaded with `remark`. Returns the error text.
[[nodiscard]] QString MarkRowDownloaded(QSqlDatabase db, qint64 uniqid, const QString &remark);

// Marks the stored record `uniqid` as failed with `remark`: it stays checked, and whether it
// was downloaded before stays as it was. Returns the error text.
[[nodiscard]] QString MarkRowFailed(QSqlDatabase db, qint64 uniqid, const QString &remark);

// Why a row failed, from the run's failure message: the text after "下载失败.\r\n错误原因: ",
// or the whole message when it has another form.
[[nodiscard]] QString FailureReason(const QString &message);

// Where a run writes: the package and the folders of its pictures, made beside it.
struct RunFolders
{
    QString error;        // why the run cannot write there; empty when it can
    QString outputFolder; // the package's folder, with a trailing separator
    QString pictureFolder;
    QString descFolder;
};

// Checks the package path and makes the picture folders beside it.
[[nodiscard]] RunFolders PrepareRunFolders(const QString &packageFile);

// A row of the source list as the run sees it.
struct RunRow
{
    qint64 uniqid = 0; // its store record
    bool checked = false;
    QString numIid; // the stored item id
    QString url;
    QString title;
    QString salePrice; // the page price the list shows
};

// The list the run takes its rows from, read as it stands each time: the seller may check,
// uncheck, sort or reload it while the run goes on.
class RunRowList
{
public:
    virtual ~RunRowList() = default;
    [[nodiscard]] virtual int rowCount() const = 0;
    [[nodiscard]] virtual RunRow rowAt(int index) const = 0;
};

// The choices of the options bar that shape a row's line.
struct RunRowOptions
{
    bool pagePrice = false;
    bool descLocal = true;
    bool clearLink = true;
    bool version56 = false;
};

// Read afresh for every row, as the seller may change them during a run.
class RunOptionSource
{
public:
    virtual ~RunOptionSource() = default;
    [[nodiscard]] virtual RunRowOptions rowOptions() const = 0;
};

// What a run needs besides its rows and options.
struct DownloadRunSetup
{
    QSqlDatabase db;
    QString packageFile; // as the run writes it
    RunFolders folders;  // from PrepareRunFolders
    RelayRequestSettings relay;
    PackageWriteChoice write = PackageWriteChoice::Create;
    RunChoiceOptions choices;
};

// One download run of the checked rows: row after row, it asks the relay for the item,
// extracts its line and pictures, starts the picture workers, and when the line and the
// three workers are done appends the line to the package and marks the row downloaded in the
// store. Everything happens on the thread that owns the run; the workers report by queued
// signal, and every report of a run that has ended, or of a row that is written, is dropped.
//
// A failed row ends the run, unless the setup's choices say to go on: the row is then marked
// failed and the next one follows, until the relay has failed RelayFailureLimit rows in a
// row; a row the seller took out of the list is then passed over too. An append may leave out
// the items the package holds: their ids are read beside the run, on a thread of their own, and
// the first row waits for them. The run counts what became of its rows and writes its log
// beside the package; a log that cannot be written never stops it.
class DownloadRun final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Completed,   // every checked row is done with: written, or failed and passed over
        Failed,      // the row could not be downloaded; the message says why
        StoreFailed, // the store refused to mark the row; the message is its error
    };
    Q_ENUM(Outcome)

    DownloadRun(const RunRowList &rows, const RunOptionSource &options, QObject *parent = nullptr);
    // Stops the run and waits a bounded time for its workers.
    ~DownloadRun() override;

    // The pause between the rows of a run (200 ms).
    void setRowInterval(int milliseconds) { m_rowIntervalMs = milliseconds; }
    // The time allowed for each relay request.
    void setRelayDeadline(int milliseconds) { m_relayDeadlineMs = milliseconds; }
    void setMaxAnswerSize(qint64 bytes) { m_maxAnswerSize = bytes; }
    // The inactivity time-out of the picture workers.
    void setPictureReadTimeout(int milliseconds) { m_pictureReadTimeoutMs = milliseconds; }
    // The pause before a failed picture is tried again.
    void setPictureRetryPause(int milliseconds) { m_pictureRetryPauseMs = milliseconds; }
    // The relay account the next item request of the run signs and sends with: settings saved
    // during a run apply from its next row.
    [[nodiscard]] const RelayRequestSettings &relaySettings() const { return m_setup.relay; }
    void setRelaySettings(const RelayRequestSettings &relay) { m_setup.relay = relay; }
    // How the ids of an append's package are read, on the reader's thread; ReadPackageIds by
    // default. A read should end soon once `cancelled` is set.
    using PackageIdsReader =
        std::function<PackageIds(const QString &fileName, const std::atomic<bool> &cancelled)>;
    void setPackageIdsReader(PackageIdsReader reader) { m_idsReader = std::move(reader); }

    // Starts a run of the checked rows; false when none is checked.
    [[nodiscard]] bool start(const DownloadRunSetup &setup);
    // Ends the run where it stands: the relay request is forgotten, the workers give up the
    // picture at hand, and nothing of the run is reported any more. The log notes the stop.
    void stop();
    // Waits for the workers of this run's rows to end, at most until `deadline`; true when
    // none is left.
    bool waitForWorkers(QDeadlineTimer deadline);

    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] qint64 currentRow() const { return m_currentUniqid; }
    [[nodiscard]] quint64 runId() const { return m_token.id(); }
    // What became of the run's rows so far.
    [[nodiscard]] const RunCounts &counts() const { return m_counts; }
    // Why the run's log could not be written, once; empty while it could.
    [[nodiscard]] QString takeLogError() { return std::exchange(m_logError, QString()); }

signals:
    // The row `uniqid` is taken: the `number`th of `count`.
    void rowStarted(qint64 uniqid, int number, int count);
    // The remark the row under way shows.
    void rowProgress(qint64 uniqid, const QString &remark);
    // The caption of the run's progress.
    void progressText(const QString &text);
    // The row's line is in the package (or was there already) and the store knows it as
    // downloaded.
    void rowDone(qint64 uniqid, const QString &remark);
    // The row failed and the run stops at it; its remark says why.
    void rowFailed(qint64 uniqid, const QString &remark);
    // The row failed and the store marks it so; the run goes on past it (unless the relay is
    // down: then ended() follows).
    void rowMarkedFailed(qint64 uniqid, const QString &remark);
    // The row was taken out of the list while it was the run's; going on past failed rows, the
    // run passes over it: it is neither written nor marked failed.
    void rowGone(qint64 uniqid);
    // The relay has answered (or failed to): the remaining quota may have changed.
    void quotaRefreshWanted();
    // A picture of the row under way failed its last try; the row goes on without it.
    void pictureFailed(qint64 uniqid, const QString &address, const QString &error);
    // The row's line could not be appended. The row stays as it is and the run stands, until
    // it is stopped, so the seller sees where it stopped.
    void saveFailed(const QString &message);
    // The run is over, with what became of its rows. Nothing more comes from it. When the
    // package's ids could not be read (counts.packageIdsError), a message of a run that did
    // not complete ends with their PackageIdsNotice on a line of its own.
    void ended(DownloadRun::Outcome outcome, const QString &message, const RunCounts &counts);
    // Requests and answers for the diagnostics log.
    void debugLine(const QString &line);

private:
    void halt();
    void readPackageIds(const QString &packageFile);
    void packageIdsRead(quint64 runId, const PackageIds &read);
    void takeRow();
    void relayDone();
    void extract(const QString &response);
    [[nodiscard]] TThreadDownload *pictureWorker(int kind, const PictureJob &job);
    void workerReport(quint64 runId, const QString &report);
    void workerPictureFailed(quint64 runId, int kind, const QString &address, const QString &error);
    void saveRow();
    void skipRow();
    // Where a row's failure came from: not the relay, the relay answering with an error (it is
    // up), or no usable answer at all (it may be down).
    enum class RelayPart
    {
        None,
        Answered,
        NoAnswer
    };
    void failRow(const QString &message, RelayPart relay);
    void rowFinished(qint64 uniqid, const QString &remark, int gapMs);
    void passOverGoneRow(int gapMs);
    void nextRowAfter(int gapMs);
    void makeCurrent(int index);
    void endWith(Outcome outcome, const QString &message);
    void finish(Outcome outcome, const QString &message);
    void writeLog(const std::function<void(RunLog &)> &write);
    [[nodiscard]] int indexOf(qint64 uniqid) const;
    [[nodiscard]] int nextRow() const;

    const RunRowList &m_rows;
    const RunOptionSource &m_options;
    DownloadRunSetup m_setup;
    QTimer m_rowTimer;
    int m_rowIntervalMs = 200;
    std::unique_ptr<HttpRequest> m_relay;
    QList<QPointer<QThread>> m_workers;
    DownloadRunToken m_token;
    quint64 m_lastRunId = 0;
    bool m_active = false;

    // Rows of this run whose line is in the package and that the list still shows checked.
    QSet<qint64> m_written;
    qint64 m_currentUniqid = 0;
    int m_currentNumber = 0; // 1-based count of the current row within the run
    int m_checkedCount = 0;  // checked rows at the start
    QStringList m_rowIds;    // the numiid of every list row, trimmed, at the start
    QStringList m_rowPagePrices;
    QString m_requestedId;
    RunRowOptions m_rowOptions; // as read for the row under way
    QString m_itemLine;
    RowProgress m_progress;
    bool m_rowWritten = false;
    QString m_currentItemId; // the row's item id and title, for the log
    QString m_currentTitle;
    int m_rowPicturesFailed = 0;

    QSet<qint64> m_failed;    // rows of this run marked failed, which stay checked
    QSet<QString> m_packaged; // item ids the package holds, when an append leaves them out
    bool m_skipPackaged = false;
    bool m_idsPending = false;     // the package's ids are being read
    bool m_rowWaitsForIds = false; // the first row's turn came before them
    std::shared_ptr<std::atomic<bool>> m_idsCancelled;
    PackageIdsReader m_idsReader;
    RunCounts m_counts;
    RelayFailureStreak m_relayFailures;
    std::unique_ptr<RunLog> m_log;
    QString m_logError;

    int m_relayDeadlineMs = ItemRequestDeadlineMs;
    qint64 m_maxAnswerSize = ItemAnswerMaxSize;
    int m_pictureReadTimeoutMs = TThreadDownload::ReadTimeoutMs;
    int m_pictureRetryPauseMs = TThreadDownload::RetryPauseMs;
};
