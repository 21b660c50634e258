#include "tfrmfromdownload.h"

#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "pictures.h"
#include "relaysettingsdialog.h"
#include "servicenotices.h"
#include "servicestatusbar.h"
#include "shell/startupsteps.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistpage.h"
#include "sources/itemlinks.h"
#include "sources/tfrmformaddurl.h"
#include "support/appidentity.h"
#include "support/programfolder.h"
#include "support/signrequest.h"
#include "tfrmabout.h"
#include "tfrmloginshow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString Hint = QStringLiteral("提示");

#ifdef Q_OS_WIN
const QString UpdateProgramName = QStringLiteral("Update.exe");
#else
const QString UpdateProgramName = QStringLiteral("Update");
#endif

// Runs `handler` when the watched widget is double-clicked.
class DoubleClickFilter final : public QObject
{
public:
    DoubleClickFilter(QWidget *watched, std::function<void()> handler)
        : QObject(watched), m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_handler();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

} // namespace

TfrmFromDownload::TfrmFromDownload(const MainWindowSetup &setup, QWidget *parent)
    : QMainWindow(parent), m_setup(setup)
{
    if (m_setup.dataFolder.isEmpty())
        m_setup.dataFolder = m_setup.programFolder;
    setObjectName(QStringLiteral("frmFromDownload"));
    setWindowIcon(Pictures::applicationIcon());
    // The window may sit hidden in the notification area: the program ends through its exit
    // path only, not when some box that was the last window on screen closes.
    if (m_setup.endsApplication)
        QGuiApplication::setQuitOnLastWindowClosed(false);
    resize(1032, 746);

    buildMenus();
    buildToolbar();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 0);
    buildOptionsBar(central, layout);
    _RzPageControl = new QTabWidget(central);
    _RzPageControl->setObjectName(QStringLiteral("_RzPageControl"));
    layout->addWidget(_RzPageControl, 1);
    _Debug = new QPlainTextEdit(QStringLiteral("_Debug"), central);
    _Debug->setObjectName(QStringLiteral("_Debug"));
    _Debug->setReadOnly(true);
    _Debug->setMaximumBlockCount(5000);
    _Debug->hide();
    layout->addWidget(_Debug);
    _StatusBar = new QLabel(central);
    _StatusBar->setObjectName(QStringLiteral("_StatusBar"));
    _StatusBar->setTextFormat(Qt::PlainText);
    _StatusBar->setFrameShape(QFrame::StyledPanel);
    _StatusBar->setMinimumWidth(50);
    layout->addWidget(_StatusBar);
    setCentralWidget(central);
    m_statusBar = new ServiceStatusBar(this);
    setStatusBar(m_statusBar);
    connect(m_statusBar, &ServiceStatusBar::quotaClicked, this, &TfrmFromDownload::_PanelFlowClick);
    connect(m_statusBar, &ServiceStatusBar::noticeClicked, this,
            &TfrmFromDownload::_LoginInfoClick);

    // Shared by the list load and the download run, over the page control.
    m_progress = new ProgressPanel(this);
    m_progress->setArea(_RzPageControl);
    connect(m_progress, &ProgressPanel::cancelled, this, &TfrmFromDownload::stopRun);
    m_sourceList = new SourceListPage(m_setup.db, m_progress, _RzPageControl);
    m_sourceList->listModel()->setStatusIcons(Pictures::statusIcons());
    connect(m_sourceList, &SourceListPage::totalsChanged, _StatusBar, &QLabel::setText);
    _RzPageControl->addTab(m_sourceList, QStringLiteral("选择定义要下载对方店铺宝贝"));
    buildTray();

    auto *debugToggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+I")), this);
    connect(debugToggle, &QShortcut::activated, this,
            [this] { _Debug->setVisible(!_Debug->isVisible()); });

    TimerLogin = new QTimer(this);
    TimerLogin->setObjectName(QStringLiteral("TimerLogin"));
    TimerLogin->setInterval(m_setup.loginDelayMs);
    TimerLogin->setSingleShot(true);
    connect(TimerLogin, &QTimer::timeout, this, &TfrmFromDownload::TimerLoginTimer);
    _TimerEncoder = new QTimer(this);
    _TimerEncoder->setObjectName(QStringLiteral("_TimerEncoder"));
    _TimerEncoder->setInterval(m_setup.tipsDelayMs);
    _TimerEncoder->setSingleShot(true);
    connect(_TimerEncoder, &QTimer::timeout, this, &TfrmFromDownload::_TimerEncoderTimer);

    // Steps of the window's creation: options, version, captions. The relay's address is
    // looked up once the window shows; until then the default stands and no download starts.
    m_app.Host = m_setup.settings.RelayHost;
    _Start->setEnabled(false);
    loadOptions();
    m_statusBar->setVersion(m_setup.version);
    m_tipsFile = m_setup.dataFolder + QStringLiteral("ORVTips.txt");
    setWindowTitle(WindowCaption(m_setup.version));
    RzTrayIcon->setToolTip(TrayHint(m_setup.version));
    SetColor();
}

