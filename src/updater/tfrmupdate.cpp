#include "tfrmupdate.h"

#include "guibase/prompt.h"
#include "support/fileversion.h"
#include "support/httpclient.h"
#include "support/pumpwait.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString DoneCaption = QStringLiteral("完成");
const QString UpdateCaption = QStringLiteral("在线升级");

constexpr qint64 MaxVersionTextSize = 64 * 1024;
constexpr qint64 MaxSignatureSize = 4 * 1024;

#ifdef Q_OS_WIN
const QString MainProgramName = QStringLiteral("Orvane.exe");
#else
const QString MainProgramName = QStringLiteral("Orvane");
#endif

} // namespace

QString UpdaterSetup::targetFile() const
{
    return programFolder + MainProgramName;
}

TfrmUpdate::TfrmUpdate(const UpdaterSetup &setup, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_setup(setup),
      m_http(std::make_unique<HttpClient>())
{
    setObjectName(QStringLiteral("frmUpdate"));
    setWindowTitle(QStringLiteral("岚鹊宝贝助手-在线升级"));
    setFixedSize(481, 386);

    m_http->setUserAgent("Mozilla/3.0 (compatible; Indy Library)");
    m_http->setRawHeader("Accept", "text/html, */*");
    m_http->setReadTimeout(0); // a slow download is not cut off, a stalled one is
    m_http->setTotalTimeout(m_setup.requestDeadlineMs);
    m_http->setMaxRedirects(5);

    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setStyleSheet(QStringLiteral("background: white;"));
    header->setFixedHeight(57);
    auto *headerLayout = new QVBoxLayout(header);
    auto *heading = new QLabel(QStringLiteral("岚鹊宝贝助手在线升级"), header);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    _Title = new QLabel(QStringLiteral("正在等待执行更新"), header);
    _Title->setObjectName(QStringLiteral("_Title"));
    _Title->setTextFormat(Qt::PlainText);
    headerLayout->addWidget(heading);
    headerLayout->addWidget(_Title);

    _StringGrid = new QTableWidget(2, 2, this);
    _StringGrid->setObjectName(QStringLiteral("_StringGrid"));
    _StringGrid->setHorizontalHeaderLabels({QStringLiteral("下载内容"), QStringLiteral("状态")});
    _StringGrid->verticalHeader()->hide();
    _StringGrid->setColumnWidth(0, 259);
    _StringGrid->setColumnWidth(1, 194);
    _StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    _StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            _StringGrid->setItem(row, column, new QTableWidgetItem);

    auto *statusBox = new QGroupBox(QStringLiteral("状态"), this);
    auto *statusLayout = new QVBoxLayout(statusBox);
    _MsgCaption = new QLabel(QStringLiteral("正在更新"), statusBox);
    _MsgCaption->setObjectName(QStringLiteral("_MsgCaption"));
    _MsgCaption->setTextFormat(Qt::PlainText);
    _MsgCaption->setWordWrap(true);
    _ProgressBar = new QProgressBar(statusBox);
    _ProgressBar->setObjectName(QStringLiteral("_ProgressBar"));
    statusLayout->addWidget(_MsgCaption);
    statusLayout->addWidget(_ProgressBar);

    _Cancel = new QPushButton(QStringLiteral("取消"), this);
    _Cancel->setObjectName(QStringLiteral("_Cancel"));
    connect(_Cancel, &QPushButton::clicked, this, &TfrmUpdate::_CancelClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(_StringGrid);
    body->addWidget(statusBox);
    body->addWidget(_Cancel, 0, Qt::AlignRight);
    layout->addLayout(body);

    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TfrmUpdate::runPass);
    m_timer->start();
}

TfrmUpdate::~TfrmUpdate() = default;

QString TfrmUpdate::GetBuildInfo() const
{
    return FileVersionTextOf(m_setup.targetFile());
}

void TfrmUpdate::setCaptions(const QString &title, const QString &message)
{
    _Title->setText(title);
    _Title->repaint();
    _MsgCaption->setText(message);
    _MsgCaption->repaint();
}

void TfrmUpdate::setStatus(const QString &text)
{
    _StringGrid->item(0, 1)->setText(text);
    _StringGrid->viewport()->repaint();
}

QByteArray TfrmUpdate::fetch(const QUrl &url, qint64 maxSize, bool *ok)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    _ProgressBar->setRange(0, 0);
    _ProgressBar->setValue(0);
    m_http->setMaxBodySize(maxSize);
    const HttpReply reply = m_http->download(url, &buffer, [this](qint64 received, qint64 total) {
        if (total > 0 && total <= std::numeric_limits<int>::max() &&
            _ProgressBar->maximum() != int(total))
            _ProgressBar->setRange(0, int(total));
        _ProgressBar->setValue(int(qMin<qint64>(received, _ProgressBar->maximum())));
    });
    *ok = reply.ok && buffer.size() <= maxSize;
    return *ok ? buffer.data() : QByteArray();
}

