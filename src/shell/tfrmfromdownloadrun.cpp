// The main window's part of the download run: the start checks and questions, and the list,
// the progress panel and the boxes that show what the run reports. The run itself, row after
// row, is DownloadRun's.

#include "tfrmfromdownload.h"

#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "servicenotices.h"
#include "sourcelist/sourcelistmodel.h"
#include "tfrmmsgbox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace {

const QString Hint = QStringLiteral("提示");

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The source list's rows as the run reads them.
class ListRows final : public RunRowList
{
public:
    explicit ListRows(const SourceListModel *model) : m_model(model) {}

    int rowCount() const override { return m_model->rowCount(); }
    RunRow rowAt(int index) const override
    {
        const SourceRow &source = m_model->row(index);
        return {source.uniqid, source.checked, source.numIid,
                source.url,    source.title,   source.salePrice};
    }

private:
    const SourceListModel *m_model;
};

// The options bar's check boxes, as they stand when a row is read.
class OptionsBar final : public RunOptionSource
{
public:
    OptionsBar(const QCheckBox *pagePrice, const QCheckBox *descLocal, const QCheckBox *clearLink,
               const QRadioButton *version56)
        : m_pagePrice(pagePrice), m_descLocal(descLocal), m_clearLink(clearLink),
          m_version56(version56)
    {}

    RunRowOptions rowOptions() const override
    {
        return {m_pagePrice->isChecked(), m_descLocal->isChecked(), m_clearLink->isChecked(),
                m_version56->isChecked()};
    }

private:
    const QCheckBox *m_pagePrice;
    const QCheckBox *m_descLocal;
    const QCheckBox *m_clearLink;
    const QRadioButton *m_version56;
};

} // namespace

DownloadRun *TfrmFromDownload::downloadRun()
{
    if (m_downloadRun)
        return m_downloadRun.get();
    m_runRows = std::make_unique<ListRows>(listModel());
    m_runOptions =
        std::make_unique<OptionsBar>(_PagePrice, _chkDescLocal, _chkClearLink, _Version56);
    m_downloadRun = std::make_unique<DownloadRun>(*m_runRows, *m_runOptions);
    DownloadRun *run = m_downloadRun.get();
    connect(run, &DownloadRun::rowStarted, this, &TfrmFromDownload::_Timer_SourceTimer);
    connect(run, &DownloadRun::rowStarted, this,
            [this](qint64, int number, int count) { runRowStarted(number, count); });
    connect(run, &DownloadRun::quotaRefreshWanted, this, &TfrmFromDownload::WinHTTP_SourceDone);
    connect(run, &DownloadRun::rowProgress, this, &TfrmFromDownload::WMDownloadProgress);
    connect(run, &DownloadRun::progressText, m_progress, &ProgressPanel::setCaption);
    connect(run, &DownloadRun::rowDone, this, &TfrmFromDownload::rowDownloaded);
    connect(run, &DownloadRun::rowFailed, this, &TfrmFromDownload::rowFailed);
    connect(run, &DownloadRun::rowMarkedFailed, this, &TfrmFromDownload::rowMarkedFailed);
    connect(run, &DownloadRun::debugLine, this, &TfrmFromDownload::AppendDebug);
    connect(run, &DownloadRun::pictureFailed, this,
            [this](qint64, const QString &address, const QString &error) {
                AppendDebug(QStringLiteral("图片失败: ") + address + QLatin1Char(' ') + error);
            });
    connect(run, &DownloadRun::saveFailed, this,
            [this](const QString &message) { Prompt::error(this, Hint, message); });
    connect(run, &DownloadRun::ended, this, &TfrmFromDownload::runEnded);
    m_runTimeTimer = new QTimer(this);
    m_runTimeTimer->setObjectName(QStringLiteral("_TimerRunTime"));
    m_runTimeTimer->setInterval(1000);
    // Never early: a tick just short of the second would leave the text a second behind.
    m_runTimeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_runTimeTimer, &QTimer::timeout, this, &TfrmFromDownload::showRunProgress);
    return run;
}

QString TfrmFromDownload::packagePath() const
{
    return QDir::fromNativeSeparators(_SaveFile->text().trimmed());
}

int TfrmFromDownload::GetURLIndex() const
{
    const SourceListModel *model = listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->row(row).checked)
            return row;
    }
    return -1;
}