TfrmFromDownload::~TfrmFromDownload() = default;

void TfrmFromDownload::SetColor()
{
    const QString menus =
        QStringLiteral("QMenu { background: rgb(246, 246, 246); }"
                       "QMenu::item:selected { background: rgb(185, 200, 229); color: black;"
                       " border: 1px solid rgb(48, 93, 184); }");
    setStyleSheet(menus);
    _PopupMenuTray->setStyleSheet(menus);
    _ObjectToolbar->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgb(185, 200, "
                                                 "229); border: 1px solid rgb(48, 93, 184); }"));
}

QAction *TfrmFromDownload::addCommand(const char *objectName, const QString &caption,
                                      void (TfrmFromDownload::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(objectName));
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

void TfrmFromDownload::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(addCommand("D2", QStringLiteral("退出(&X)     "), &TfrmFromDownload::D2Click));

    QMenu *tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(addCommand("N_RelaySettings", QStringLiteral("接口设置..."),
                                &TfrmFromDownload::N_RelaySettingsClick));
    tools->addSeparator();
    tools->addAction(addCommand("N19", QStringLiteral("计算器(&C)"), &TfrmFromDownload::N19Click));
    tools->addSeparator();
    tools->addAction(addCommand("MenuItem3", QStringLiteral("安装 SQLCE 动态库(dll) ...     "),
                                &TfrmFromDownload::MenuItem3Click));

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    H2 = addCommand("H2", QStringLiteral("联机帮助(&H)     "), &TfrmFromDownload::H2Click);
    // The toolbar shows it as "帮助" with its own hint.
    H2->setIconText(QStringLiteral("帮助"));
    H2->setToolTip(QStringLiteral("联机在线帮助"));
    help->addAction(H2);
    help->addAction(
        addCommand("TindrelK1", QStringLiteral("官方网站(&K)"), &TfrmFromDownload::TindrelK1Click));
    help->addAction(addCommand("F2", QStringLiteral("意见反馈(&F)"), &TfrmFromDownload::F2Click));
    help->addSeparator();
    U1 = addCommand("U1", QStringLiteral("在线升级(&U)"), &TfrmFromDownload::U1Click);
    U1->setIconText(QStringLiteral("在线升级"));
    help->addAction(U1);
    help->addAction(
        addCommand("TindrelA2", QStringLiteral("关于(&A)..."), &TfrmFromDownload::TindrelA2Click));
}

