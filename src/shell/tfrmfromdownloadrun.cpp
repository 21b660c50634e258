// The main window's download run: the start checks and questions, one row after the other
// through the relay request, the extraction and the picture workers, the save of each line and
// the end of the run. Everything here runs on the main thread; the workers report by signal.

#include "tfrmfromdownload.h"

#include "download/itemextraction.h"
#include "download/packagewriter.h"
#include "download/relayfetch.h"
#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "sourcelist/sourcelistmodel.h"
#include "support/savefile.h"
#include "tfrmmsgbox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

namespace {

const QString Hint = QStringLiteral("提示");

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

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
    _Timer_Source->setInterval(milliseconds);
}

void TfrmFromDownload::setRelayDeadline(int milliseconds)
{
    WinHTTP_Source->setDeadline(milliseconds);
}

// The list may be sorted while a row downloads: the row is found again by its record.
int TfrmFromDownload::currentRowIndex() const
{
    const SourceListModel *model = listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->row(row).uniqid == m_run.CurrentUniqid)
            return row;
    }
    return -1;
}

void TfrmFromDownload::_StartClick()
{
    if (m_progress->isBusy())
        return;
    const int first = GetURLIndex();
    if (first < 0) {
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
    if (QFileInfo::exists(m_run.PackageFile) && !choosePackageWrite())
        return;

    const SourceListModel *model = listModel();
    m_run.CheckedCount = 0;
    m_run.RowIdList.clear();
    m_run.RowPagePrices.clear();
    for (int row = 0; row < model->rowCount(); ++row) {
        const SourceRow &source = model->row(row);
        if (source.checked)
            ++m_run.CheckedCount;
        m_run.RowIdList.append(source.numIid.trimmed());
        m_run.RowPagePrices.append(source.salePrice);
    }
    m_run.CurrentNumber = 1;
    m_run.CurrentUniqid = model->row(first).uniqid;
    m_run.Run = DownloadRunToken(++m_lastRunId);
    m_run.Active = true;
    m_progress->begin(RunCaption(m_run.CurrentNumber, m_run.CheckedCount));
    _Timer_Source->start();
}

// Takes P and makes the folders beside it; false when the run cannot write there.
bool TfrmFromDownload::prepareRunFolders()
{
    m_run.PackageFile = packagePath();
    const QString folder =
        m_run.PackageFile.isEmpty() ? QString() : QFileInfo(m_run.PackageFile).path();
    m_run.OutputFolder = QDir::toNativeSeparators(folder + QLatin1Char('/'));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Prompt::error(this, Hint,
                      Quoted(m_run.OutputFolder) +
                          QStringLiteral("文件夹不存在,请重新配置\"保存文件位置\"."));
        return false;
    }
    if (QFileInfo(m_run.PackageFile).isDir()) {
        Prompt::error(this, Hint,
                      Quoted(QDir::toNativeSeparators(m_run.PackageFile)) +
                          QStringLiteral("是一个文件夹,请重新配置\"保存文件位置\"."));
        return false;
    }
    // A pipe would hold the window at the first write, a device would swallow every line.
    if (!IsPackageFileOrNew(m_run.PackageFile)) {
        Prompt::error(this, Hint,
                      Quoted(QDir::toNativeSeparators(m_run.PackageFile)) +
                          QStringLiteral("不是一个普通文件,请重新配置\"保存文件位置\"."));
        return false;
    }
    const PackageFolders folders = PackageFoldersFor(m_run.PackageFile);
    // With the platform's separators, as the pictures' paths and the description's local
    // addresses are made with them.
    m_run.PictureFolder = QDir::toNativeSeparators(folders.PictureFolder);
    m_run.DescFolder = QDir::toNativeSeparators(folders.DescFolder);
    for (const QString &pictures : {m_run.PictureFolder, m_run.DescFolder}) {
        if (!QDir().mkpath(pictures)) {
            Prompt::error(this, Hint,
                          Quoted(QDir::toNativeSeparators(pictures)) +
                              QStringLiteral("文件夹无法建立,请重新配置\"保存文件位置\"."));
            return false;
        }
    }
    return true;
}