QString TfrmUpdate::fileAddress() const
{
    return QStringLiteral("http://") + m_setup.makerSite + QStringLiteral("/Orvane/") +
           MainProgramName;
}

bool TfrmUpdate::stoppedByClose()
{
    if (!m_stopRequested)
        return false;
    m_passRunning = false;
    emit finished();
    return true;
}

void TfrmUpdate::runPass()
{
    m_passRunning = true;
    setCaptions(QStringLiteral("正在获取服务器更新资料..."),
                QStringLiteral("正在获取服务器更新资料"));
    // Busy, not full: nothing has been fetched yet.
    _ProgressBar->setRange(0, 0);
    _StringGrid->viewport()->repaint();
    PumpWait(500);
    if (stoppedByClose())
        return;

    const QString installedVersion = GetBuildInfo();
    bool ok = false;
    const QString serverVersion =
        QString::fromUtf8(fetch(QUrl(QStringLiteral("http://") + m_setup.makerSite +
                                     QStringLiteral("/Orvane/versioninfo.asp")),
                                MaxVersionTextSize, &ok));
    if (stoppedByClose())
        return;
    // No version from the site is no news that the program is up to date.
    if (!ok || !IsVersionText(serverVersion)) {
        cannotConnectEnding();
        return;
    }
    if (!IsNewerVersion(installedVersion, serverVersion)) {
        upToDateEnding();
        return;
    }

    // The answer to HEAD announces the size of the program, so it is held to the program's cap.
    m_http->setMaxBodySize(m_setup.maxProgramSize);
    _ProgressBar->setRange(0, 0);
    const HttpReply head = m_http->head(QUrl(fileAddress()));
    if (stoppedByClose())
        return;
    if (!head.ok) {
        cannotConnectEnding();
        return;
    }
    _StringGrid->item(0, 0)->setText(QStringLiteral("岚鹊宝贝助手 ") + serverVersion +
                                     QStringLiteral(" 文件大小:") +
                                     UpdateSizeText(qMax<qint64>(head.contentLength, 0)));
    downloadPhase(serverVersion, installedVersion);
}

