#include "tfrmupdate.h"

#include "guibase/prompt.h"
#include "support/fileversion.h"
#include "support/programfolder.h"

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
#include <utility>

namespace {

const QString DoneCaption = QStringLiteral("完成");
const QString UpdateCaption = QStringLiteral("在线升级");
const QString DownloadFailed = QStringLiteral("失败-HTTP 网络出错或源文件不存在.");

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
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_setup(setup)
{
    setObjectName(QStringLiteral("frmUpdate"));
    setWindowTitle(QStringLiteral("岚鹊宝贝助手-在线升级"));
    setFixedSize(481, 386);

    m_options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    m_options.headers = {{"Accept", "text/html, */*"}};
    m_options.readTimeoutMs = 0; // a slow download is not cut off, a stalled one is
    m_options.totalTimeoutMs = m_setup.requestDeadlineMs;
    m_options.maxRedirects = 5;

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
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TfrmUpdate::onTimer);
    m_timer->start(StartDelayMs);
}

TfrmUpdate::~TfrmUpdate() = default;

bool TfrmUpdate::isPassRunning() const
{
    switch (m_state) {
    case PassState::Waiting:
    case PassState::Done:
    case PassState::Closed:
        return false;
    default:
        return true;
    }
}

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

void TfrmUpdate::showProgress(qint64 received, qint64 total)
{
    if (total > 0 && total <= std::numeric_limits<int>::max() &&
        _ProgressBar->maximum() != int(total))
        _ProgressBar->setRange(0, int(total));
    _ProgressBar->setValue(int(qMin<qint64>(received, _ProgressBar->maximum())));
}

void TfrmUpdate::request(PassState state, HttpRequest::Method method, const QUrl &url,
                         qint64 maxSize)
{
    m_state = state;
    _ProgressBar->setRange(0, 0);
    _ProgressBar->setValue(0);
    HttpOptions options = m_options;
    options.maxBodySize = maxSize;
    m_request = new HttpRequest(method, url, options, this);
    connect(m_request, &HttpRequest::finished, this, &TfrmUpdate::onRequestFinished);
    if (method != HttpRequest::Method::Head)
        connect(m_request, &HttpRequest::progress, this, &TfrmUpdate::showProgress);
    m_request->start();
}

// The request is forgotten without a word: deleting an unfinished one aborts it.
void TfrmUpdate::dropRequest()
{
    if (HttpRequest *running = m_request) {
        m_request = nullptr;
        running->disconnect(this);
        running->deleteLater();
    }
}

QString TfrmUpdate::fileAddress() const
{
    return QStringLiteral("http://") + m_setup.makerSite + QStringLiteral("/Orvane/") +
           MainProgramName;
}

void TfrmUpdate::onTimer()
{
    switch (m_state) {
    case PassState::Waiting:
        runPass();
        break;
    case PassState::Pausing:
        requestVersion();
        break;
    case PassState::ReplacingProgram:
        tryReplacing();
        break;
    default:
        break;
    }
}

void TfrmUpdate::onRequestFinished()
{
    HttpRequest *answered = m_request;
    if (!answered || sender() != answered)
        return;
    const HttpReply reply = answered->reply();
    dropRequest();
    switch (m_state) {
    case PassState::FetchingVersion:
        versionArrived(reply);
        break;
    case PassState::AskingSize:
        sizeArrived(reply);
        break;
    case PassState::DownloadingProgram:
        programArrived(reply);
        break;
    case PassState::DownloadingSignature:
        signatureArrived(reply);
        break;
    default:
        break;
    }
}

void TfrmUpdate::runPass()
{
    // The system's package manager (or the installer) owns an installed copy's files: nothing
    // is fetched to replace them, whoever runs this.
    if (IsInstalledCopy(m_setup.programFolder)) {
        installedCopyEnding();
        return;
    }
    m_state = PassState::Pausing;
    setCaptions(QStringLiteral("正在获取服务器更新资料..."),
                QStringLiteral("正在获取服务器更新资料"));
    // Busy, not full: nothing has been fetched yet.
    _ProgressBar->setRange(0, 0);
    _StringGrid->viewport()->repaint();
    m_timer->start(PauseMs);
}

void TfrmUpdate::requestVersion()
{
    m_installedVersion = GetBuildInfo();
    request(PassState::FetchingVersion, HttpRequest::Method::Get,
            QUrl(QStringLiteral("http://") + m_setup.makerSite +
                 QStringLiteral("/Orvane/versioninfo.asp")),
            MaxVersionTextSize);
}

void TfrmUpdate::versionArrived(const HttpReply &reply)
{
    m_serverVersion = reply.ok ? QString::fromUtf8(reply.body) : QString();
    // No version from the site is no news that the program is up to date.
    if (!reply.ok || !IsVersionText(m_serverVersion)) {
        cannotConnectEnding();
        return;
    }
    if (!IsNewerVersion(m_installedVersion, m_serverVersion)) {
        upToDateEnding();
        return;
    }
    // The answer to HEAD announces the size of the program, so it is held to the program's cap.
    request(PassState::AskingSize, HttpRequest::Method::Head, QUrl(fileAddress()),
            m_setup.maxProgramSize);
}

void TfrmUpdate::sizeArrived(const HttpReply &reply)
{
    if (!reply.ok) {
        cannotConnectEnding();
        return;
    }
    _StringGrid->item(0, 0)->setText(QStringLiteral("岚鹊宝贝助手 ") + m_serverVersion +
                                     QStringLiteral(" 文件大小:") +
                                     UpdateSizeText(qMax<qint64>(reply.contentLength, 0)));
    setCaptions(QStringLiteral("正在下载更新文件..."), QStringLiteral("正在下载更新文件..."));
    setStatus(QStringLiteral("下载中(HTTP)..."));
    request(PassState::DownloadingProgram, HttpRequest::Method::Get, QUrl(fileAddress()),
            m_setup.maxProgramSize);
}