void TfrmFromDownload::buildToolbar()
{
    _ObjectToolbar = addToolBar(QStringLiteral("工具栏"));
    _ObjectToolbar->setObjectName(QStringLiteral("_ObjectToolbar"));
    _ObjectToolbar->setMovable(false);
    _ObjectToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // A toolbar button carries its command's action under a name of its own: RzToolButton3
    // shows U1.
    const auto place = [this](QAction *action, const char *buttonName) {
        _ObjectToolbar->addAction(action);
        _ObjectToolbar->widgetForAction(action)->setObjectName(QLatin1String(buttonName));
    };
    QAction *searchUrl = addCommand("_SearchURL", QStringLiteral("搜索添加对方店铺宝贝"), nullptr);
    connect(searchUrl, &QAction::triggered, this, [this] {
        if (m_progress->isBusy())
            return;
        TfrmFormAddURL::OpenForGroups(
            this, m_setup.db, m_setup.settings, m_sourceList->checkedGroupNames(),
            [this] { RefreshData(); }, m_setup.dataFolder);
    });
    place(searchUrl, "_SearchURL");
    _ObjectToolbar->addSeparator();
    _ObjectToolbar->addWidget(new QLabel(QStringLiteral("存放位置:"), this));
    _SaveFile = new QLineEdit(this);
    _SaveFile->setObjectName(QStringLiteral("_SaveFile"));
    _SaveFile->setReadOnly(true);
    _SaveFile->setMinimumWidth(280);
    QAction *chooseFile = _SaveFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                               QLineEdit::TrailingPosition);
    connect(chooseFile, &QAction::triggered, this, &TfrmFromDownload::_SaveFileButtonClick);
    // The field takes no typing: a double-click chooses the file as its button does.
    new DoubleClickFilter(_SaveFile, [this] { _SaveFileButtonClick(); });
    _ObjectToolbar->addWidget(_SaveFile);
    _Start = addCommand("_Start", QStringLiteral("开始下载"), &TfrmFromDownload::_StartClick);
    _Start->setToolTip(QStringLiteral("开始下载并生成淘宝助理数据包"));
    place(_Start, "_Start");
    QAction *openFolder = addCommand("RzToolButton4", QStringLiteral("打开文件位置"),
                                     &TfrmFromDownload::RzToolButton4Click);
    openFolder->setToolTip(QStringLiteral("打开文件位置"));
    place(openFolder, "RzToolButton4");
    _ObjectToolbar->addSeparator();
    QAction *minimise = addCommand("RzToolButton1", QStringLiteral("最小化窗口"),
                                   &TfrmFromDownload::RzToolButton1Click);
    minimise->setToolTip(QStringLiteral("最小化窗口到任务栏"));
    place(minimise, "RzToolButton1");
    place(U1, "RzToolButton3");
    place(H2, "RzToolButton5");
}

void TfrmFromDownload::buildOptionsBar(QWidget *parent, QBoxLayout *layout)
{
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("下载选项:"), parent));
    _chkClearLink = new QCheckBox(QStringLiteral("自动去除原宝贝描述超链接"), parent);
    _chkClearLink->setObjectName(QStringLiteral("_chkClearLink"));
    _PagePrice = new QCheckBox(QStringLiteral("采用页面价格"), parent);
    _PagePrice->setObjectName(QStringLiteral("_PagePrice"));
    _PagePrice->setStyleSheet(QStringLiteral("color: red;"));
    _PagePrice->setToolTip(QStringLiteral("常规获取的是原始价格,对打折价格无法获取,"
                                          "此选项可以将页面的打折价格直接获取生成到数据包中"));
    _chkDescLocal = new QCheckBox(QStringLiteral("宝贝描述中图片自动转成本地图片"), parent);
    _chkDescLocal->setObjectName(QStringLiteral("_chkDescLocal"));
    _chkDescLocal->setStyleSheet(QStringLiteral("color: navy;"));
    // The run's choices beyond the designed ones; off and on keep the designed run.
    chkContinuePastFailure = new QCheckBox(QStringLiteral("下载失败时继续下一个宝贝"), parent);
    chkContinuePastFailure->setObjectName(QStringLiteral("chkContinuePastFailure"));
    chkSkipPackaged = new QCheckBox(QStringLiteral("追加时跳过已在数据包中的宝贝"), parent);
    chkSkipPackaged->setObjectName(QStringLiteral("chkSkipPackaged"));
    auto *versionLabel = new QLabel(QStringLiteral("淘宝助理版本:"), parent);
    versionLabel->hide();
    _Version55 = new QRadioButton(QStringLiteral("5.5版本"), parent);
    _Version55->setObjectName(QStringLiteral("_Version55"));
    _Version55->hide();
    _Version56 = new QRadioButton(QStringLiteral("5.6 版本"), parent);
    _Version56->setObjectName(QStringLiteral("_Version56"));
    _Version56->hide();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             _chkClearLink, _PagePrice, _chkDescLocal, chkContinuePastFailure, chkSkipPackaged,
             versionLabel, _Version55, _Version56})
        bar->addWidget(widget);
    bar->addStretch();
    layout->addLayout(bar);
}