void TfrmUpdate::downloadPhase(const QString &serverVersion, const QString &installedVersion)
{
    setCaptions(QStringLiteral("正在下载更新文件..."), QStringLiteral("正在下载更新文件..."));
    setStatus(QStringLiteral("下载中(HTTP)..."));

    const QString downloadFailed = QStringLiteral("失败-HTTP 网络出错或源文件不存在.");
    bool ok = false;
    QByteArray program = fetch(QUrl(fileAddress()), m_setup.maxProgramSize, &ok);
    if (stoppedByClose())
        return;
    if (!ok) {
        endPass(downloadFailed);
        return;
    }
    setStatus(QStringLiteral("下载完成,后续处理..."));

    // Only a build signed with the maker's key may replace the main program.
    const QByteArray signature =
        fetch(QUrl(fileAddress() + QStringLiteral(".sig")), MaxSignatureSize, &ok);
    if (stoppedByClose())
        return;
    if (!ok || !VerifyBuildSignature(program, signature, m_setup.publicKey).isEmpty()) {
        endPass(QStringLiteral("失败-签名校验未通过."));
        return;
    }

    const QString target = m_setup.targetFile();
    QString error;
    const std::unique_ptr<QTemporaryFile> staged =
        StageProgramFile(target, program, ProgramPermissions(QFile::permissions(target)), &error);
    program.clear();
    if (!staged) {
        endPass(downloadFailed);
        return;
    }
    // The version answer is unsigned: an old signed build offered as new must not go in.
    if (!CheckDownloadedBuild(staged->fileName(), serverVersion, installedVersion).isEmpty()) {
        endPass(QStringLiteral("失败-版本校验未通过."));
        return;
    }

    const QString notReplaced = ReplaceProgramFile(
        *staged, target, m_setup.replaceWaitMs, m_setup.rename, [this] { return m_stopRequested; });
    if (stoppedByClose())
        return;
    if (!notReplaced.isEmpty()) {
        endPass(QStringLiteral("失败-无法替换主程序."));
        return;
    }
    _ProgressBar->setRange(0, 100);
    _ProgressBar->setValue(100);
    endPass(DoneCaption);
}

void TfrmUpdate::endPass(const QString &status)
{
    setStatus(status);
    setCaptions(QStringLiteral("执行在线升级完毕."), QStringLiteral("执行在线升级完毕."));
    _ProgressBar->hide();
    _Cancel->setText(DoneCaption);
    m_passRunning = false;
    if (m_closedDuringPass)
        emit finished();
}

void TfrmUpdate::upToDateEnding()
{
    closingEnding(
        QStringLiteral("感谢使用岚鹊宝贝助手-在线升级．"),
        QStringLiteral("您的计算机的\"岚鹊宝贝助手\"软件及组件都是最新的，没有可升级文件．"),
        Prompt::Icon::Information);
}

void TfrmUpdate::cannotConnectEnding()
{
    const QString message = QStringLiteral("无法连接升级服务器,请稍后再试.");
    closingEnding(message, message, Prompt::Icon::Warning);
}

void TfrmUpdate::closingEnding(const QString &title, const QString &message, Prompt::Icon icon)
{
    m_endingByItself = true;
    _Title->setText(title);
    _MsgCaption->setText(message);
    _ProgressBar->hide();
    _Cancel->setText(DoneCaption);
    Prompt::current().message(this, UpdateCaption, message, icon, Prompt::Buttons::Ok);
    m_passRunning = false;
    // The pass closes the window itself; a window the user closed meanwhile gets the same end.
    if (m_closedDuringPass)
        closeQuery();
    else
        close();
}

void TfrmUpdate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centred with its frame, which is known only once the window exists.
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && !event->spontaneous()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmUpdate::_CancelClick()
{
    close();
}

void TfrmUpdate::closeEvent(QCloseEvent *event)
{
    event->accept();
    m_timer->stop(); // closed before the pass began: there is none
    if (!m_passRunning) {
        closeQuery();
        return;
    }
    m_closedDuringPass = true;
    // Closing stops the pass where it stands (nothing is replaced), unless the pass already
    // knows its end and is closing the window anyway.
    if (!m_endingByItself) {
        m_stopRequested = true;
        m_http->cancel();
    }
}

void TfrmUpdate::closeQuery()
{
    if (_Cancel->text() == DoneCaption &&
        Prompt::askYesNo(this, UpdateCaption,
                         QStringLiteral("在线升级完成，是否现在运行\"岚鹊宝贝助手\"?")))
        QProcess::startDetached(m_setup.targetFile(), {}, m_setup.programFolder);
    emit finished();
}
