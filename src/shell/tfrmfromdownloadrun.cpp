// The main window's part of the download run: the start checks and questions, and the list,
// the progress panel and the boxes that show what the run reports. The run itself, row after
// row, is DownloadRun's.

#include "tfrmfromdownload.h"

#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "sourcelist/sourcelistmodel.h"
#include "tfrmmsgbox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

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
    connect(run, &DownloadRun::quotaRefreshWanted, this, &TfrmFromDownload::WinHTTP_SourceDone);
    connect(run, &DownloadRun::rowProgress, this, &TfrmFromDownload::WMDownloadProgress);
    connect(run, &DownloadRun::progressText, m_progress, &ProgressPanel::setCaption);
    connect(run, &DownloadRun::rowDone, this, &TfrmFromDownload::rowDownloaded);
    connect(run, &DownloadRun::rowFailed, this, &TfrmFromDownload::rowFailed);
    connect(run, &DownloadRun::debugLine, this, &TfrmFromDownload::AppendDebug);
    connect(run, &DownloadRun::saveFailed, this,
            [this](const QString &message) { Prompt::error(this, Hint, message); });
    connect(run, &DownloadRun::ended, this, &TfrmFromDownload::runEnded);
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
    if (QFileInfo::exists(m_runPackage) && !choosePackageWrite())
        return;

    DownloadRunSetup setup;
    setup.db = m_setup.db;
    setup.packageFile = m_runPackage;
    setup.folders = m_runFolders;
    setup.relay.AppKey = m_app.AppKey;
    setup.relay.AppSecret = m_app.AppSecret;
    setup.relay.ServiceURL = m_app.ServiceURL;
    setup.relay.RefererURL = m_app.RefererURL;
    setup.relay.AccountCode = m_setup.settings.AccountCode;
    setup.relay.ClientVersion = m_setup.version;
    m_progress->begin(QString());
    // The questions above were modal: the rows may have been unchecked in the meantime.
    if (!downloadRun()->start(setup))
        m_progress->end();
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
        return Prompt::askYesNo(this, Hint,
                                QStringLiteral("再次确认,是否追加到文件：") + Quoted(shown) +
                                    QLatin1Char('?'));
    case TfrmMsgBox::Overwrite:
        if (!Prompt::askYesNo(this, Hint,
                              QStringLiteral("再次确认,是否覆盖文件：") + Quoted(shown) +
                                  QLatin1Char('?')))
            return false;
        if (!QFile::remove(m_runPackage)) {
            Prompt::error(this, Hint,
                          Quoted(shown) +
                              QStringLiteral(",另外一个程序正在使用此文件,进程无法访问．请关闭."));
            return false;
        }
        return true;
    case TfrmMsgBox::NewFile: {
        const QString fresh =
            DefaultOutputFile(m_runFolders.outputFolder, QDateTime::currentDateTime());
        if (!Prompt::askYesNo(this, Hint,
                              QStringLiteral("再次确认,是否建立新文件：") + Quoted(fresh) +
                                  QLatin1Char('?')))
            return false;
        _SaveFile->setText(fresh);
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
}

void TfrmFromDownload::rowFailed(qint64 uniqid, const QString &remark)
{
    if (const int row = rowIndexOf(uniqid); row >= 0)
        listModel()->setRowStatus(row, listModel()->row(row).status, remark);
}

void TfrmFromDownload::runEnded(DownloadRun::Outcome outcome, const QString &message)
{
    m_progress->end();
    switch (outcome) {
    case DownloadRun::Outcome::Completed:
        if (Prompt::askYesNo(this, Hint,
                             QStringLiteral("完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"),
                             Prompt::Icon::Information))
            RzToolButton4Click();
        return;
    case DownloadRun::Outcome::Failed:
        Prompt::error(this, Hint, message);
        return;
    case DownloadRun::Outcome::StoreFailed:
        Prompt::error(this, QStringLiteral("错误"), message);
        return;
    }
}

void TfrmFromDownload::stopRun()
{
    if (m_downloadRun)
        m_downloadRun->stop();
}