void TfrmFromDownload::buildTray()
{
    RzTrayIcon = new QSystemTrayIcon(Pictures::applicationIcon(), this);
    RzTrayIcon->setObjectName(QStringLiteral("RzTrayIcon"));
    _PopupMenuTray = new QMenu(this);
    _PopupMenuTray->setObjectName(QStringLiteral("_PopupMenuTray"));
    _PopupMenuTray->addAction(
        addCommand("N87", QStringLiteral("显示主界面"), &TfrmFromDownload::N87Click));
    _PopupMenuTray->addSeparator();
    // The exit command under the tray's own caption.
    _PopupMenuTray->addAction(
        addCommand("N89", QStringLiteral("退出软件     "), &TfrmFromDownload::D2Click));
    connect(RzTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    N87Click();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        RzTrayIcon->show();
}

void TfrmFromDownload::loadOptions()
{
    const StoreResult<DownloadOptions> loaded = LoadDownloadOptions(
        m_setup.db, DefaultOutputFolder(m_setup.programFolder), QDateTime::currentDateTime());
    if (!loaded.ok())
        showStoreError(loaded.errorText);
    const DownloadOptions &options = loaded.value;
    _SaveFile->setText(QDir::toNativeSeparators(options.saveFile));
    _chkClearLink->setChecked(options.clearLink);
    _PagePrice->setChecked(options.pagePrice);
    _chkDescLocal->setChecked(options.descLocal);
    _Version55->setChecked(options.version55);
    _Version56->setChecked(!options.version55);

    const StoreResult<RunChoiceOptions> choices = LoadRunChoiceOptions(m_setup.db);
    if (!choices.ok())
        showStoreError(choices.errorText);
    chkContinuePastFailure->setChecked(choices.value.continuePastFailure);
    chkSkipPackaged->setChecked(choices.value.skipPackagedItems);

    // The widest link the list shows: the longer canonical prefix and a 12-digit id.
    const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromSettings(m_setup.settings);
    const QString widestPrefix =
        prefixes.shop.size() >= prefixes.mall.size() ? prefixes.shop : prefixes.mall;
    m_sourceList->restoreListState(widestPrefix + QStringLiteral("888888888888"));
}

DownloadOptions TfrmFromDownload::currentOptions() const
{
    DownloadOptions options;
    options.saveFile = _SaveFile->text(); // shown and stored with the platform's separators
    options.clearLink = _chkClearLink->isChecked();
    options.pagePrice = _PagePrice->isChecked();
    options.descLocal = _chkDescLocal->isChecked();
    options.version55 = !_Version56->isChecked();
    return options;
}

void TfrmFromDownload::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    startRelayHostLookup();
    TimerLogin->start();
    _TimerEncoder->start();
}

void TfrmFromDownload::startRelayHostLookup()
{
    m_relayHostLookup = new RelayHostLookup(m_setup.settings.MakerSite, m_setup.settings.RelayHost,
                                            m_setup.settings.RelayFallbackHost, this);
    connect(m_relayHostLookup, &RelayHostLookup::finished, this, &TfrmFromDownload::relayHostFound);
    m_relayHostLookup->start();
}

void TfrmFromDownload::relayHostFound()
{
    m_app.Host = m_relayHostLookup->host();
    m_relayHostLookup->deleteLater();
    m_relayHostLookup = nullptr;
    m_relayHostKnown = true;
    // The item requests' addresses follow the host.
    ApplyRelaySettings(m_app, m_setup.settings);
    _Start->setEnabled(true);
    if (m_quotaAfterRelayHost) {
        m_quotaAfterRelayHost = false;
        GetFlow();
    }
}

void TfrmFromDownload::showStoreError(const QString &error)
{
    Prompt::error(this, QStringLiteral("错误"), error);
}

// ---- The source list, on its page ----------------------------------------------------

SourceListModel *TfrmFromDownload::listModel() const
{
    return m_sourceList->listModel();
}

void TfrmFromDownload::RefreshData()
{
    m_sourceList->RefreshData();
}

void TfrmFromDownload::GetTotal()
{
    m_sourceList->GetTotal();
}

void TfrmFromDownload::GetGroupList()
{
    m_sourceList->GetGroupList();
}

void TfrmFromDownload::AutoSaveStatus()
{
    m_sourceList->AutoSaveStatus();
}

bool TfrmFromDownload::Cancelled() const
{
    return m_progress->isCancelled();
}