void TfrmUpdate::programArrived(const HttpReply &reply)
{
    if (!reply.ok) {
        endPass(DownloadFailed);
        return;
    }
    m_program = reply.body;
    setStatus(QStringLiteral("下载完成,后续处理..."));
    // Only a build signed with the maker's key may replace the main program.
    request(PassState::DownloadingSignature, HttpRequest::Method::Get,
            QUrl(fileAddress() + QStringLiteral(".sig")), MaxSignatureSize);
}

void TfrmUpdate::signatureArrived(const HttpReply &reply)
{
    const QByteArray program = std::exchange(m_program, {});
    if (!reply.ok || !VerifyBuildSignature(program, reply.body, m_setup.publicKey).isEmpty()) {
        endPass(QStringLiteral("失败-签名校验未通过."));
        return;
    }

    const QString target = m_setup.targetFile();
    QString error;
    m_staged =
        StageProgramFile(target, program, ProgramPermissions(QFile::permissions(target)), &error);
    if (!m_staged) {
        endPass(DownloadFailed);
        return;
    }
    // The version answer is unsigned: an old signed build offered as new must not go in.
    if (!CheckDownloadedBuild(m_staged->fileName(), m_serverVersion, m_installedVersion)
             .isEmpty()) {
        m_staged.reset();
        endPass(QStringLiteral("失败-版本校验未通过."));
        return;
    }
    // The main program ends right after it starts us; until then its file may be held.
    m_state = PassState::ReplacingProgram;
    m_replaceDeadline.setRemainingTime(m_setup.replaceWaitMs);
    tryReplacing();
}

void TfrmUpdate::tryReplacing()
{
    if (PutProgramInPlace(*m_staged, m_setup.targetFile(), m_setup.rename)) {
        m_staged.reset();
        _ProgressBar->setRange(0, 100);
        _ProgressBar->setValue(100);
        endPass(DoneCaption);
        return;
    }
    if (m_replaceDeadline.hasExpired()) {
        m_staged.reset();
        endPass(QStringLiteral("失败-无法替换主程序."));
        return;
    }
    m_timer->start(ReplaceRetryMs);
}

void TfrmUpdate::endPass(const QString &status)
{
    setStatus(status);
    setCaptions(QStringLiteral("执行在线升级完毕."), QStringLiteral("执行在线升级完毕."));
    _ProgressBar->hide();
    _Cancel->setText(DoneCaption);
    m_state = PassState::Done;
}

void TfrmUpdate::stopPass()
{
    m_timer->stop();
    dropRequest();
    m_program.clear();
    m_staged.reset(); // not put in place: it goes
    m_state = PassState::Closed;
    emit finished();
}

void TfrmUpdate::upToDateEnding()
{
    closingEnding(
        QStringLiteral("感谢使用岚鹊宝贝助手-在线升级．"),
        QStringLiteral("您的计算机的\"岚鹊宝贝助手\"软件及组件都是最新的，没有可升级文件．"),
        Prompt::Icon::Information);
}

void TfrmUpdate::installedCopyEnding()
{
    // Nothing was updated: no offer to run the program as if it had been.
    m_offerProgram = false;
    closingEnding(QStringLiteral("岚鹊宝贝助手由系统的软件包管理器升级."),
                  InstalledCopyUpdateText(), Prompt::Icon::Information);
}

void TfrmUpdate::cannotConnectEnding()
{
    const QString message = QStringLiteral("无法连接升级服务器,请稍后再试.");
    closingEnding(message, message, Prompt::Icon::Warning);
}

void TfrmUpdate::closingEnding(const QString &title, const QString &message, Prompt::Icon icon)
{
    m_state = PassState::Ending;
    _Title->setText(title);
    _MsgCaption->setText(message);
    _ProgressBar->hide();
    _Cancel->setText(DoneCaption);
    // Said from the event loop, not from inside the handler of the answer that led here.
    QTimer::singleShot(0, this, [this, message, icon] { sayEnding(message, icon); });
}

void TfrmUpdate::sayEnding(const QString &message, Prompt::Icon icon)
{
    Prompt::current().message(this, UpdateCaption, message, icon, Prompt::Buttons::Ok);
    // The pass closes the window itself; a window the user closed meanwhile gets the same end.
    const bool closedMeanwhile = m_state == PassState::ClosedWhileEnding;
    m_state = PassState::Done;
    if (closedMeanwhile)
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
    switch (m_state) {
    case PassState::Waiting: // closed before the pass began: there is none
        m_timer->stop();
        closeQuery();
        break;
    case PassState::Done:
        closeQuery();
        break;
    case PassState::Ending:
        // The pass already knows its end and closes the window anyway, with the offer.
        m_state = PassState::ClosedWhileEnding;
        break;
    case PassState::ClosedWhileEnding:
    case PassState::Closed:
        break;
    default:
        // Closing stops the pass where it stands: nothing is replaced.
        stopPass();
        break;
    }
}

void TfrmUpdate::closeQuery()
{
    if (_Cancel->text() == DoneCaption && m_offerProgram &&
        Prompt::askYesNo(this, UpdateCaption,
                         QStringLiteral("在线升级完成，是否现在运行\"岚鹊宝贝助手\"?")))
        QProcess::startDetached(m_setup.targetFile(), {}, m_setup.programFolder);
    m_state = PassState::Closed;
    emit finished();
}