void TfrmFromDownload::setRowInterval(int milliseconds)
{
    downloadRun()->setRowInterval(milliseconds);
}

void TfrmFromDownload::setRelayDeadline(int milliseconds)
{
    downloadRun()->setRelayDeadline(milliseconds);
}

void TfrmFromDownload::setPictureReadTimeout(int milliseconds)
{
    downloadRun()->setPictureReadTimeout(milliseconds);
}

void TfrmFromDownload::setPictureRetryPause(int milliseconds)
{
    downloadRun()->setPictureRetryPause(milliseconds);
}

// The list may be sorted while a row downloads: the row is found again by its record.
int TfrmFromDownload::rowIndexOf(qint64 uniqid) const
{
    const SourceListModel *model = listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->row(row).uniqid == uniqid)
            return row;
    }
    return -1;
}

void TfrmFromDownload::_StartClick()
{
    if (m_progress->isBusy())
        return;
    // Without an account the relay refuses every item: say what is missing instead.
    if (const QString missing = MissingRelayAccount(m_setup.settings); !missing.isEmpty()) {
        Prompt::warn(this, Hint, AccountMissingMessage(missing));
        return;
    }
    if (GetURLIndex() < 0) {
        Prompt::warn(this, Hint, QStringLiteral("请勾选要下载的宝贝."));
        return;
    }
    if (!prepareRunFolders())
        return;

    QString question = QStringLiteral("是否开始下载勾选的宝贝?");
    if (_PagePrice->isChecked())
        question += QStringLiteral("\r\n\r\n警告:勾选了采用页面价格,下载时,宝贝的价格将会统一"
                                   "处理成列表中的页面价格(含SKU价格)");
    if (!Prompt::askYesNo(this, Hint, question))
        return;
    m_runWrite = PackageWriteChoice::Create;
    if (QFileInfo::exists(m_runPackage) && !choosePackageWrite())
        return;

    DownloadRunSetup setup;
    setup.db = m_setup.db;
    setup.packageFile = m_runPackage;
    setup.folders = m_runFolders;
    setup.relay = runRelaySettings();
    setup.write = m_runWrite;
    setup.choices = {chkContinuePastFailure->isChecked(), chkSkipPackaged->isChecked()};
    m_progress->begin(QString());
    int checked = 0;
    for (int row = 0; row < listModel()->rowCount(); ++row)
        checked += listModel()->row(row).checked ? 1 : 0;
    m_runClock.start(checked);
    m_runElapsed.start();
    // The questions above were modal: the rows may have been unchecked in the meantime.
    if (!downloadRun()->start(setup)) {
        m_progress->end();
        return;
    }
    if (downloadRun()->isActive()) {
        showRunProgress();
        m_runTimeTimer->start();
    }
}

// The relay account and addresses an item request signs and sends with.
RelayRequestSettings TfrmFromDownload::runRelaySettings() const
{
    RelayRequestSettings relay;
    relay.AppKey = m_app.AppKey;
    relay.AppSecret = m_app.AppSecret;
    relay.ServiceURL = m_app.ServiceURL;
    relay.RefererURL = m_app.RefererURL;
    relay.AccountCode = m_setup.settings.AccountCode;
    relay.ClientVersion = m_setup.version;
    return relay;
}

// Takes the package path and makes the folders beside it; false when the run cannot write
// there.
bool TfrmFromDownload::prepareRunFolders()
{
    m_runPackage = packagePath();
    m_runFolders = PrepareRunFolders(m_runPackage);
    if (!m_runFolders.error.isEmpty()) {
        Prompt::error(this, Hint, m_runFolders.error);
        return false;
    }
    return true;
}