void TfrmFromDownload::TimerLoginTimer()
{
    GetGroupList();
    GetTotal();
    RefreshData();
    ApplyRelaySettings(m_app, m_setup.settings);
    // A run under way signs its next row with them.
    if (m_downloadRun && m_downloadRun->isActive())
        m_downloadRun->setRelaySettings(runRelaySettings());
    showNotice();
    RzTrayIcon->setContextMenu(_PopupMenuTray);
    if (m_relayHostKnown)
        GetFlow();
    else
        m_quotaAfterRelayHost = true;
}

void TfrmFromDownload::showNotice()
{
    if (!MissingRelayAccount(m_setup.settings).isEmpty())
        m_statusBar->setNotice(AccountMissingNotice(), true);
    else
        m_statusBar->setNotice(NoticeCaption(m_setup.settings.NoticeText));
}

void TfrmFromDownload::_LoginInfoClick()
{
    // The pane leads to the settings only while the account is still to be set.
    if (!MissingRelayAccount(m_setup.settings).isEmpty())
        N_RelaySettingsClick();
}

void TfrmFromDownload::N_RelaySettingsClick()
{
    if (!m_relaySettings) {
        m_relaySettings = new RelaySettingsDialog(m_setup.dataFolder, this, m_setup.programFolder);
        connect(m_relaySettings, &RelaySettingsDialog::settingsSaved, this,
                &TfrmFromDownload::relaySettingsSaved);
    }
    m_relaySettings->setSettings(m_setup.settings);
    Prompt::runModal(*m_relaySettings);
}

// The new values apply at once: the next item and quota requests carry them, the notice
// pane shows them, the next tips request goes to the new address.
void TfrmFromDownload::relaySettingsSaved(const AppSettings &settings)
{
    m_setup.settings = settings;
    ApplyRelaySettings(m_app, m_setup.settings);
    showNotice();
    // The quota shown is that of the account now in use.
    if (m_relayHostKnown && !m_progress->isBusy() && MissingRelayAccount(settings).isEmpty())
        GetFlow();
}

void TfrmFromDownload::_TimerEncoderTimer()
{
    auto *fetch = new TipsFetch(m_setup.settings.TipsBaseURL, m_tipsFile,
                                m_setup.dataFolder + QStringLiteral("Error.log"), this);
    fetch->setWait(m_setup.tipsWaitMs);
    connect(fetch, &TipsFetch::finished, this, [this, fetch] {
        fetch->deleteLater();
        if (const auto line = FirstTipsLine(m_tipsFile))
            m_statusBar->setTipsLine(*line);
    });
    fetch->start();
}

void TfrmFromDownload::AppendDebug(const QString &line)
{
    if (!_Debug->isVisible())
        return;
    QString shown = line;
    // The secrets of the relay never reach the screen in the clear.
    for (const QString &secret : {m_setup.settings.AppSecret, m_setup.settings.AccountCode}) {
        if (secret.trimmed().isEmpty())
            continue;
        shown.replace(secret, QStringLiteral("****"));
        shown.replace(QString::fromLatin1(EncodeRelayAccountCode(secret)), QStringLiteral("****"));
    }
    _Debug->appendPlainText(shown);
}

void TfrmFromDownload::GetFlow()
{
    // The run asks after every relay answer, so behind a slow relay the requests would pile
    // up: the calls made while one is under way are served by one more request once it is
    // in, as its answer may predate the relay answer that asked.
    if (m_quotaRequest) {
        m_quotaAgain = true;
        return;
    }
    m_statusBar->showQuotaLoading();
    AppendDebug(QuotaAddress(m_app.Host, m_setup.settings.AccountCode));
    m_quotaRequest = new QuotaRequest(m_app.Host, m_setup.settings.AccountCode, this);
    connect(m_quotaRequest, &QuotaRequest::finished, this, &TfrmFromDownload::quotaAnswered);
    m_quotaRequest->start();
}

void TfrmFromDownload::quotaAnswered()
{
    m_statusBar->showQuota(m_quotaRequest->notice());
    m_quotaRequest->deleteLater();
    m_quotaRequest = nullptr;
    if (m_quotaAgain) {
        m_quotaAgain = false;
        GetFlow();
    }
}