// The package exists: append to it, overwrite it or start a new file. False stops the start.
bool TfrmFromDownload::choosePackageWrite()
{
    const QString shown = QDir::toNativeSeparators(m_run.PackageFile);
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
        if (!QFile::remove(m_run.PackageFile)) {
            Prompt::error(this, Hint,
                          Quoted(shown) +
                              QStringLiteral(",另外一个程序正在使用此文件,进程无法访问．请关闭."));
            return false;
        }
        return true;
    case TfrmMsgBox::NewFile: {
        const QString fresh = DefaultOutputFile(m_run.OutputFolder, QDateTime::currentDateTime());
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

void TfrmFromDownload::_Timer_SourceTimer()
{
    _Timer_Source->stop();
    if (!m_run.Active || Cancelled())
        return;
    const int row = currentRowIndex();
    if (row < 0) {
        endRun(QStringLiteral("下载的宝贝已不在列表中,下载已停止."));
        return;
    }
    const SourceRow &source = listModel()->row(row);
    listModel()->setRowStatus(row, SourceRow::Downloading, source.remark);
    if (source.numIid.trimmed().isEmpty()) {
        // The relay would be asked for no item at all.
        endRun(QStringLiteral("下载失败.\r\n错误原因: 宝贝\"%1\"(%2)没有宝贝ID,无法下载.")
                   .arg(source.title, source.url));
        return;
    }
    m_run.ItemPicProgress.clear();
    m_run.PropPicProgress.clear();
    m_run.DescPicProgress.clear();
    // The id the row was stored with, which the list shows too.
    const ItemRequestSubject subject = ItemRequestSubjectOf(source.numIid, source.url);
    taobao_item_get(subject.itemId, subject.shopKind);
}

void TfrmFromDownload::taobao_item_get(const QString &itemId, const QString &shopKind)
{
    m_app.Response.clear();
    m_run.RequestedId = itemId;
    RelayRequestSettings settings;
    settings.AppKey = m_app.AppKey;
    settings.AppSecret = m_app.AppSecret;
    settings.ServiceURL = m_app.ServiceURL;
    settings.RefererURL = m_app.RefererURL;
    settings.AccountCode = m_setup.settings.AccountCode;
    settings.ClientVersion = m_setup.version;
    const ItemRequest request =
        BuildItemRequest(settings, itemId, shopKind, QDateTime::currentDateTime());
    AppendDebug(request.loggedLine);
    WinHTTP_Source->post(request, m_run.Run.id());
}

void TfrmFromDownload::WinHTTP_SourceDone(quint64 runId, bool ok, const QByteArray &body,
                                          const QString &errorText)
{
    if (!m_run.Active || runId != m_run.Run.id())
        return;
    if (!ok) {
        // Nothing came back: say why, as for an error answer; the row stays checked.
        AppendDebug(errorText);
        endRun(QStringLiteral("下载失败.\r\n错误原因: ") + errorText);
        GetFlow();
        return;
    }
    const RelayAnswer answer = ReadRelayAnswer(body);
    m_app.Response += answer.text;
    AppendDebug(m_app.Response);
    if (answer.isError) {
        endRun(answer.errorMessage);
        GetFlow();
        return;
    }
    // Only the whole item asked for is taken: anything else would mark the row downloaded
    // with an empty line, or with another item's.
    if (const QString fault = ItemAnswerFault(m_app.Response, m_run.RequestedId);
        !fault.isEmpty()) {
        endRun(QStringLiteral("下载失败.\r\n错误原因: ") + fault);
        GetFlow();
        return;
    }
    // The quota refresh lets the window work while it waits: the run may have been cancelled,
    // or another one started, by the time it is back.
    GetFlow();
    if (!m_run.Active || runId != m_run.Run.id())
        return;
    ProcessXML_Source();
}

void TfrmFromDownload::ProcessXML_Source()
{
    if (!m_run.Active || Cancelled())
        return;
    const int row = currentRowIndex();
    if (row < 0)
        return;
    listModel()->setRowStatus(row, SourceRow::Downloading,
                              QStringLiteral("正在创建下载属性图片1线程..."));

    ExtractionInput input;
    input.Response = m_app.Response;
    input.PagePrice = _PagePrice->isChecked();
    input.DescLocal = _chkDescLocal->isChecked();
    input.ClearLink = _chkClearLink->isChecked();
    input.Version56 = _Version56->isChecked();
    input.RowIdList = m_run.RowIdList;
    input.RowPagePrices = m_run.RowPagePrices;
    input.PictureFolder = m_run.PictureFolder;
    input.DescFolder = m_run.DescFolder;
    const ItemExtraction extraction = ::ProcessXML_Source(input);
    if (_Debug->isVisible()) {
        for (const QString &line : extraction.debugLines)
            AppendDebug(line);
    }
    // Every report of the row's workers comes after this: the line's own signal is counted
    // first, so only a worker's final report can complete the row.
    m_run.ItemLine = extraction.ItemLine;
    m_run.DoneSignals = extraction.DoneSignals;
    m_run.RowWritten = false;
    startPictureWorker(1, extraction.itemPictures.UrlList, extraction.itemPictures.FileList);
    startPictureWorker(2, extraction.propertyPictures.UrlList,
                       extraction.propertyPictures.FileList);
    if (input.DescLocal)
        startPictureWorker(3, extraction.descPictures.UrlList, extraction.descPictures.FileList);
}

void TfrmFromDownload::startPictureWorker(int kind, const QStringList &urls,
                                          const QStringList &files)
{
    auto *worker = new TThreadDownload(m_run.Run);
    worker->Kind = kind;
    worker->UrlList = urls;
    worker->FileList = files;
    worker->setReadTimeout(m_pictureReadTimeoutMs);
    // Each report waits until it is handled, so the reports of a worker arrive in order and
    // none is handled after its worker is gone.
    connect(worker, &TThreadDownload::downloadProgress, this, &TfrmFromDownload::WMDownloadProgress,
            Qt::BlockingQueuedConnection);
    worker->start();
}

void TfrmFromDownload::WMDownloadProgress(quint64 runId, const QString &report)
{
    // Reports of a cancelled or an earlier run are dropped.
    if (!m_run.Active || runId != m_run.Run.id() || m_run.RowWritten)
        return;
    const ProgressStep step = ApplyProgressReport(m_run, report);
    if (!step.valid)
        return;
    const int row = currentRowIndex();
    if (row >= 0)
        listModel()->setRowStatus(row, SourceRow::Downloading,
                                  QStringLiteral("正在下载中...") + step.all);
    m_progress->setCaption(RunCaption(m_run.CurrentNumber, m_run.CheckedCount) +
                           QStringLiteral("\r\n进度:") + step.all);
    if (m_run.DoneSignals == 4)
        saveCompletedRow();
}

void TfrmFromDownload::saveCompletedRow()
{
    m_run.RowWritten = true;
    const int row = currentRowIndex();
    if (row < 0) {
        endRun(QStringLiteral("下载的宝贝已不在列表中,下载已停止."));
        return;
    }
    listModel()->setRowStatus(row, SourceRow::Downloading,
                              QStringLiteral("完成下载,正在保存中..."));
    m_progress->setCaption(RunCaption(m_run.CurrentNumber, m_run.CheckedCount) +
                           QStringLiteral("-完成下载,正在保存中"));

    // The row's pictures were renamed into place without a sync each: one for them all, before
    // the line that points at them.
    SyncFileSystemOf(m_run.PictureFolder);
    const QString package = m_run.PackageFile;
    const PackageFormat format = _Version56->isChecked() ? PackageFormat::V56 : PackageFormat::V55;
    if (const QString error =
            ExportCSV5_5(m_run.ItemLine, package, QFileInfo::exists(package), format);
        !error.isEmpty()) {
        // The line is not in the package; the row stays checked and the run stands until
        // cancelled.
        Prompt::error(this, Hint,
                      QStringLiteral("保存失败,错误:") + error + QStringLiteral(",请关闭."));
        return;
    }

    // The store first: a row the list shows as downloaded is one the store knows as such.
    const QString remark = DownloadedRemark(QDateTime::currentDateTime());
    if (const QString error = MarkRowDownloaded(m_setup.db, m_run.CurrentUniqid, remark);
        !error.isEmpty()) {
        endRun();
        Prompt::error(this, QStringLiteral("错误"), error);
        return;
    }
    listModel()->setChecked(row, false);
    listModel()->setRowStatus(row, SourceRow::Downloaded, remark);

    const int next = GetURLIndex();
    if (next < 0) {
        endRun();
        if (Prompt::askYesNo(this, Hint,
                             QStringLiteral("完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"),
                             Prompt::Icon::Information))
            RzToolButton4Click();
        return;
    }
    m_run.CurrentUniqid = listModel()->row(next).uniqid;
    ++m_run.CurrentNumber;
    m_progress->setCaption(RunCaption(m_run.CurrentNumber, m_run.CheckedCount));
    _Timer_Source->start();
}

// Ends the run: no further row, no report of its workers is taken. A message, when given, is
// a failure of the current row: its remark shows it, and it is shown after the panel is gone.
void TfrmFromDownload::endRun(const QString &message)
{
    if (const int row = currentRowIndex(); !message.isEmpty() && m_run.Active && row >= 0) {
        QString remark = message;
        remark.replace(QStringLiteral("\r\n"), QString());
        listModel()->setRowStatus(row, listModel()->row(row).status, remark);
    }
    stopRun();
    m_progress->end();
    if (!message.isEmpty())
        Prompt::error(this, Hint, message);
}

void TfrmFromDownload::stopRun()
{
    if (!m_run.Active)
        return;
    m_run.Active = false;
    m_run.Run.stop();
    _Timer_Source->stop();
    WinHTTP_Source->abort();
}
