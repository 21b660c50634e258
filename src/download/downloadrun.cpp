#include "downloadrun.h"

#include "itemextraction.h"
#include "packageids.h"
#include "packagelayout.h"
#include "packagewriter.h"
#include "store/grouprules.h"
#include "support/httprequest.h"
#include "support/savefile.h"
#include "support/textroutines.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

QString RunCaption(int number, int count)
{
    return QStringLiteral("正在处理中...(%1/%2)").arg(number).arg(count);
}

QString ItemAnswerFault(const QString &response, const QString &requestedId)
{
    const QString notAnItem = QStringLiteral("服务器的应答中没有完整的宝贝数据");
    if (requestedId.isEmpty())
        return notAnItem;
    // The answer's element must hold the item element and nothing else: text around them
    // (a page with the tags in a script string) is no item answer.
    static const QRegularExpression document(
        QStringLiteral("^\\x{FEFF}?\\s*(?:<\\?xml[^>]*\\?>\\s*)?"
                       "<([A-Za-z][\\w.-]*_response)(?:\\s[^<>]*)?>\\s*<item>(.*)</item>\\s*"
                       "</\\1>(?:\\s*<!--(?:(?!-->).)*-->)*\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = document.match(response);
    if (!match.hasMatch() || match.captured(1) == QLatin1String("error_response"))
        return notAnItem;
    // The first num_iid of the answer is the one the extraction reads: it must be the item's.
    const qsizetype id = response.indexOf(QStringLiteral("<num_iid>"));
    if (id < match.capturedStart(2) || id >= match.capturedEnd(2))
        return notAnItem;
    const QString answered =
        TextBetween(response, QStringLiteral("<num_iid>"), QStringLiteral("</num_iid>"));
    if (answered.isEmpty())
        return notAnItem;
    if (answered != requestedId)
        return QStringLiteral("服务器应答的宝贝ID(%1)不是所请求的宝贝ID(%2)")
            .arg(answered, requestedId);
    return {};
}

ProgressStep ApplyProgressReport(RowProgress &run, const QString &report)
{
    const QStringList parts = SplitText(report, QStringLiteral(":"));
    ProgressStep step;
    if (parts.size() <= 2)
        return step;
    step.valid = true;
    const QString kind = parts.at(0);
    const QString done = parts.at(1);
    const QString total = parts.at(2);
    const QString progress = QLatin1Char('(') + done + QLatin1Char('/') + total + QLatin1Char(')');
    if (done == total) {
        step.workerDone = true;
        ++run.DoneSignals;
    }
    if (kind == QLatin1String("1"))
        run.ItemPicProgress = QStringLiteral("属性图片1") + progress;
    else if (kind == QLatin1String("2"))
        run.PropPicProgress = QStringLiteral("属性图片2") + progress;
    else if (kind == QLatin1String("3"))
        run.DescPicProgress = QStringLiteral("描述图片") + progress;
    step.all = run.ItemPicProgress + QLatin1Char(' ') + run.PropPicProgress + QLatin1Char(' ') +
               run.DescPicProgress;
    return step;
}

QString DownloadedRemark(const QDateTime &now)
{
    return QStringLiteral("完成-") + now.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
}

namespace {

// Runs `statement` with the remark and the record bound, never spliced into it.
QString UpdateRowRemark(QSqlDatabase db, const QString &statement, qint64 uniqid,
                        const QString &remark)
{
    QSqlQuery query(db);
    if (!query.prepare(statement))
        return query.lastError().text();
    query.addBindValue(remark);
    query.addBindValue(uniqid);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

} // namespace

QString MarkRowDownloaded(QSqlDatabase db, qint64 uniqid, const QString &remark)
{
    // The check mark goes with the mark: should the program end without saving its check
    // marks, the row is not downloaded a second time.
    return UpdateRowRemark(db,
                           QStringLiteral("update TB_URL set IsDownload=1\n"
                                          ",remark=?,bcheck=0\n"
                                          "where uniqid=?"),
                           uniqid, remark);
}

QString MarkRowFailed(QSqlDatabase db, qint64 uniqid, const QString &remark)
{
    // Checked in the store too: a program that ends before it saves its check marks still
    // offers the row again.
    return UpdateRowRemark(db,
                           QStringLiteral("update TB_URL set remark=?,bcheck=1\n"
                                          "where uniqid=?"),
                           uniqid, remark);
}

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

const QString FailurePrefix = QStringLiteral("下载失败.\r\n错误原因: ");
const QString RowGone = QStringLiteral("下载的宝贝已不在列表中,下载已停止.");

} // namespace

QString FailureReason(const QString &message)
{
    return message.startsWith(FailurePrefix) ? message.mid(FailurePrefix.size()) : message;
}

RunFolders PrepareRunFolders(const QString &packageFile)
{
    RunFolders run;
    const QString folder = packageFile.isEmpty() ? QString() : QFileInfo(packageFile).path();
    run.outputFolder = QDir::toNativeSeparators(folder + QLatin1Char('/'));
    const QString shown = Quoted(QDir::toNativeSeparators(packageFile));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        run.error =
            Quoted(run.outputFolder) + QStringLiteral("文件夹不存在,请重新配置\"保存文件位置\".");
        return run;
    }
    if (QFileInfo(packageFile).isDir()) {
        run.error = shown + QStringLiteral("是一个文件夹,请重新配置\"保存文件位置\".");
        return run;
    }
    // A pipe would hold the run at the first write, a device would swallow every line.
    if (!IsPackageFileOrNew(packageFile)) {
        run.error = shown + QStringLiteral("不是一个普通文件,请重新配置\"保存文件位置\".");
        return run;
    }
    const PackageFolders folders = PackageFoldersFor(packageFile);
    // With the platform's separators, as the pictures' paths and the description's local
    // addresses are made with them.
    run.pictureFolder = QDir::toNativeSeparators(folders.PictureFolder);
    run.descFolder = QDir::toNativeSeparators(folders.DescFolder);
    for (const QString &pictures : {run.pictureFolder, run.descFolder}) {
        if (!QDir().mkpath(pictures)) {
            run.error = Quoted(QDir::toNativeSeparators(pictures)) +
                        QStringLiteral("文件夹无法建立,请重新配置\"保存文件位置\".");
            return run;
        }
    }
    return run;
}

DownloadRun::DownloadRun(const RunRowList &rows, const RunOptionSource &options, QObject *parent)
    : QObject(parent), m_rows(rows), m_options(options)
{
    m_rowTimer.setObjectName(QStringLiteral("_Timer_Source"));
    m_rowTimer.setTimerType(Qt::PreciseTimer); // the pause between rows, not about it
    m_rowTimer.setSingleShot(true);
    connect(&m_rowTimer, &QTimer::timeout, this, &DownloadRun::takeRow);
    m_idsReader = [](const QString &fileName, const std::atomic<bool> &cancelled) {
        return ReadPackageIds(fileName, PackageIdsPieceBytes, &cancelled);
    };
}

DownloadRun::~DownloadRun()
{
    stop();
    waitForWorkers(QDeadlineTimer(TThreadDownload::ShutdownWaitMs));
}

bool DownloadRun::start(const DownloadRunSetup &setup)
{
    stop();
    // What an earlier run wrote or passed over is this run's to take again.
    m_written.clear();
    m_failed.clear();
    const int first = nextRow();
    if (first < 0)
        return false;
    m_setup = setup;
    m_checkedCount = 0;
    m_rowIds.clear();
    m_rowPagePrices.clear();
    for (int index = 0; index < m_rows.rowCount(); ++index) {
        const RunRow row = m_rows.rowAt(index);
        if (row.checked)
            ++m_checkedCount;
        m_rowIds.append(row.numIid.trimmed());
        m_rowPagePrices.append(row.salePrice);
    }
    m_currentNumber = 1;
    m_token = DownloadRunToken(++m_lastRunId);
    m_active = true;
    m_counts = {};
    m_relayFailures = {};
    m_logError.clear();

    m_packaged.clear();
    m_skipPackaged = false;
    m_idsPending = false;
    m_rowWaitsForIds = false;
    makeCurrent(first);

    m_log = std::make_unique<RunLog>(setup.packageFile);
    const RunRowOptions options = m_options.rowOptions();
    RunLogStart logStart;
    logStart.packageFile = setup.packageFile;
    logStart.rowCount = m_checkedCount;
    logStart.write = setup.write;
    logStart.version56 = options.version56;
    logStart.pagePrice = options.pagePrice;
    logStart.descLocal = options.descLocal;
    logStart.clearLink = options.clearLink;
    logStart.continuePastFailure = setup.choices.continuePastFailure;
    logStart.skipPackagedItems = setup.choices.skipPackagedItems;
    writeLog([&](RunLog &log) { log.start(QDateTime::currentDateTime(), logStart); });

    // An append leaves out what the package holds; overwriting or a new file starts empty.
    if (setup.write == PackageWriteChoice::Append && setup.choices.skipPackagedItems)
        readPackageIds(setup.packageFile);

    emit progressText(RunCaption(m_currentNumber, m_checkedCount));
    m_rowTimer.start(m_rowIntervalMs);
    return true;
}

// A package of a hundred thousand lines holds gigabytes of descriptions: it is read on a thread
// of its own, so that the window goes on meanwhile.
void DownloadRun::readPackageIds(const QString &packageFile)
{
    m_idsPending = true;
    m_idsCancelled = std::make_shared<std::atomic<bool>>(false);
    auto read = std::make_shared<PackageIds>();
    QThread *thread =
        QThread::create([reader = m_idsReader, packageFile, cancelled = m_idsCancelled, read] {
            *read = reader(packageFile, *cancelled);
        });
    thread->setObjectName(QStringLiteral("PackageIds"));
    const quint64 run = m_token.id();
    connect(thread, &QThread::finished, this, [this, run, read] { packageIdsRead(run, *read); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_workers.removeIf([](const QPointer<QThread> &worker) { return worker.isNull(); });
    m_workers.append(thread);
    thread->start();
}

void DownloadRun::packageIdsRead(quint64 runId, const PackageIds &read)
{
    // The ids of a run that was stopped meanwhile are no other run's.
    if (!m_active || runId != m_token.id())
        return;
    m_idsPending = false;
    if (read.error.isEmpty()) {
        m_packaged = read.ids;
        m_skipPackaged = true;
    } else {
        // Nothing can be told apart: every row is downloaded, as without the choice, and the
        // seller hears why at the end.
        m_counts.packageIdsError = read.error;
        emit debugLine(read.error);
        writeLog([&](RunLog &log) {
            log.note(QDateTime::currentDateTime(), PackageIdsNotice(read.error));
        });
    }
    if (std::exchange(m_rowWaitsForIds, false))
        takeRow();
}

void DownloadRun::writeLog(const std::function<void(RunLog &)> &write)
{
    if (!m_log)
        return;
    write(*m_log);
    // Told once, as it happens; the window shows it again at the end.
    if (m_logError.isEmpty()) {
        m_logError = m_log->takeError();
        if (!m_logError.isEmpty())
            emit debugLine(m_logError);
    }
}

void DownloadRun::stop()
{
    if (!m_active)
        return;
    writeLog([&](RunLog &log) {
        log.end(QDateTime::currentDateTime(), m_counts, QStringLiteral("下载已取消"));
    });
    halt();
}

void DownloadRun::halt()
{
    if (!m_active)
        return;
    m_active = false;
    m_token.stop();
    m_rowTimer.stop();
    m_relay.reset();
    if (m_idsCancelled)
        m_idsCancelled->store(true);
    m_idsPending = false;
    m_rowWaitsForIds = false;
}

bool DownloadRun::waitForWorkers(QDeadlineTimer deadline)
{
    bool allEnded = true;
    for (const QPointer<QThread> &thread : std::as_const(m_workers)) {
        if (thread && !thread->wait(deadline))
            allEnded = false;
    }
    m_workers.removeIf([](const QPointer<QThread> &thread) { return thread.isNull(); });
    return allEnded;
}

// The list may be sorted while a row downloads: the row is found again by its record.
int DownloadRun::indexOf(qint64 uniqid) const
{
    for (int index = 0; index < m_rows.rowCount(); ++index) {
        if (m_rows.rowAt(index).uniqid == uniqid)
            return index;
    }
    return -1;
}

// The first checked row that this run has neither written nor marked failed.
int DownloadRun::nextRow() const
{
    for (int index = 0; index < m_rows.rowCount(); ++index) {
        const RunRow row = m_rows.rowAt(index);
        if (row.checked && !m_written.contains(row.uniqid) && !m_failed.contains(row.uniqid))
            return index;
    }
    return -1;
}

void DownloadRun::takeRow()
{
    if (!m_active)
        return;
    // The first row may be one the package holds.
    if (m_idsPending) {
        m_rowWaitsForIds = true;
        return;
    }
    const int index = indexOf(m_currentUniqid);
    if (index < 0) {
        passOverGoneRow(0);
        return;
    }
    const RunRow row = m_rows.rowAt(index);
    m_currentItemId = row.numIid.trimmed();
    m_currentTitle = row.title;
    const quint64 run = m_token.id();
    emit rowStarted(row.uniqid, m_currentNumber, m_checkedCount);
    if (!m_active || m_token.id() != run)
        return;
    if (m_currentItemId.isEmpty()) {
        // The relay would be asked for no item at all.
        failRow(FailurePrefix +
                    QStringLiteral("宝贝\"%1\"(%2)没有宝贝ID,无法下载.").arg(row.title, row.url),
                RelayPart::None);
        return;
    }
    if (m_skipPackaged && m_packaged.contains(m_currentItemId)) {
        skipRow();
        return;
    }
    m_progress = {};
    // The id the row was stored with, which the list shows too.
    const ItemRequestSubject subject = ItemRequestSubjectOf(row.numIid, row.url);
    m_requestedId = subject.itemId;
    const ItemRequest request = BuildItemRequest(m_setup.relay, subject.itemId, subject.shopKind,
                                                 QDateTime::currentDateTime());
    emit debugLine(request.loggedLine);

    HttpOptions options;
    options.userAgent = ItemRequestUserAgent;
    options.contentType = "application/x-www-form-urlencoded";
    options.headers = {{"Referer", request.referer}};
    options.readTimeoutMs = ItemRequestTimeoutMs;
    options.connectTimeoutMs = ItemRequestTimeoutMs;
    options.totalTimeoutMs = m_relayDeadlineMs;
    options.maxBodySize = m_maxAnswerSize;
    m_relay =
        std::make_unique<HttpRequest>(HttpRequest::Method::Post, QUrl(request.address), options);
    m_relay->setBody(request.body);
    connect(m_relay.get(), &HttpRequest::finished, this, &DownloadRun::relayDone);
    m_relay->start();
}

void DownloadRun::relayDone()
{
    // The request goes once its handler is done; a stopped run has forgotten it already.
    HttpRequest *relay = m_relay.release();
    relay->deleteLater();
    const HttpReply &reply = relay->reply();
    if (!reply.ok) {
        // Nothing came back: say why, as for an error answer; the row stays checked.
        emit debugLine(reply.errorText);
        failRow(FailurePrefix + reply.errorText, RelayPart::NoAnswer);
        return;
    }
    const RelayAnswer answer = ReadRelayAnswer(reply.body);
    emit debugLine(answer.text);
    if (answer.isError) {
        // An item taken off the shelves answers so: the relay is up, whatever the item.
        m_relayFailures.answered();
        failRow(answer.errorMessage, RelayPart::Answered);
        return;
    }
    // Only the whole item asked for is taken: anything else would mark the row downloaded
    // with an empty line, or with another item's.
    if (const QString fault = ItemAnswerFault(answer.text, m_requestedId); !fault.isEmpty()) {
        failRow(FailurePrefix + fault, RelayPart::NoAnswer);
        return;
    }
    m_relayFailures.answered();
    // The quota is asked for on the side and the row goes on at once, unless a listener
    // stopped the run, or started another, in the meantime.
    const quint64 run = m_token.id();
    emit quotaRefreshWanted();
    if (m_active && m_token.id() == run)
        extract(answer.text);
}

void DownloadRun::extract(const QString &response)
{
    if (indexOf(m_currentUniqid) < 0) {
        passOverGoneRow(m_rowIntervalMs);
        return;
    }
    emit rowProgress(m_currentUniqid, QStringLiteral("正在创建下载属性图片1线程..."));

    // The rules of the row's group as they stand now: the seller may change them during a run.
    const StoreResult<GroupRules> rules = LoadRulesOfRow(m_setup.db, m_currentUniqid);
    if (!rules.ok()) {
        finish(Outcome::StoreFailed, rules.errorText);
        return;
    }
    m_rowOptions = m_options.rowOptions();
    ExtractionInput input;
    input.Rules = rules.value;
    input.Response = response;
    input.PagePrice = m_rowOptions.pagePrice;
    input.DescLocal = m_rowOptions.descLocal;
    input.ClearLink = m_rowOptions.clearLink;
    input.Version56 = m_rowOptions.version56;
    input.RowIdList = m_rowIds;
    input.RowPagePrices = m_rowPagePrices;
    input.PictureFolder = m_setup.folders.pictureFolder;
    input.DescFolder = m_setup.folders.descFolder;
    const ItemExtraction extraction = ::ProcessXML_Source(input);
    for (const QString &line : extraction.debugLines)
        emit debugLine(line);
    // Every report of the row's workers comes after this: the line's own signal is counted
    // first, so only a worker's final report can complete the row.
    m_itemLine = extraction.ItemLine;
    m_progress.DoneSignals = extraction.DoneSignals;
    m_rowWritten = false;
    m_rowPicturesFailed = 0;
    // The row's workers share one thread and its connections, so the row as a whole keeps
    // to a browser's connections per host.
    QList<TThreadDownload *> workers{pictureWorker(1, extraction.itemPictures),
                                     pictureWorker(2, extraction.propertyPictures)};
    if (input.DescLocal)
        workers.append(pictureWorker(3, extraction.descPictures));
    m_workers.removeIf([](const QPointer<QThread> &thread) { return thread.isNull(); });
    m_workers.append(TThreadDownload::StartTogether(workers));
}

TThreadDownload *DownloadRun::pictureWorker(int kind, const PictureJob &job)
{
    auto *worker = new TThreadDownload(m_token);
    worker->Kind = kind;
    worker->UrlList = job.UrlList;
    worker->FileList = job.FileList;
    worker->setReadTimeout(m_pictureReadTimeoutMs);
    worker->setRetryPause(m_pictureRetryPauseMs);
    // Queued: a worker's reports arrive in order, each a copy of its own.
    connect(worker, &TThreadDownload::downloadProgress, this, &DownloadRun::workerReport,
            Qt::QueuedConnection);
    connect(worker, &TThreadDownload::pictureFailed, this, &DownloadRun::workerPictureFailed,
            Qt::QueuedConnection);
    return worker;
}

void DownloadRun::workerPictureFailed(quint64 runId, int, const QString &address,
                                      const QString &error)
{
    if (!m_active || runId != m_token.id() || m_rowWritten)
        return;
    ++m_rowPicturesFailed;
    writeLog([&](RunLog &log) {
        log.pictureFailed(QDateTime::currentDateTime(), m_currentItemId, address, error);
    });
    emit pictureFailed(m_currentUniqid, address, error);
}

void DownloadRun::workerReport(quint64 runId, const QString &report)
{
    // Reports of a stopped or an earlier run are dropped.
    if (!m_active || runId != m_token.id() || m_rowWritten)
        return;
    const ProgressStep step = ApplyProgressReport(m_progress, report);
    if (!step.valid)
        return;
    emit rowProgress(m_currentUniqid, QStringLiteral("正在下载中...") + step.all);
    emit progressText(RunCaption(m_currentNumber, m_checkedCount) + QStringLiteral("\r\n进度:") +
                      step.all);
    if (m_progress.DoneSignals == 4)
        saveRow();
}

void DownloadRun::saveRow()
{
    m_rowWritten = true;
    if (indexOf(m_currentUniqid) < 0) {
        passOverGoneRow(m_rowIntervalMs);
        return;
    }
    emit rowProgress(m_currentUniqid, QStringLiteral("完成下载,正在保存中..."));
    emit progressText(RunCaption(m_currentNumber, m_checkedCount) +
                      QStringLiteral("-完成下载,正在保存中"));

    // The row's pictures were renamed into place without a sync each: one for them all, before
    // the line that points at them.
    SyncFileSystemOf(m_setup.folders.pictureFolder);
    const QString package = m_setup.packageFile;
    const PackageFormat format = m_rowOptions.version56 ? PackageFormat::V56 : PackageFormat::V55;
    if (const QString error = ExportCSV5_5(m_itemLine, package, QFileInfo::exists(package), format);
        !error.isEmpty()) {
        emit saveFailed(QStringLiteral("保存失败,错误:") + error + QStringLiteral(",请关闭."));
        return;
    }

    // The store first: a row the list shows as downloaded is one the store knows as such.
    const QDateTime now = QDateTime::currentDateTime();
    const QString remark = DoneRemark(now, m_rowPicturesFailed);
    if (const QString error = MarkRowDownloaded(m_setup.db, m_currentUniqid, remark);
        !error.isEmpty()) {
        finish(Outcome::StoreFailed, error);
        return;
    }
    ++m_counts.written;
    m_counts.picturesFailed += m_rowPicturesFailed;
    if (m_skipPackaged)
        m_packaged.insert(m_requestedId);
    writeLog([&](RunLog &log) {
        log.row(now, m_currentItemId, m_currentTitle, RunRowOutcome::Done,
                m_rowPicturesFailed > 0 ? QStringLiteral("图片失败 %1").arg(m_rowPicturesFailed)
                                        : QString());
    });
    rowFinished(m_currentUniqid, remark, m_rowIntervalMs);
}

// The package holds the row's item already: the row is done without asking the relay, and the
// next one follows at once, as no request was made.
void DownloadRun::skipRow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString remark = AlreadyPackagedRemark(now);
    if (const QString error = MarkRowDownloaded(m_setup.db, m_currentUniqid, remark);
        !error.isEmpty()) {
        finish(Outcome::StoreFailed, error);
        return;
    }
    ++m_counts.skipped;
    writeLog([&](RunLog &log) {
        log.row(now, m_currentItemId, m_currentTitle, RunRowOutcome::Skipped,
                QStringLiteral("已在数据包中"));
    });
    rowFinished(m_currentUniqid, remark, 0);
}

// The row is done and stored as downloaded: the list hears of it, and the next row follows
// after `gapMs`, or the run is over.
void DownloadRun::rowFinished(qint64 uniqid, const QString &remark, int gapMs)
{
    m_written.insert(uniqid);
    const quint64 run = m_token.id();
    emit rowDone(uniqid, remark);
    if (!m_active || m_token.id() != run)
        return;
    // A list that unchecked the row lets the seller check it again during the run: it is then
    // taken up like any other checked row.
    if (const int index = indexOf(uniqid); index >= 0 && !m_rows.rowAt(index).checked)
        m_written.remove(uniqid);
    nextRowAfter(gapMs);
}

// The next checked row follows after `gapMs`, or the run is over.
void DownloadRun::nextRowAfter(int gapMs)
{
    const int next = nextRow();
    if (next < 0) {
        finish(Outcome::Completed, {});
        return;
    }
    makeCurrent(next);
    ++m_currentNumber;
    emit progressText(RunCaption(m_currentNumber, m_checkedCount));
    m_rowTimer.start(gapMs);
}

// The row at `index` is the run's next; its id and title are kept for the log, should it be
// taken out of the list before its turn.
void DownloadRun::makeCurrent(int index)
{
    const RunRow row = m_rows.rowAt(index);
    m_currentUniqid = row.uniqid;
    m_currentItemId = row.numIid.trimmed();
    m_currentTitle = row.title;
}

// The row under way is no longer in the list. As designed that ends the run; going on past
// failed rows, the seller's deleting it only leaves it out: nothing of it is written or stored.
void DownloadRun::passOverGoneRow(int gapMs)
{
    if (!m_setup.choices.continuePastFailure) {
        endWith(Outcome::Failed, RowGone);
        return;
    }
    const qint64 gone = m_currentUniqid;
    writeLog([&](RunLog &log) {
        log.row(QDateTime::currentDateTime(), m_currentItemId, m_currentTitle, RunRowOutcome::Gone,
                QStringLiteral("下载的宝贝已不在列表中"));
    });
    const quint64 run = m_token.id();
    emit rowGone(gone);
    if (!m_active || m_token.id() != run)
        return;
    nextRowAfter(gapMs);
}

// The row under way failed with `message`. As designed the run stops at it; with the choice to
// go on, the row is marked failed and the next one follows after the usual gap, unless the
// relay has failed too many rows in a row: then the service is down, not the item.
void DownloadRun::failRow(const QString &message, RelayPart relay)
{
    const bool relayFailed = relay != RelayPart::None;
    if (!m_setup.choices.continuePastFailure) {
        endWith(Outcome::Failed, message);
        if (relayFailed)
            emit quotaRefreshWanted();
        return;
    }
    if (indexOf(m_currentUniqid) < 0) {
        passOverGoneRow(m_rowIntervalMs);
        return;
    }
    const bool relayDown = relay == RelayPart::NoAnswer && m_relayFailures.failed();
    const QDateTime now = QDateTime::currentDateTime();
    const QString reason = FailureReason(message);
    const QString remark = FailedRemark(now, reason);
    const qint64 failed = m_currentUniqid;
    if (const QString error = MarkRowFailed(m_setup.db, failed, remark); !error.isEmpty()) {
        finish(Outcome::StoreFailed, error);
        return;
    }
    m_failed.insert(failed);
    ++m_counts.failed;
    writeLog([&](RunLog &log) {
        log.row(now, m_currentItemId, m_currentTitle, RunRowOutcome::Failed, reason);
    });
    const quint64 run = m_token.id();
    emit rowMarkedFailed(failed, remark);
    if (relayFailed && m_active && m_token.id() == run)
        emit quotaRefreshWanted();
    if (!m_active || m_token.id() != run)
        return;
    if (relayDown) {
        finish(Outcome::Failed, message);
        return;
    }
    nextRowAfter(m_rowIntervalMs);
}

// Ends the run with the failure of the current row: its remark shows it.
void DownloadRun::endWith(Outcome outcome, const QString &message)
{
    if (!m_active)
        return;
    if (indexOf(m_currentUniqid) >= 0) {
        QString remark = message;
        remark.replace(QStringLiteral("\r\n"), QString());
        ++m_counts.failed;
        writeLog([&](RunLog &log) {
            log.row(QDateTime::currentDateTime(), m_currentItemId, m_currentTitle,
                    RunRowOutcome::Failed, FailureReason(message));
        });
        emit rowFailed(m_currentUniqid, remark);
    }
    finish(outcome, message);
}

// Every end of a run: nothing more is asked or written, the log is closed with the counts.
void DownloadRun::finish(Outcome outcome, const QString &message)
{
    if (!m_active)
        return;
    halt();
    writeLog([&](RunLog &log) { log.end(QDateTime::currentDateTime(), m_counts, message); });
    // A completed run's end question says it from the counts.
    QString shown = message;
    if (outcome != Outcome::Completed && !m_counts.packageIdsError.isEmpty())
        shown += QStringLiteral("\r\n") + PackageIdsNotice(m_counts.packageIdsError);
    emit ended(outcome, shown, m_counts);
}