void TfrmFromDownload::_PanelFlowClick()
{
    // A click during a run would hold the run up for nothing.
    if (m_progress->isBusy())
        return;
    GetFlow();
}

// ---- Frame commands ----------------------------------------------------------------------

void TfrmFromDownload::_SaveFileButtonClick()
{
    // An existing package is a fine choice: the run asks whether to append to it.
    QString fileName = Prompt::current().saveFileNameReplacing(
        this, QStringLiteral("保存的文件位置及名称:"),
        QDir::fromNativeSeparators(_SaveFile->text()),
        QStringLiteral("csv格式-淘宝助理数据包v5.x(*.csv)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    _SaveFile->setText(QDir::toNativeSeparators(fileName));
}

void TfrmFromDownload::RzToolButton4Click()
{
    const QString folder = QFileInfo(packagePath()).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TfrmFromDownload::RzToolButton1Click()
{
    // Without a notification area the window could not be brought back from it.
    if (QSystemTrayIcon::isSystemTrayAvailable() && RzTrayIcon->isVisible())
        hide();
    else
        showMinimized();
}

void TfrmFromDownload::N87Click()
{
    // Back as it was before: a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmFromDownload::D2Click()
{
    close();
}

void TfrmFromDownload::N19Click()
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("calc.exe"), {});
#else
    for (const char *calculator : {"gnome-calculator", "kcalc", "galculator", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(calculator));
        if (!program.isEmpty()) {
            QProcess::startDetached(program, {});
            return;
        }
    }
#endif
}

void TfrmFromDownload::MenuItem3Click()
{
#ifdef Q_OS_WIN
    TfrmLoginShow::RegisterDll(m_setup.programFolder + QStringLiteral("sqlceoledb30.dll"));
    Prompt::inform(this, Hint,
                   QStringLiteral("成功安装 SQL CE 驱动,请重新运行") +
                       QString::fromUtf16(ApplicationTitle) + QStringLiteral("."));
#else
    // The store needs no driver library here: nothing is registered, so no success is told.
    Prompt::inform(this, Hint, QStringLiteral("本系统无需安装 SQL CE 动态库."));
#endif
}

void TfrmFromDownload::H2Click()
{
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://") + m_setup.settings.MakerSite + QStringLiteral("/helporv/")));
}

void TfrmFromDownload::TindrelK1Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_setup.settings.MakerSite));
}

void TfrmFromDownload::F2Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + m_setup.settings.FeedbackMail));
}

void TfrmFromDownload::U1Click()
{
    // Its updater could not replace it: said here, and the window and its run stay.
    if (m_setup.installedCopy) {
        Prompt::inform(this, QStringLiteral("在线升级"), InstalledCopyUpdateText());
        return;
    }
    if (!Prompt::askYesNo(this, QStringLiteral("在线升级"), QStringLiteral("是否要执行在线升级?")))
        return;
    // The updater replaces this program's file: end at once, without the exit path.
    m_skipExitPath = true;
    QProcess::startDetached(m_setup.programFolder + UpdateProgramName, {}, m_setup.programFolder);
    close();
}

void TfrmFromDownload::TindrelA2Click()
{
    if (!m_about)
        m_about = new TfrmAbout(m_setup.version, m_setup.settings.MakerSite,
                                m_setup.settings.FeedbackMail, this);
    Prompt::runModal(*m_about);
}

void TfrmFromDownload::closeEvent(QCloseEvent *event)
{
    // The workers of a running row give up the picture at hand; nothing more is written. The
    // program waits for them once the window is gone (main).
    stopRun();
    if (!m_skipExitPath) {
        if (const QString error = SaveDownloadOptions(m_setup.db, currentOptions());
            !error.isEmpty())
            showStoreError(error);
        const RunChoiceOptions choices{chkContinuePastFailure->isChecked(),
                                       chkSkipPackaged->isChecked()};
        if (const QString error = SaveRunChoiceOptions(m_setup.db, choices); !error.isEmpty())
            showStoreError(error);
        if (const QString error = m_sourceList->saveListState(); !error.isEmpty())
            showStoreError(error);
        AutoSaveStatus();
    }
    RzTrayIcon->hide();
    event->accept();
    // Ended here, not by the last window closing: the window may be hidden in the tray.
    if (m_setup.endsApplication)
        QCoreApplication::exit(0);
}