// The package exists: append to it, overwrite it or start a new file. False stops the start.
bool TfrmFromDownload::choosePackageWrite()
{
    const QString shown = QDir::toNativeSeparators(m_runPackage);
    if (!m_fileExists)
        m_fileExists = new TfrmMsgBox(this);
    switch (m_fileExists->ask(shown)) {
    case TfrmMsgBox::Cancel:
        return false;
    case TfrmMsgBox::Append:
        m_runWrite = PackageWriteChoice::Append;
        return Prompt::askYesNo(this, Hint,
                                QStringLiteral("再次确认,是否追加到文件：") + Quoted(shown) +
                                    QLatin1Char('?'));
    case TfrmMsgBox::Overwrite:
        if (!Prompt::askYesNo(this, Hint,
                              QStringLiteral("再次确认,是否覆盖文件：") + Quoted(shown) +
                                  QLatin1Char('?')))
            return false;
        m_runWrite = PackageWriteChoice::Overwrite;
        if (!QFile::remove(m_runPackage)) {
            Prompt::error(this, Hint,
                          Quoted(shown) +
                              QStringLiteral(",另外一个程序正在使用此文件,进程无法访问．请关闭."));
            return false;
        }
        return true;
    case TfrmMsgBox::NewFile: {
        const QString fresh =
            NewOutputFile(m_runFolders.outputFolder, QDateTime::currentDateTime());
        if (!Prompt::askYesNo(this, Hint,
                              QStringLiteral("再次确认,是否建立新文件：") + Quoted(fresh) +
                                  QLatin1Char('?')))
            return false;
        _SaveFile->setText(fresh);
        m_runWrite = PackageWriteChoice::NewFile;
        return prepareRunFolders();
    }
    }
    return false;
}

// The run takes its next row.
void TfrmFromDownload::_Timer_SourceTimer()
{
    if (const int row = rowIndexOf(downloadRun()->currentRow()); row >= 0)
        listModel()->setRowStatus(row, SourceRow::Downloading, listModel()->row(row).remark);
}

// The relay has answered: the quota is asked for again.
void TfrmFromDownload::WinHTTP_SourceDone()
{
    GetFlow();
}

void TfrmFromDownload::WMDownloadProgress(qint64 uniqid, const QString &remark)
{
    if (const int row = rowIndexOf(uniqid); row >= 0)
        listModel()->setRowStatus(row, SourceRow::Downloading, remark);
}

void TfrmFromDownload::rowDownloaded(qint64 uniqid, const QString &remark)
{
    if (const int row = rowIndexOf(uniqid); row >= 0) {
        listModel()->setChecked(row, false);
        listModel()->setRowStatus(row, SourceRow::Downloaded, remark);
    }
    runRowFinished();
}

// The run stops at the row: it keeps its status, its remark says why.
void TfrmFromDownload::rowFailed(qint64 uniqid, const QString &remark)
{
    if (const int row = rowIndexOf(uniqid); row >= 0)
        listModel()->setRowStatus(row, listModel()->row(row).status, remark);
}

// The run goes on past the row: it shows as failed and stays checked for the next run.
void TfrmFromDownload::rowMarkedFailed(qint64 uniqid, const QString &remark)
{
    if (const int row = rowIndexOf(uniqid); row >= 0)
        listModel()->setRowStatus(row, SourceRow::Failed, remark);
    runRowFinished();
}

// Rows checked during the run are taken up: the count grows with them.
void TfrmFromDownload::runRowStarted(int number, int count)
{
    m_runClock.setTotal(qMax(count, number));
    showRunProgress();
}

void TfrmFromDownload::runRowFinished()
{
    m_runClock.rowsDone(m_runElapsed.elapsed(), m_downloadRun->counts());
    showRunProgress();
}

void TfrmFromDownload::showRunProgress()
{
    if (!m_downloadRun || !m_downloadRun->isActive())
        return;
    const RunProgress progress = m_runClock.at(m_runElapsed.elapsed());
    m_progress->setRunProgress(progress.done, progress.total, progress.elapsedMs,
                               progress.remainingMs);
}

void TfrmFromDownload::runEnded(DownloadRun::Outcome outcome, const QString &message,
                                const RunCounts &counts)
{
    m_runTimeTimer->stop();
    m_progress->end();
    switch (outcome) {
    case DownloadRun::Outcome::Completed:
        if (Prompt::askYesNo(this, Hint, RunEndQuestion(counts), Prompt::Icon::Information))
            RzToolButton4Click();
        break;
    case DownloadRun::Outcome::Failed:
        Prompt::error(this, Hint, message);
        break;
    case DownloadRun::Outcome::StoreFailed:
        Prompt::error(this, QStringLiteral("错误"), message);
        break;
    }
    // The run went on without its log: the seller hears of it once.
    if (const QString error = m_downloadRun->takeLogError(); !error.isEmpty())
        Prompt::warn(this, Hint, error);
}

void TfrmFromDownload::stopRun()
{
    if (m_downloadRun)
        m_downloadRun->stop();
    if (m_runTimeTimer)
        m_runTimeTimer->stop();
}
